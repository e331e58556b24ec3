// The Parameter Control window offscreen on the program's document: pages by
// row kind, the plug-in's receive channel, automation through the undo
// history, the mapping pages' values, read-outs, the manager's memory of
// parameter and page, and the gallery.
#include "Qt/ParameterControlDialog/ParameterControlDialog.h"

#include "Portable/Application/ClockPseudoSP.h"
#include "Portable/Application/Document/AutomationChannelViewCollection.h"
#include "Portable/Application/ParameterDialogs/AutomationParameterControlDialogFacade.h"
#include "Portable/Application/ParameterDialogs/MidiParameterControlDialogFacade.h"
#include "Portable/Application/ParameterDialogs/ParameterDialogsTestSupport.h"
#include "Portable/Foundation/UndoHistory.h"
#include "Portable/ParameterControl/Midi/MidiMappingCurve.h"
#include "Portable/ParameterControl/ParameterControlSources.h"
#include "Qt/ParameterControlDialog/MidiMappingCurveEditorWidget.h"
#include "Qt/ParameterControlDialog/ParameterControlParametersTreeModel.h"
#include "Qt/SharedUI/MidiGroupTestSupport.h"
#include "Qt/SharedUI/VLDialogSeam.h"
#include "Qt/SharedUI/VLMidiLearn.h"
#include "Qt/Widgets/VLNumberEdit.h"
#include "Support/AppearanceSchemes.h"
#include "VST/VstSP.h"
#include "VST/VstSPTestSupport.h"
#include "Win32/SettingsFolderFixture.h"

#include <QtCore/QDir>
#include <QtGui/QAction>
#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeView>

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace dialogtest;
using midigrouptest::choose;

// A parameter shown in degrees, for the degree sign of the read-out.
class AngleSP : public SignalProcessor
{
public:
    // One input and one output, the same counts as in the registration below.
    AngleSP(const char* typeName, ContraptionContext* context) : SignalProcessor(typeName, context, 1, 1, 0, 0)
    {
        angle_.initValue(90.0);
    }
    void initPropertyTable() override
    {
        // Traits and table are static, so all instances share them. The member is bound the first
        // time round and each object then installs the finished table in its own rep_.
        static ScalarPropertyTraits angle("Angle", 0, 0.0, 360.0, &angleDegreesUnit, &linearScale);
        static StaticPropertyTable table;
        table.bindOnce([](StaticPropertyTable& t) { t.bindMember<&AngleSP::angle_>(angle); });
        rep_.install(*this, table);
    }
    void process(const ProcessIo&) override {}

    DoubleProperty angle_;
    StaticPropertyTableRep rep_;
};

// Registered while the program starts, before a test runs. The tests create it by the part after
// the dot, "Angle".
ContraptionRegistration<AngleSP> angleRegistration("ParamCtlTest.Angle", {1, 1, 0, 0});

// Replaces the text by real key strokes: the old text is selected and deleted, so the new one is
// not appended to it. Return commits the value; without it the edit would merely hold typed text.
void typeInto(VLNumberEdit* edit, const QString& text)
{
    edit->lineEdit()->selectAll();
    QTest::keyClick(edit->lineEdit(), Qt::Key_Backspace);
    QTest::keyClicks(edit->lineEdit(), text);
    QTest::keyClick(edit->lineEdit(), Qt::Key_Return);
}

class ParameterControlDialogTest : public SettingsFolderFixture
{
protected:
    // Makes the document after the base class has set up the settings folder, and TearDown() goes
    // the opposite way: window, document, folder.
    void SetUp() override
    {
        SettingsFolderFixture::SetUp();
        document_ = VLDocument::createSingleton();
        kinds_ = &make<KindsSP>("Kinds", "Kinds");
    }
    void TearDown() override
    {
        // The window shows the document's contraptions and may hold facades on them, so it goes
        // before the document.
        dialog_.reset();
        VLDocument::deleteSingleton();
        SettingsFolderFixture::TearDown();
    }

    // Creates a contraption in the document's patch through the factory and names it. T must be
    // the real type or a base of it, since the result of the cast is used without a check.
    template <class T = SignalProcessor>
    T& make(const char* shortName, const std::string& name)
    {
        SignalProcessor* made = document_->patch().createContraption(Factory<SignalProcessor>::indexOf(shortName));
        EXPECT_NE(made, nullptr);
        made->setName(name);
        return *dynamic_cast<T*>(made);
    }

    ParameterControlDialog& open()
    {
        dialog_ = std::make_unique<ParameterControlDialog>();
        dialog_->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog_.get()));
        return *dialog_;
    }

    // Lists each page as object name and title, such as "scalarMappingTab=Mapping". The name is
    // needed because the four mapping pages share one title.
    QStringList pages()
    {
        QStringList names;
        for (int i = 0; i < dialog_->tabWidget()->count(); ++i)
            names << dialog_->tabWidget()->widget(i)->objectName() + "=" + dialog_->tabWidget()->tabText(i);
        return names;
    }

    // Finds a widget by its name in the form and its class. When there is none, the failure names
    // it and null is returned.
    template <class W>
    W* child(const char* name)
    {
        W* found = dialog_->findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // Chooses a control type on the Sources page as the user does.
    void chooseControlType(int index)
    {
        // Brings the Sources page to the front first and leaves it there, so a test that goes on
        // to a mapping page has to switch. In the box 0 means no source, 1 a 7 bit and 2 a 14 bit
        // control change. A parameter has to be current, or there is no such page.
        dialog_->tabWidget()->setCurrentIndex(0);
        choose(child<QComboBox>("primaryControllerComboBox"), index);
    }

    VLDocument* document_ = nullptr;
    KindsSP* kinds_ = nullptr;
    std::unique_ptr<ParameterControlDialog> dialog_;
};

