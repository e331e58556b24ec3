// The editors of the seven multi-file players, the seven multi-file
// recorders and the sound input, as the registry builds them on real
// contraptions of the program's document: the rows register in order, each
// builds its form with every named widget bound and nothing said by the
// binder, and each control moves its property.

#include "Qt/ContraptionEditors/SignalGenerators/MultiFileTestSupport.h"

#include "Portable/Application/Document/ContraptionViewCollection.h"
#include "Portable/Property/Property.h"
#include "Portable/Property/PropertyRef.h"
#include "Portable/Property/PropertyT.h"
#include "Portable/Property/StaticPropertyTableRep.h"
#include "Qt/ContraptionEditors/InputOutput/SoundInForm.h"
#include "Qt/ContraptionEditors/ParameterWidgetBinding.h"
#include "Qt/ContraptionEditors/SignalGenerators/MultiFilePlayerForm.h"
#include "Qt/ContraptionEditors/SignalGenerators/MultiFileRecorderForm.h"
#include "Qt/Widgets/VLNumberEdit.h"
#include "Support/AppearanceSchemes.h"

#include <QtCore/QDir>

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>

#include <map>
#include <memory>
#include <string>

namespace multifiletest {
namespace {

// Checks the editors at three depths: that the registry's builder makes the right form, that each
// gesture reaches its property, and that the forms draw differently in the two colour schemes. The
// tests go through open(), which shows the editor of one type at a time and points contraption_,
// frame_ and editor_ at it; property() then looks names up on that contraption. Contraptions are
// kept per type for a whole test while editors are rebuilt at each open(), so property values set
// for one table row are still there for the next row of the same type.
const char* const kPlayers[] = {"4FilePlayer", "6FilePlayer", "8FilePlayer", "10FilePlayer",
                                "16FilePlayer", "24FilePlayer", "32FilePlayer"};
const char* const kRecorders[] = {"4FileRecorder", "6FileRecorder", "8FileRecorder", "10FileRecorder",
                                  "16FileRecorder", "24FileRecorder", "32FileRecorder"};

class IoEditorsTest : public MultiFileFixture
{
protected:
    void SetUp() override
    {
        MultiFileFixture::SetUp();
        // The hook is static, so it outlives the test object: a function that does nothing stands
        // in during a test, and TearDown puts an empty one back.
        SoundInForm::setStreamRefreshHook([](QWidget*) {});
    }
    void TearDown() override
    {
        // The editor goes before the base fixture's TearDown, because it was built on a view taken
        // from document_.
        frame_.reset();
        SoundInForm::setStreamRefreshHook({});
        MultiFileFixture::TearDown();
    }
    // The editor of a contraption of type, made at the first use of the type
    // (a patch has one sound input).
    VLContraptionEditorContentWidget* open(const char* type)
    {
        // Closes the previous editor first. Form and widget pointers from an earlier open() must
        // not be used after this.
        frame_.reset();
        // operator[] inserts a null pointer for a type not met before, so null means first use,
        // and assigning through the reference stores the new contraption in the map.
        SignalProcessor*& made = made_[type];
        if (made == nullptr)
            made = &make(type);
        contraption_ = made;
        frame_ = std::make_unique<QWidget>();
        // editor_ is a plain pointer that nothing here deletes; the editor is left to the frame
        // handed to create().
        editor_ = Factory<VLContraptionEditorContentWidget>::builderNamed(type)->constructor->create(
            frame_.get(), document_->contraptionViews().viewOf(contraption_));
        // Polishing applies the style before the widget is shown, so adjustSize() measures styled
        // widgets and the frame then takes that final size.
        editor_->ensurePolished();
        editor_->adjustSize();
        frame_->resize(editor_->size());
        frame_->show();
        // EXPECT rather than ASSERT, since a fatal assertion returns without a value and can't be
        // used in a function that returns one.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(frame_.get()));
        editor_->updateUi();
        return editor_;
    }
    // Needs an earlier open(), as contraption_ is null until then, and a name that exists, because
    // the lookup's result is dereferenced unchecked.
    Property& property(const char* name) { return *contraption_->propertyTable().rep().findProperty(name); }