TEST_F(ParameterControlDialogTest, FormCarriesTheDesignersNames)
{
    ParameterControlDialog& dialog = open();
    EXPECT_EQ(dialog.objectName(), "ParameterControlDialog");
    EXPECT_EQ(dialog.windowTitle(), "Parameter Control");
    EXPECT_TRUE(dialog.windowFlags() & Qt::Tool);
    // These names are how the tests find their widgets, so renaming one in the form breaks more
    // than this test.
    for (const char* name : {"parametersTreeView", "parameterNameLabel", "parameterValueRangeLabel", "tabWidget",
                             "automateCheckBox", "rangeModeComboBox", "primaryControllerComboBox",
                             "secondaryMidiCaptureButton", "upperLimitEdit", "mappingCurveEditor",
                             "boolThresholdNumberEdit", "triggerThresholdNumberEdit",
                             "presetSnapshotOffsetNumberEdit", "vstiMidiInputChannelComboBox", "helpToolButton"})
        EXPECT_NE(dialog.findChild<QWidget*>(QString::fromLatin1(name)), nullptr) << name;
    EXPECT_EQ(dialog.tabWidget()->count(), 0) << "no page while nothing is current";
    EXPECT_FALSE(child<QLabel>("parameterLabel")->isVisible());
    EXPECT_FALSE(child<QComboBox>("vstiMidiInputPortComboBox")->isVisibleTo(&dialog));
    EXPECT_EQ(child<VLNumberEdit>("presetSnapshotOffsetNumberEdit")->property("autoIncrement").toBool(), false);
    // The help button shows its themed icon, not its form text.
    auto* help = child<QToolButton>("helpToolButton");
    // The icon has to be there as well as the style, for an icon-only button without one would be
    // blank.
    EXPECT_FALSE(help->icon().isNull());
    EXPECT_EQ(help->toolButtonStyle(), Qt::ToolButtonIconOnly);
    EXPECT_EQ(help->shortcut(), QKeySequence(QStringLiteral("F1")));
}

TEST_F(ParameterControlDialogTest, AnAmpersandInTheNameShowsOnce)
{
    // The label has no buddy, so it draws a doubled ampersand doubled.
    kinds_->setName("R&B");
    ParameterControlDialog& dialog = open();
    dialog.selectParameter({kinds_, kCutoff});
    // The facade's name is the reference: the label must show the same characters, so an ampersand
    // doubled on the way would be seen here.
    const std::string name = dialog.midiDialogFacade()->targetName();
    ASSERT_NE(name.find("R&B"), std::string::npos) << name;
    EXPECT_EQ(child<QLabel>("parameterNameLabel")->text().toStdString(), name);
}

TEST_F(ParameterControlDialogTest, AMarkupLikeNameShowsAsItIsWritten)
{
    // Plug-ins name their parameters as they like: a name is text, never
    // markup, or "<i>K</i>" would show as an italic K.
    kinds_->setName("<i>K</i>");
    ParameterControlDialog& dialog = open();
    dialog.selectParameter({kinds_, kCutoff});
    auto* name = child<QLabel>("parameterNameLabel");
    // The text property returns the tags however the label draws them, so this line alone does not
    // prove plain text.
    ASSERT_EQ(name->text(), QStringLiteral("<i>K</i>.Cutoff"));
    // Drawn as markup, the tags would take no room and the hint would be narrower than the full
    // string. At least the full width means that each character is drawn.
    EXPECT_GE(name->sizeHint().width(), name->fontMetrics().horizontalAdvance(name->text()));
}

TEST_F(ParameterControlDialogTest, PagesFollowTheKindOfRow)
{
    vsptest::TestPluginBuilder synthBuilder("Plugins.ParamCtlSynth", VELMORA_TEST_SYNTH_PLUGIN);
    SignalProcessor& synth = make("ParamCtlSynth", "Synth");
    ParameterControlDialog& dialog = open();
    // The preset number and the snapshot parameter share a page. A contraption's own row has no
    // pages unless it is a plug-in with MIDI input.
    const struct
    {
        ControllableParameterSpec spec;
        QStringList pages;
    } cases[] = {
        {{kinds_, kCutoff}, {"sourcesTab=Sources", "scalarMappingTab=Mapping"}},
        {{kinds_, kSwitch}, {"sourcesTab=Sources", "boolMappingTab=Mapping"}},
        {{kinds_, kFire}, {"sourcesTab=Sources", "triggerMappingTab=Mapping"}},
        {{kinds_, kSnapshot}, {"sourcesTab=Sources", "presetSnapshotMappingTab=Mapping"}},
        {{kinds_, ControllableParameterSpec::kPresetNumberIndex}, {"sourcesTab=Sources", "presetSnapshotMappingTab=Mapping"}},
        {{kinds_, ControllableParameterSpec::kContraptionIndex}, {}},
        {{&synth, ControllableParameterSpec::kContraptionIndex}, {"vstiMidiTab=VST MIDI"}},
        {{kinds_, kBand}, {"sourcesTab=Sources", "scalarMappingTab=Mapping"}},
    };
    // One window goes through all the rows in turn, so the pages of the row before must have been
    // taken away each time.
    for (const auto& c : cases) {
        dialog.selectParameter(c.spec);
        EXPECT_EQ(dialog.currentParameter(), c.spec);
        EXPECT_EQ(pages(), c.pages) << dialog.currentParameter().index();
        // A contraption's own row is not a parameter: both facades must be null there, and the
        // label and the name stay empty.
        const bool parameter = c.spec.index() != ControllableParameterSpec::kContraptionIndex;
        EXPECT_EQ(dialog.midiDialogFacade() != nullptr, parameter);
        EXPECT_EQ(dialog.automationDialogFacade() != nullptr, parameter);
        EXPECT_EQ(child<QLabel>("parameterLabel")->isVisible(), parameter);
        if (parameter) {
            EXPECT_EQ(child<QLabel>("parameterNameLabel")->text().toStdString(),
                      dialog.midiDialogFacade()->targetName());
        } else {
            EXPECT_TRUE(child<QLabel>("parameterNameLabel")->text().isEmpty());
        }
    }
    // The last case was a parameter of Kinds, so no plug-in is current; one becomes current only
    // with its contraption row.
    EXPECT_EQ(dialog.currentMidiSignalProcessor(), nullptr);
    dialog.selectParameter({&synth, ControllableParameterSpec::kContraptionIndex});
    EXPECT_EQ(dialog.currentMidiSignalProcessor(), &synth);
    // Closes the window while the plug-in builder is still alive. TearDown() would be too late for
    // that, as it runs after the test's local objects are gone.
    dialog_.reset();
}

TEST_F(ParameterControlDialogTest, TheMappingPageStaysInFrontFromParameterToParameter)
{
    ParameterControlDialog& dialog = open();
    dialog.selectParameter({kinds_, kCutoff});
    EXPECT_EQ(dialog.tabWidget()->currentIndex(), 0);
    dialog.tabWidget()->setCurrentIndex(1);
    // These rows bring the bool, scalar, trigger and preset pages, which are different widgets at
    // the same position 1. What is kept is therefore mapping as against sources, not a particular
    // page.
    for (const int32_t index : {int32_t{kSwitch}, int32_t{kSteps}, int32_t{kFire}, ControllableParameterSpec::kPresetNumberIndex}) {
        dialog.selectParameter({kinds_, index});
        EXPECT_EQ(dialog.tabWidget()->currentIndex(), 1) << index;
    }
    // The other way round as well: with Sources in front, the next parameter opens on Sources.
    dialog.tabWidget()->setCurrentIndex(0);
    dialog.selectParameter({kinds_, kCutoff});
    EXPECT_EQ(dialog.tabWidget()->currentIndex(), 0);
}

TEST_F(ParameterControlDialogTest, TheReceiveChannelIsOnePublishedValueAndMarksTheDocument)
{
    vsptest::TestPluginBuilder synthBuilder("Plugins.ParamCtlSynth", VELMORA_TEST_SYNTH_PLUGIN);
    auto& synth = make<VstSP>("ParamCtlSynth", "Synth");
    ParameterControlDialog& dialog = open();
    dialog.selectParameter({&synth, ControllableParameterSpec::kContraptionIndex});
    auto* channels = child<QComboBox>("vstiMidiInputChannelComboBox");
    EXPECT_EQ(channels->currentIndex(), 1) << "a new plug-in takes every channel";
    // Entry 0 is none and 1 is every channel; from 2 on the channel is the entry less 2, counted
    // from 0. Entry 4 thus stores 2 and is labelled "3", and entry 17 stores 15. A channel of -1
    // in the table means that it is not compared.
    const struct
    {
        int index;
        int32_t mode;
        int32_t channel;
    } cases[] = {{0, VstMidiReceiveSettings::none, -1},
                 {1, VstMidiReceiveSettings::omni, -1},
                 {4, VstMidiReceiveSettings::singleChannel, 2},
                 {17, VstMidiReceiveSettings::singleChannel, 15}};
    for (const auto& c : cases) {
        // Each case differs from the choice before it, beginning with 0 after the initial 1, so
        // the mark expected below always has a real change behind it.
        document_->clearModified();
        choose(channels, c.index);
        // Mode and channel are fetched together as one value, so the two checked below belong to
        // the same setting.
        const VstMidiReceiveSettings settings = synth.midiReceiveSettings();
        EXPECT_EQ(settings.mode_, c.mode) << c.index;
        if (c.channel >= 0) {
            EXPECT_EQ(settings.channel_, c.channel) << c.index;
        }
        EXPECT_TRUE(document_->isModified()) << c.index;
    }
    EXPECT_EQ(channels->itemText(4), "3");
    // The same choice again changes nothing.
    document_->clearModified();
    choose(channels, 17);
    EXPECT_FALSE(document_->isModified());
    // As with the other plug-in test, the window goes before the builder does at the end of this
    // scope.
    dialog_.reset();
}