    std::map<std::string, SignalProcessor*> made_;
    SignalProcessor* contraption_ = nullptr;
    std::unique_ptr<QWidget> frame_;
    VLContraptionEditorContentWidget* editor_ = nullptr;
};

TEST_F(IoEditorsTest, TheRowsRegisterInOrderAndBuildTheirFormsFullyBound)
{
    // Pairs each type with a test for its form class. The order matters below: players take 0 to
    // 6, recorders 7 to 13 and the sound input 14.
    std::vector<std::pair<const char*, std::function<bool(QWidget*)>>> rows;
    for (const char* type : kPlayers)
        rows.emplace_back(type, [](QWidget* w) { return dynamic_cast<MultiFilePlayerForm*>(w) != nullptr; });
    for (const char* type : kRecorders)
        rows.emplace_back(type, [](QWidget* w) { return dynamic_cast<MultiFileRecorderForm*>(w) != nullptr; });
    rows.emplace_back("SoundIn", [](QWidget* w) { return dynamic_cast<SoundInForm*>(w) != nullptr; });

    // Below any valid index, so a first player registered at index 0 still passes the comparison.
    int32_t previous = -1;
    for (size_t i = 0; i < rows.size(); ++i) {
        const char* type = rows[i].first;
        EditorBuilderRegistration* record = Factory<VLContraptionEditorContentWidget>::builderNamed(type);
        ASSERT_NE(record, nullptr) << type;
        // Looking up by name and then by the record's own index must lead back to the same record.
        EXPECT_EQ(Factory<VLContraptionEditorContentWidget>::builderAt(record->index), record) << type;
        EXPECT_STREQ(record->constructor->shortName(), type);
        // The players and recorders come from one table, in its order.
        if (i < 14) {
            // Indices must rise but need not be adjacent, so other editors may be registered in
            // between.
            EXPECT_GT(record->index, previous) << type;
            previous = record->index;
        }
        VLContraptionEditorContentWidget* form = open(type);
        EXPECT_TRUE(rows[i].second(form)) << type << " builds another form";
        const auto named = findChildWidgetsMatching(form, VLContraptionEditorContentWidget::propertyBindingPattern());
        const auto controlOnly =
            findChildWidgetsMatching(form, VLContraptionEditorContentWidget::controlOnlyBindingPattern());
        // Without this, a form whose names match nothing would pass the binding loop below without
        // a single check.
        EXPECT_FALSE(named.empty()) << type;
        for (const auto* list : {&named, &controlOnly})
            for (QWidget* widget : *list)
                EXPECT_NE(bindingOfWidget(widget), nullptr) << type << " " << widget->objectName().toStdString();
        if (i >= 7 && i < 14) {
            EXPECT_EQ(controlOnly.size(), 2u) << type << ": the record and play buttons";
        }
        // The table lists one row per channel.
        if (auto* player = dynamic_cast<MultiFilePlayerForm*>(form)) {
            EXPECT_EQ(player->filesTable->tableModel()->rowCount(), contraption_->audioOutletCount());
        }
        if (auto* recorder = dynamic_cast<MultiFileRecorderForm*>(form)) {
            EXPECT_EQ(recorder->filesTable->tableModel()->rowCount(), contraption_->audioInletCount());
        }
    }
    // boxes_ has gathered messages from all the forms opened above, so each one is reported as its
    // own failure.
    for (const VLMessageBox::Request& box : boxes_)
        ADD_FAILURE() << box.title.toStdString() << ": " << box.text.toStdString();
}

// A gesture on one named widget and the property it must move.
struct Gesture
{
    const char* type;
    const char* widget;
    const char* property;
    // Empty: the widget is not gestured here, and why.
    const char* why;
};

void typeInto(VLNumberEdit* edit, const char* text)
{
    // Selecting all and pressing Backspace removes the old number, so the typed text replaces it
    // instead of joining it; Return then commits the entry.
    edit->lineEdit()->selectAll();
    QTest::keyClick(edit->lineEdit(), Qt::Key_Backspace);
    QTest::keyClicks(edit->lineEdit(), QString::fromLatin1(text));
    QTest::keyClick(edit->lineEdit(), Qt::Key_Return);
}

TEST_F(IoEditorsTest, EachControlMovesItsProperty)
{
    const char* const fileWidgets = "the sound-file bindings' own tests drive them; the file is moved by the "
                                    "table and drop tests";
    const Gesture gestures[] = {
        {"8FilePlayer", "p_AutoRewind", "AutoRewind", nullptr},
        {"8FilePlayer", "p_Loop", "Loop", nullptr},
        {"8FilePlayer", "pm_LoopDelay", "LoopDelay", nullptr},
        {"8FilePlayer", "p_Active", "Active", nullptr},
        {"8FileRecorder", "p_FileMode", "FileMode", nullptr},
        {"8FileRecorder", "p_PunchMode", "PunchMode", nullptr},
        {"8FileRecorder", "pm_RecordDuration", "RecordDuration", nullptr},
        {"8FileRecorder", "m_RecordActive", "RecordActive", nullptr},
        {"8FileRecorder", "m_PlayActive", "PlayActive", nullptr},
        {"SoundIn", "pi_UseADC", "UseADC", nullptr},
        {"SoundIn", "p_AutoRewind", "AutoRewind", nullptr},
        {"SoundIn", "p_Loop", "Loop", nullptr},
        {"SoundIn", "pm_LoopDelay", "LoopDelay", nullptr},
        {"SoundIn", "p_Active", "Active", nullptr},
        {"SoundIn", "pr_File", "File", fileWidgets},
        {"SoundIn", "ps_File", "File", "a state picture: shows, takes no gesture"},
        {"SoundIn", "pn_File", "File", "a path label: shows, takes no gesture"},
        {"SoundIn", "po_File", "File", fileWidgets},
        {"SoundIn", "pc_File", "File", fileWidgets},
        {"SoundIn", "pd_File", "File", "a time label: shows, takes no gesture"},
    };
    for (const Gesture& g : gestures) {
        SCOPED_TRACE(std::string(g.type) + " " + g.widget);
        VLContraptionEditorContentWidget* form = open(g.type);
        QWidget* widget = form->findChild<QWidget*>(QString::fromLatin1(g.widget));
        ASSERT_NE(widget, nullptr);
        EXPECT_NE(bindingOfWidget(widget), nullptr);
        // Null in why means the gesture is made. A row that gives a reason is checked only for the
        // widget's existence and its binding.
        if (g.why != nullptr)
            continue;
        // The recorder's buttons act only when there is something to record.
        if (std::string(g.type) == "8FileRecorder") {
            // The file is made at the engine's rate, with any fraction cut off, and named after
            // the widget so that each recorder row stores a different file.
            const int rate = static_cast<int>(engineSampleRate(*contraption_));
            storeSoundfileProperty(*contraption_, property("File_1"),
                                   identified(sox(std::string(g.widget) + ".wav", rate, 1)));
            // The duration is used, and enabled, only for timed punching.
            PropertyRef<EnumProperty>(&property("PunchMode")).set(2);
            form->updateUi();
        }
        // Play needs a ready file.
        if (std::string(g.widget) == "p_Active") {
            // The sound input has a single "File" property, while a player numbers its files from
            // "File_1".
            const bool soundIn = std::string(g.type) == "SoundIn";
            storeSoundfileProperty(*contraption_, property(soundIn ? "File" : "File_1"),
                                   identified(sox(std::string(g.type) + "-play.wav", 44100, 1)));
            // Set outright, because the "pi_UseADC" row has already clicked this property on the
            // same contraption and the play button is for the file, not the device input.
            if (soundIn)
                PropertyRef<bool>(&property("UseADC")).set(false);
            form->updateUi();
        }
        Property& target = property(g.property);
        // Read after the preparation above, whose own writes would otherwise count as the gesture:
        // the "p_PunchMode" row has just had PunchMode set to 2.
        const int32_t before = target.changeCounter();
        if (auto* edit = qobject_cast<VLNumberEdit*>(widget)) {
            typeInto(edit, "2.5");
        } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            // Steps to the next item and wraps at the end: with three items, index 2 gives (2 + 1)
            // % 3 = 0. The index therefore changes whenever there are at least two items.
            const int index = (combo->currentIndex() + 1) % combo->count();
            combo->setCurrentIndex(index);
            // Qt emits activated only for a user's choice, not for setCurrentIndex(), so it is
            // sent by hand.
            emit combo->activated(index);
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            // click() does nothing on a disabled button, so this names the cause before the
            // counter check could fail for it.
            ASSERT_TRUE(button->isEnabled());
            button->click();
        } else {
            FAIL() << "no gesture for this widget";
        }
        // The counter shows that a write took place for any property type, but not which value was
        // written.
        EXPECT_NE(target.changeCounter(), before);
    }
}

// The editors as people see them, with files, in both colour schemes,
// written to gallery/contraption-editors/ in the build folder.
TEST_F(IoEditorsTest, Gallery)
{
    const QString folder = QStringLiteral(VELMORA_GALLERY_DIR "/contraption-editors");
    // mkpath() creates missing parent folders too and succeeds when the folder already exists.
    ASSERT_TRUE(QDir().mkpath(folder));
    const std::string stereo = sox("gallery-stereo.wav", 44100, 2, 2.0);
    const std::string mono = sox("gallery-mono.wav", 44100, 1, 3.0);
    // The smallest and largest size of each table form, plus the sound input.
    const char* const types[] = {"4FilePlayer", "32FilePlayer", "4FileRecorder", "32FileRecorder", "SoundIn"};
    for (const char* type : types) {
        std::map<int, QImage> shots;
        for (int scheme :
             {int(AppearanceSettings::DARK_COLOUR_SCHEME), int(AppearanceSettings::LIGHT_COLOUR_SCHEME)}) {
            // The scheme is set before open(), so the form is built and polished under it.
            useColourScheme(scheme);
            VLContraptionEditorContentWidget* form = open(type);
            if (std::string(type) == "SoundIn") {
                PropertyRef<bool>(&property("UseADC")).set(false);
                storeSoundfileProperty(*contraption_, property("File"), identified(stereo));
            } else {
                // A stereo file in row 1 covers row 2; a mono file in row 3.
                storeSoundfileProperty(*contraption_, property("File_1"), identified(stereo));
                storeSoundfileProperty(*contraption_, property("File_3"), identified(mono));
            }
            // Several rounds, so that events posted by one refresh are handled and seen by the
            // next before the picture is taken.
            for (int i = 0; i < 3; ++i) {
                form->updateUi();
                QApplication::processEvents();
            }
            const QImage shot = form->grab().toImage();
            // The type in lower case, a hyphen and the scheme's name, so "4FilePlayer" gives a
            // file starting with "4fileplayer-".
            const QString name = QString::fromLatin1(type).toLower() + QLatin1Char('-') +
                                 QString::fromLatin1(schemeName(scheme)) + QStringLiteral(".png");
            EXPECT_TRUE(shot.save(folder + QLatin1Char('/') + name)) << name.toStdString();
            // A form that painted only a blank background would have too few colours to pass.
            EXPECT_GT(colourCount(shot, 1), 4) << name.toStdString();
            shots[scheme] = shot;
        }
        // Equal pictures would mean that the scheme never reached the form. Both keys were filled
        // by the loop above, so operator[] adds no empty image here.
        EXPECT_NE(shots[AppearanceSettings::DARK_COLOUR_SCHEME], shots[AppearanceSettings::LIGHT_COLOUR_SCHEME])
            << type;
    }
    // The scheme applies to the whole application and the loop ends on the light one, so dark is
    // set again for whatever runs next.
    useColourScheme(AppearanceSettings::DARK_COLOUR_SCHEME);
}

} // namespace
} // namespace multifiletest