TEST_F(ParameterControlDialogTest, DeletingTheCurrentContraptionReleasesEverything)
{
    ParameterControlDialog& dialog = open();
    dialog.selectParameter({kinds_, kCutoff});
    ASSERT_NE(dialog.midiDialogFacade(), nullptr);
    // Destroyed while the window shows it. From here kinds_ points to nothing and must not be
    // used; the window has to have let go of it by itself.
    document_->patch().destroyContraption(kinds_);
    // A default spec stands for no current parameter.
    EXPECT_EQ(dialog.currentParameter(), ControllableParameterSpec());
    EXPECT_EQ(dialog.midiDialogFacade(), nullptr);
    EXPECT_EQ(dialog.automationDialogFacade(), nullptr);
    EXPECT_FALSE(dialog.parametersTreeView()->selectionModel()->hasSelection());
    EXPECT_EQ(dialog.tabWidget()->count(), 0);
}

// The clock outlives a new document, but its controllers do not: the window
// must let go of a mapping the reset deleted, curve and all.
TEST_F(ParameterControlDialogTest, ANewDocumentReleasesTheClocksMappingShownInTheWindow)
{
    ParameterControlDialog& dialog = open();
    // The same clock object serves before and after the reset, so this reference stays valid
    // through clear().
    ClockPseudoSP& clock = document_->patch().clockPseudoSP();
    const int32_t tempo = clock.tempo().index();
    dialog.selectParameter({&clock, tempo});
    ASSERT_NE(dialog.midiDialogFacade(), nullptr);
    // Gives the tempo a MIDI controller, without which there would be no curve for the reset to
    // delete.
    chooseControlType(1);
    dialog.tabWidget()->setCurrentIndex(1);
    // The editor must really hold the curve before the reset, or its being null afterwards would
    // mean nothing.
    ASSERT_NE(dialog.mappingCurveEditor()->mappingCurve(), nullptr);
    // The refreshes the choice scheduled are done before the reset.
    QCoreApplication::processEvents();
    document_->clear();
    QCoreApplication::processEvents();
    ASSERT_EQ(clock.parameterControlSources().propertyTarget(tempo).midiController(), nullptr);
    EXPECT_EQ(dialog.mappingCurveEditor()->mappingCurve(), nullptr);
    // The row still exists, so its facade stays. What must be gone is the controller behind it,
    // and with that the curve.
    ASSERT_NE(dialog.midiDialogFacade(), nullptr);
    EXPECT_EQ(dialog.midiDialogFacade()->midiController(), nullptr);
    // The pointer over the curve reads it; with the curve gone nothing is read.
    MidiMappingCurveEditorWidget* editor = dialog.mappingCurveEditor();
    // A pointer kept from before would be used by the hover and the press; with no curve set both
    // have to do nothing.
    QTest::mouseMove(editor, editor->rect().center());
    QTest::mouseClick(editor, Qt::LeftButton, {}, editor->rect().center());
    // A new mapping for the same row starts afresh and shows its own curve.
    chooseControlType(1);
    EXPECT_NE(clock.parameterControlSources().propertyTarget(tempo).midiController(), nullptr);
    dialog.tabWidget()->setCurrentIndex(1);
    // The editor must show the curve of the new controller, the same object the facade hands out.
    EXPECT_EQ(dialog.mappingCurveEditor()->mappingCurve(), dialog.midiDialogFacade()->mappingCurve());
}

TEST_F(ParameterControlDialogTest, AutomateMakesALaneAndUndoUnchecksTheBoxOneCycleLater)
{
    ParameterControlDialog& dialog = open();
    dialog.selectParameter({kinds_, kSteps});
    auto* automate = child<QCheckBox>("automateCheckBox");
    ASSERT_TRUE(automate->isEnabled());
    ASSERT_FALSE(automate->isChecked());
    // Counted beforehand, because the test is about one lane more and one less, not about how many
    // a document starts with.
    const int32_t lanes = document_->automationViews().count();
    automate->click();
    EXPECT_EQ(document_->automationViews().count(), lanes + 1);
    EXPECT_NE(kinds_->parameterControlSources().propertyTarget(kSteps).automationController(), nullptr);
    // The lane is removed behind the window's back, through the history, so the check box can
    // learn of it only by a refresh.
    ASSERT_TRUE(document_->undoHistory().undo());
    EXPECT_EQ(document_->automationViews().count(), lanes);
    EXPECT_TRUE(automate->isChecked()) << "the refresh waits for the event loop";
    // Runs the refresh that is waiting in the queue; the box was still checked one line earlier.
    QCoreApplication::processEvents();
    EXPECT_FALSE(automate->isChecked());
    // Mode is an enum: never automated.
    dialog.selectParameter({kinds_, kMode});
    EXPECT_FALSE(automate->isEnabled());
}

TEST_F(ParameterControlDialogTest, ThresholdsAreShownInTheSourcesResolution)
{
    ParameterControlDialog& dialog = open();
    dialog.selectParameter({kinds_, kSwitch});
    chooseControlType(1); // 7 bit Control Change
    auto* threshold = child<VLNumberEdit>("boolThresholdNumberEdit");
    EXPECT_TRUE(child<QWidget>("boolMappingTab")->isEnabled());
    // The edit has to be on the page in front to receive the typed keys, as choosing the control
    // type left Sources there.
    dialog.tabWidget()->setCurrentIndex(1);
    // Thresholds are stored in 14 bits whatever the source. From a 7 bit source the typed value is
    // multiplied by 129: 64 becomes 8256, 100 becomes 12900 and 127 becomes 16383.
    const struct
    {
        const char* typed;
        int32_t stored;
    } cases[] = {{"100", 12900}, {"127", 16383}, {"64", 8256}, {"0", 0}};
    for (const auto& c : cases) {
        typeInto(threshold, QString::fromLatin1(c.typed));
        EXPECT_EQ(dialog.midiDialogFacade()->boolThreshold(), c.stored) << c.typed;
    }
    typeInto(threshold, QStringLiteral("100"));
    // Reads the value back from the facade, which checks the other direction: 12900 / 129 is shown
    // as 100 again.
    dialog.refreshCurrentParameterSettings();
    EXPECT_EQ(threshold->value(), 100.0);
    EXPECT_EQ(threshold->maximum(), 127.0);

    chooseControlType(2); // 14 bit Control Change
    QCoreApplication::processEvents();
    // Changing the source leaves the stored threshold alone. The same 12900 is now shown
    // undivided, and the edit's upper bound grows with it.
    EXPECT_EQ(threshold->value(), 12900.0);
    EXPECT_EQ(threshold->maximum(), 16383.0);

    // The trigger page alike.
    dialog.selectParameter({kinds_, kFire});
    chooseControlType(1);
    // Selecting fKire and choosing a source left Sources in front, so the mapping page is brought
    // up for typing.
    dialog.tabWidget()->setCurrentIndex(1);
    typeInto(child<VLNumberEdit>("triggerThresholdNumberEdit"), QStringLiteral("100"));
    EXPECT_EQ(dialog.midiDialogFacade()->triggerThreshold(), 12900);
}

TEST_F(ParameterControlDialogTest, NoSourceGreysTheScalarPageAndEmptiesTheCurve)
{
    ParameterControlDialog& dialog = open();
    dialog.selectParameter({kinds_, kSteps});
    auto* page = child<QWidget>("scalarMappingTab");
    // The page is there but disabled: without a source there is nothing to map, and the editor has
    // no curve.
    EXPECT_FALSE(page->isEnabled());
    EXPECT_EQ(dialog.mappingCurveEditor()->mappingCurve(), nullptr);
    chooseControlType(1);
    EXPECT_TRUE(page->isEnabled()) << "at once";
    EXPECT_NE(dialog.mappingCurveEditor()->mappingCurve(), nullptr);
    // Integer limits over the display range, with the unit.
    auto* upper = child<VLNumberEdit>("upperLimitEdit");
    // Steps is an integer parameter that runs from -10 to 10 in display units, and a fresh mapping
    // spans the whole of it.
    EXPECT_TRUE(upper->integersOnly());
    EXPECT_EQ(upper->minimum(), -10.0);
    EXPECT_EQ(upper->maximum(), 10.0);
    EXPECT_EQ(upper->value(), 10.0);
    EXPECT_EQ(child<VLNumberEdit>("lowerLimitEdit")->value(), -10.0);
    EXPECT_EQ(child<QLabel>("upperLimitUnitsLabel")->text().toStdString(), dialog.midiDialogFacade()->unitSymbol());
    dialog.tabWidget()->setCurrentIndex(1);
    typeInto(upper, QStringLiteral("4"));
    // The limit is read back in display units, the same ones it was typed in.
    EXPECT_EQ(dialog.midiDialogFacade()->displayUpperLimit(), 4.0);
    chooseControlType(0);
    EXPECT_FALSE(page->isEnabled());
    EXPECT_EQ(dialog.mappingCurveEditor()->mappingCurve(), nullptr);
    // Choosing no source removes the controller itself, not just the contents of the page.
    EXPECT_EQ(kinds_->parameterControlSources().propertyTarget(kSteps).midiController(), nullptr);
    // A double parameter's limits take fractions.
    dialog.selectParameter({kinds_, kLevel});
    // The same edit serves both parameters, so the setting for whole numbers must be taken back
    // when the row changes.
    EXPECT_FALSE(upper->integersOnly());
}

TEST_F(ParameterControlDialogTest, ReadOutsShowSignsAndStayInsideThePage)
{
    auto& angle = make<AngleSP>("Angle", "Angle");
    ParameterControlDialog& dialog = open();
    // The degree sign is expected for the angle and the sharp sign for the cutoff, in place of the
    // plain "(deg)" and "#" that are ruled out below.
    const struct
    {
        ControllableParameterSpec spec;
        QChar sign;
    } cases[] = {{{&angle, 0}, QChar(0x00B0)}, {{kinds_, kCutoff}, QChar(0x266F)}};
    for (const auto& c : cases) {
        dialog.selectParameter(c.spec);
        chooseControlType(1);
        dialog.tabWidget()->setCurrentIndex(1);
        QCoreApplication::processEvents();
        MidiMappingCurveEditorWidget* editor = dialog.mappingCurveEditor();
        QWidget* page = child<QWidget>("scalarMappingTab");
        bool sawSign = false;
        for (int x = 0; x <= 127; x += 1) {
            // Goes through every output column while the row climbs in steps of two and starts
            // again at the bottom half way: column 10 is on row 20, column 63 on row 126 and
            // column 64 on row 0. The labels are thus tried over the whole plot.
            const QPoint pos = editor->plotOrigin() + QPoint(x, 127 - (x * 2) % 128);
            QTest::mouseMove(editor, pos);
            QMouseEvent event(QEvent::MouseMove, QPointF(pos), editor->mapToGlobal(QPointF(pos)), Qt::NoButton,
                              Qt::NoButton, Qt::NoModifier);
            // Sent directly as well, so the read-out is up to date at once and does not depend on
            // how the platform delivers the simulated move.
            QApplication::sendEvent(editor, &event);
            QLabel* out = dialog.trackingOutputLabel();
            QLabel* in = dialog.trackingInputLabel();
            ASSERT_TRUE(out->isVisible());
            ASSERT_TRUE(in->isVisible());
            EXPECT_FALSE(out->text().contains('#'));
            EXPECT_FALSE(out->text().contains(QStringLiteral("(deg)")));
            // One position with the sign is enough; not every value along the way has to contain
            // it.
            sawSign = sawSign || out->text().contains(c.sign);
            // The labels move or change their width with the value. The output must not run over
            // the page's right edge nor start left of the input label, which itself stays left of
            // the editor, with the output below it.
            EXPECT_LE(out->geometry().right(), page->width()) << x;
            EXPECT_GE(out->x(), in->x()) << x;
            EXPECT_LT(in->geometry().right(), editor->x());
            EXPECT_GT(out->y(), editor->geometry().bottom());
        }
        EXPECT_TRUE(sawSign) << int(c.sign.unicode());
        // Leaving ends the read-out and hides both labels, which also gives the next case a clean
        // start.
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(editor, &leave);
        EXPECT_FALSE(dialog.trackingOutputLabel()->isVisible());
        EXPECT_FALSE(dialog.trackingInputLabel()->isVisible());
    }
}

TEST_F(ParameterControlDialogTest, APaletteChangeResetsTheTreeAndDropsTheSelection)
{
    ParameterControlDialog& dialog = open();
    dialog.selectParameter({kinds_, kCutoff});
    ASSERT_NE(dialog.midiDialogFacade(), nullptr);
    // Sent by hand, so the handler runs without a real change of palette.
    QEvent change(QEvent::PaletteChange);
    QApplication::sendEvent(&dialog, &change);
    // Resetting a model clears the view's selection, and with no row selected the facade must be
    // let go as well.
    EXPECT_EQ(dialog.midiDialogFacade(), nullptr);
    EXPECT_FALSE(dialog.parametersTreeView()->selectionModel()->hasSelection());
    EXPECT_GT(dialog.parametersTreeView()->model()->rowCount(), 2) << "the items stay";
}

TEST_F(ParameterControlDialogTest, AModifiedFacadeMarksTheDocumentWhenLetGo)
{
    ParameterControlDialog& dialog = open();
    dialog.selectParameter({kinds_, kCutoff});
    chooseControlType(1);
    // Cleared after the edit, so the mark expected below can come only from letting go of the
    // facade when another parameter is chosen.
    document_->clearModified();
    dialog.selectParameter({kinds_, kSteps});
    EXPECT_TRUE(document_->isModified());
}

// The window may still show the parameter when the document is closed or
// replaced: each edit of its mapping marks the document at once, so that the
// question whether to save it comes.
TEST_F(ParameterControlDialogTest, EachMappingEditMarksTheDocumentWhileTheParameterIsShown)
{
    ParameterControlDialog& dialog = open();
    const int sources = 0;
    const int mapping = 1;
    // Each edit is a function that runs later, in the loop, once its parameter and page are in
    // front. "No source" stands last because it takes away the controller that the other edits of
    // the cutoff work on.
    const struct
    {
        const char* what;
        int32_t parameter;
        int page;
        std::function<void()> edit;
    } cases[] = {
        {"control type", kCutoff, sources, [&] { choose(child<QComboBox>("primaryControllerComboBox"), 2); }},
        {"channel", kCutoff, sources,
         [&] { QTest::keyClick(child<QComboBox>("primaryChannelComboBox"), Qt::Key_Down); }},
        {"port", kCutoff, sources, [&] { choose(child<QComboBox>("primaryPortComboBox"), 3); }},
        {"control number", kCutoff, sources,
         [&] { typeInto(child<VLNumberEdit>("primaryControlNumberEdit"), QStringLiteral("17")); }},
        {"upper limit", kCutoff, mapping,
         [&] { typeInto(child<VLNumberEdit>("upperLimitEdit"), QStringLiteral("5000")); }},
        {"lower limit", kCutoff, mapping,
         [&] { typeInto(child<VLNumberEdit>("lowerLimitEdit"), QStringLiteral("50")); }},
        {"smoothing", kCutoff, mapping,
         [&] { typeInto(child<VLNumberEdit>("smoothingEdit"), QStringLiteral("2")); }},
        {"second source", kBand, sources,
         [&] { choose(child<QComboBox>("secondaryControllerComboBox"), 1); }},
        {"range mode", kBand, sources, [&] { choose(child<QComboBox>("rangeModeComboBox"), 1); }},
        {"bool threshold", kSwitch, mapping,
         [&] { typeInto(child<VLNumberEdit>("boolThresholdNumberEdit"), QStringLiteral("100")); }},
        {"trigger threshold", kFire, mapping,
         [&] { typeInto(child<VLNumberEdit>("triggerThresholdNumberEdit"), QStringLiteral("100")); }},
        {"no source", kCutoff, sources, [&] { choose(child<QComboBox>("primaryControllerComboBox"), 0); }},
    };
    for (const auto& c : cases) {
        dialog.selectParameter({kinds_, c.parameter});
        // The mapping pages are disabled without a source, so one is chosen where the parameter
        // has none yet. A control type set by an earlier case is kept.
        if (!dialog.midiDialogFacade()->midiIsEnabled())
            chooseControlType(1);
        QCoreApplication::processEvents();
        dialog.tabWidget()->setCurrentIndex(c.page);
        // Cleared after the row change, the choice of a source and their queued work, since those
        // can mark the document too. What remains is the edit.
        document_->clearModified();
        c.edit();
        QCoreApplication::processEvents();
        EXPECT_TRUE(document_->isModified()) << c.what;
        // The mark must come while the parameter is still shown, and not because the edit moved
        // the selection and let the facade go.
        EXPECT_EQ(dialog.currentParameter().index(), c.parameter) << c.what;
    }
}

TEST_F(ParameterControlDialogTest, TheManagerReopensOnTheParameterAndPageAndQuickMapSetsItAside)
{
    QWidget owner;
    QAction action(QStringLiteral("Parameter Control"));
    action.setCheckable(true);
    // The adapter becomes a child of owner and ties the manager to the action: checking it shows
    // the window, unchecking it closes it.
    new ActionToggledWidgetVisibilityAdapter(createParameterControlDialogVisibilityManager(), &owner, &action);
    ASSERT_TRUE(parameterControlWindowExists());

    // With no window open yet this has to open one, and the action must become checked along with
    // it.
    showParameterControlDialog({kinds_, kCutoff});
    ParameterControlDialog* dialog = shownParameterControlDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(action.isChecked());
    EXPECT_EQ(dialog->currentParameter(), ControllableParameterSpec(kinds_, kCutoff));
    dialog->tabWidget()->setCurrentIndex(1);
    // Shown: reselects.
    showParameterControlDialog({kinds_, kLevel});
    // The same window, not a second one; only its row changes.
    EXPECT_EQ(shownParameterControlDialog(), dialog);
    EXPECT_EQ(dialog->currentParameter(), ControllableParameterSpec(kinds_, kLevel));
    EXPECT_EQ(dialog->tabWidget()->currentIndex(), 1);

    // Around a Quick-Map of the parameter.
    suspendParameterControlParameter({kinds_, kLevel});
    // The parameter being mapped is let go of, so that the window holds no facade on it meanwhile.
    EXPECT_EQ(dialog->currentParameter(), ControllableParameterSpec());
    EXPECT_FALSE(dialog->parametersTreeView()->selectionModel()->hasSelection());
    resumeParameterControlParameter();
    // Both the row and the page return, so setting the parameter aside must remember the two.
    EXPECT_EQ(dialog->currentParameter(), ControllableParameterSpec(kinds_, kLevel));
    EXPECT_EQ(dialog->tabWidget()->currentIndex(), 1);
    // Another parameter is not set aside.
    suspendParameterControlParameter({kinds_, kSteps});
    // Suspending applies only when the window shows that very parameter. Here it shows another and
    // stays as it is.
    EXPECT_EQ(dialog->currentParameter(), ControllableParameterSpec(kinds_, kLevel));

    action.setChecked(false);
    // Runs the events that follow the closing, after which the old dialog pointer must not be
    // used.
    QCoreApplication::processEvents();
    EXPECT_EQ(shownParameterControlDialog(), nullptr);
    action.setChecked(true);
    dialog = shownParameterControlDialog();
    ASSERT_NE(dialog, nullptr);
    // This window is opened anew, so the row and the page can have come only from what the manager
    // remembered.
    EXPECT_EQ(dialog->currentParameter(), ControllableParameterSpec(kinds_, kLevel));
    EXPECT_EQ(dialog->tabWidget()->currentIndex(), 1);
    action.setChecked(false);
    QCoreApplication::processEvents();
    // Deleting the adapter takes the manager with it, and from then on there is no Parameter
    // Control window to speak of.
    delete owner.findChild<ActionToggledWidgetVisibilityAdapter*>();
    EXPECT_FALSE(parameterControlWindowExists());
}

TEST_F(ParameterControlDialogTest, Gallery)
{
    vsptest::TestPluginBuilder synthBuilder("Plugins.ParamCtlSynth", VELMORA_TEST_SYNTH_PLUGIN);
    SignalProcessor& synth = make("ParamCtlSynth", "Synth");
    auto& angle = make<AngleSP>("Angle", "Angle");
    {
        // The mappings are prepared through short-lived facades in a block of their own, so they
        // are gone before the window makes its own for the same parameters.
        MidiParameterControlDialogFacade facade(kinds_, kCutoff);
        facade.setMessageSpecs(MidiMessageSpec(), MidiMessageSpec(2, 2, MidiMessageSpec::controlChange7Bit, 7), 0);
        // The curve is changed between lock and unlock, the rule the curve editor keeps as well.
        facade.lock();
        facade.mappingCurve()->insertPoint(1, {6000, 0.8});
        facade.unlock();
        // Gives each of the other mapping pages a source, since without one it would be greyed out
        // in its picture.
        for (const int32_t index : {int32_t{kSwitch}, int32_t{kFire}, ControllableParameterSpec::kPresetNumberIndex}) {
            MidiParameterControlDialogFacade other(kinds_, index);
            other.setMessageSpecs(MidiMessageSpec(), MidiMessageSpec(0, 0, MidiMessageSpec::noteVelocity, 60), 0);
        }
        AutomationParameterControlDialogFacade(kinds_, kLevel).automate();
    }
    (void)angle;
    ParameterControlDialog& dialog = open();
    dialog.resize(470, 430);
    const QString folder = QStringLiteral(VELMORA_GALLERY_DIR "/parametercontrol");
    QDir().mkpath(folder);
    // The page is a position: 0 is Sources or, for the plug-in's row, its single MIDI page, and 1
    // is the mapping page of the row's kind.
    const struct
    {
        const char* name;
        ControllableParameterSpec spec;
        int page;
    } shots[] = {
        {"sources", {kinds_, kCutoff}, 0},
        {"scalar", {kinds_, kCutoff}, 1},
        {"bool", {kinds_, kSwitch}, 1},
        {"trigger", {kinds_, kFire}, 1},
        {"preset", {kinds_, ControllableParameterSpec::kPresetNumberIndex}, 1},
        {"vst-midi", {&synth, ControllableParameterSpec::kContraptionIndex}, 0},
    };
    for (int scheme : {AppearanceSettings::DARK_COLOUR_SCHEME, AppearanceSettings::LIGHT_COLOUR_SCHEME}) {
        useColourScheme(scheme);
        for (const auto& shot : shots) {
            dialog.selectParameter(shot.spec);
            dialog.tabWidget()->setCurrentIndex(shot.page);
            QCoreApplication::processEvents();
            if (shot.page == 1 && shot.spec.index() == kCutoff) {
                MidiMappingCurveEditorWidget* editor = dialog.mappingCurveEditor();
                // The point inserted above, at input 6000 and output 0.8, so the pointer lies on
                // its marker.
                const QPoint point = editor->pixelOfPoint(6000, 0.8);
                QMouseEvent event(QEvent::MouseMove, QPointF(point), editor->mapToGlobal(QPointF(point)),
                                  Qt::NoButton, Qt::NoButton, Qt::NoModifier);
                QApplication::sendEvent(editor, &event);
                EXPECT_TRUE(dialog.trackingOutputLabel()->isVisible());
                // The hovered marker takes the hovered fill of the scheme.
                const QImage curve = editor->grab().toImage();
                const AppearanceColours* colours = appearanceColoursForWidget(editor);
                ASSERT_NE(colours, nullptr);
                // Compares the very pixel under the pointer with the scheme's own colour, so a
                // marker drawn in its normal fill, or in the other scheme's, would fail.
                EXPECT_EQ(curve.pixelColor(point).rgb(), colours->colour("HoveredSchematicFill").rgb());
                EXPECT_EQ(curve.pixelColor(editor->plotOrigin() + QPoint(64, 10)).rgb(),
                          colours->colour("SchematicGrid").rgb())
                    << "the grid line between the quadrants";
            }
            const QImage picture = dialog.grab().toImage();
            EXPECT_EQ(picture.size(), dialog.size());
            // Shot and scheme both go into the file name, which gives twelve separate pictures.
            EXPECT_TRUE(picture.save(folder + QStringLiteral("/dialog-") + QLatin1String(shot.name) + "-" +
                                     QLatin1String(schemeName(scheme)) + QStringLiteral(".png")));
        }
    }
    // Closed here because the plug-in builder above ends with this scope, before TearDown() runs.
    dialog_.reset();
}

} // namespace
