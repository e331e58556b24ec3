// The matrix, crossfader, gain and mixer editors on real contraptions of the
// program's document: what each shows and binds, the gestures that are the
// forms' own (cell presses, exclusive solo) and how they follow the palette.

#include "MixerEditorTestSupport.h"

#include "Portable/Property/PropertyRef.h"
#include "Portable/Property/PropertyT.h"
#include "Qt/AppearanceColours.h"
#include "Qt/ContraptionEditors/Mixers/GainForm.h"
#include "Qt/ContraptionEditors/Mixers/MatrixForm.h"
#include "Qt/ContraptionEditors/Mixers/MixerForms.h"
#include "Qt/VLQtThemedIcons.h"
#include "Support/AppearanceSchemes.h"

#include "ui_CrossfaderForm.h"

#include <QtGui/QContextMenuEvent>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QTableWidget>

#include <cstdlib>
#include <map>

namespace mixertest {
namespace {

using CrossfaderForm = VLContraptionUiContentWidgetT<Ui_CrossfaderForm>;

// Adds to the fixture what the matrix tests need to press a gate cell by position and to read back
// the colour of its icon and the numbers along the grid.
class MatrixTest : public MixerEditorFixture
{
protected:
    // The colour scheme is set through a free function and is not held by the fixture, so a test
    // that ended on the light scheme would pass it on to the next one. The base teardown must
    // still follow, since it destroys the frame before the document its form looks at.
    void TearDown() override
    {
        useColourScheme(AppearanceSettings::DARK_COLOUR_SCHEME);
        MixerEditorFixture::TearDown();
    }
    // The point is in the coordinates of the table's viewport, so mouse events built from it must
    // go to the viewport and not to the table. Row and column count from zero; a column that
    // starts at 40 and is 21 wide gives x = 40 + 21 / 2 = 50.
    QPoint cellCentre(MatrixForm* form, int row, int column)
    {
        QTableWidget* table = form->gatesTable;
        return QPoint(table->columnViewportPosition(column) + table->columnWidth(column) / 2,
                      table->rowViewportPosition(row) + table->rowHeight(row) / 2);
    }
    // Samples one pixel near the corner of the first size the icon offers, which is enough for an
    // icon of one flat colour. An empty icon gives 0, which is fully transparent and so can never
    // equal the opaque value that QColor::rgb() returns.
    static QRgb iconColour(const QIcon& icon)
    {
        const QList<QSize> sizes = icon.availableSizes();
        if (sizes.isEmpty())
            return 0;
        return icon.pixmap(sizes.first()).toImage().pixel(1, 1);
    }
    // Collects the texts in layout order. Spacers and nested layouts have no widget, and
    // qobject_cast passes that null through, so they are skipped without a check of their own.
    static std::vector<QString> labelTexts(QLayout* layout)
    {
        std::vector<QString> texts;
        for (int i = 0; i < layout->count(); ++i)
            if (auto* label = qobject_cast<QLabel*>(layout->itemAt(i)->widget()))
                texts.push_back(label->text());
        return texts;
    }
};

// Compares whole vectors, so a missing, surplus or misplaced number fails as well as a wrong one.
// The gates are then asked for by zero-based row and column and must answer with one-based names.
TEST_F(MatrixTest, A16x16ShowsItsNumbersAndHoldsEveryGateInRowOrder)
{
    SignalProcessor& matrix = make("16x16Matrix");
    auto* form = open<MatrixForm>(matrix, "16x16Matrix");
    ASSERT_NE(form, nullptr);
    std::vector<QString> numbers;
    for (int i = 1; i <= 16; ++i)
        numbers.push_back(QString::number(i));
    EXPECT_EQ(labelTexts(form->vboxLayout1), numbers);
    EXPECT_EQ(labelTexts(form->hboxLayout), numbers);
    EXPECT_EQ(form->gatesTable->rowCount(), 16);
    EXPECT_EQ(form->gatesTable->columnCount(), 16);
    EXPECT_FALSE(form->gatesTable->horizontalHeader()->isVisible());
    EXPECT_FALSE(form->gatesTable->verticalHeader()->isVisible());
    // Row comes first in the name: (0, 0) is Gate_1_1, (0, 15) is Gate_1_16 and (15, 0) is
    // Gate_16_1. Swapped indices would pass on the diagonal only, which is why the whole grid is
    // walked.
    for (int i = 0; i < 16; ++i)
        for (int j = 0; j < 16; ++j)
            EXPECT_EQ(std::string(form->gateProperty(i, j).name()),
                      "Gate_" + std::to_string(i + 1) + "_" + std::to_string(j + 1));
    EXPECT_EQ(boundName(form->p_FadeTime, matrix), "FadeTime");
    EXPECT_FALSE(form->p_FadeTime->autoIncrement());
    // The cells are laid out square and the table fixed at their extent.
    const int cell = form->gatesTable->columnWidth(0);
    // A lower bound only, so that cells collapsed to a few pixels fail while the exact size stays
    // free to change.
    EXPECT_GT(cell, 5);
    // Equal minimum and maximum sizes are what makes a Qt widget fixed; no layout can then stretch
    // or squeeze the table away from its cells.
    EXPECT_EQ(form->gatesTable->minimumSize(), form->gatesTable->maximumSize());
}

// The table is fixed at the extent of its cells: every cell, the last row's
// and the last column's too, must lie inside it, or the gates of the last
// inlets and outlets could be neither seen nor pressed.
TEST_F(MatrixTest, EveryGateCellOfEverySizeLiesInsideTheTable)
{
    for (const char* type : {"4x4Matrix", "8x8Matrix", "16x16Matrix"}) {
        SCOPED_TRACE(type);
        SignalProcessor& matrix = make(type);
        auto* form = open<MatrixForm>(matrix, type);
        ASSERT_NE(form, nullptr);
        QTableWidget* table = form->gatesTable;
        const QSize viewport = table->viewport()->size();
        // One index serves both directions because the grids opened here are square.
        const int last = table->rowCount() - 1;
        EXPECT_LE(table->columnViewportPosition(last) + table->columnWidth(last), viewport.width());
        EXPECT_LE(table->rowViewportPosition(last) + table->rowHeight(last), viewport.height());
        // Ties the outer size to the cells exactly: 16 columns of 20 pixels need a table 16 * 20 +
        // 4 = 324 wide. A change of cell size or frame in the form has to keep this sum, in height
        // too.
        EXPECT_EQ(table->columnWidth(0) * table->columnCount() + 4, table->width());
        EXPECT_EQ(table->rowHeight(0) * table->rowCount() + 4, table->height());
    }
}

// The numbers name the gates beside them: a number that drifts off the
// middle of its row or column sends the user to another inlet's or outlet's
// gate (those of a 16x16 grid drifted a whole row by its end).
TEST_F(MatrixTest, EveryNumberStandsBesideTheMiddleOfItsRowAndColumn)
{
    for (const char* type : {"4x4Matrix", "8x8Matrix", "16x16Matrix"}) {
        SCOPED_TRACE(type);
        SignalProcessor& matrix = make(type);
        auto* form = open<MatrixForm>(matrix, type);
        ASSERT_NE(form, nullptr);
        // Lets pending layout and resize events run first, since the label positions read below
        // are only meaningful once the layouts have settled.
        QApplication::processEvents();
        QTableWidget* table = form->gatesTable;
        QWidget* viewport = table->viewport();
        // The numbers and the cells live in different widgets, so the label's centre travels
        // through global coordinates into those of the viewport, where the cell positions are
        // given. A layout item without a widget yields a point far outside the grid, which fails
        // the comparison instead of crashing.
        const auto centreIn = [&](QLayout* layout, int k) {
            QWidget* label = layout->itemAt(k)->widget();
            return label != nullptr ? viewport->mapFromGlobal(label->mapToGlobal(label->rect().center()))
                                    : QPoint(-1000, -1000);
        };
        for (int i = 0; i < table->rowCount(); ++i) {
            const int middle = table->rowViewportPosition(i) + table->rowHeight(i) / 2;
            // A quarter of a cell is allowed for rounding and font metrics: with rows 20 high a
            // number may stand up to 5 pixels off the middle. The check runs per row, so a small
            // error that adds up along the grid is caught at its far end.
            EXPECT_LE(std::abs(centreIn(form->vboxLayout1, i).y() - middle), table->rowHeight(i) / 4)
                << "row " << i + 1;
        }
        for (int j = 0; j < table->columnCount(); ++j) {
            const int middle = table->columnViewportPosition(j) + table->columnWidth(j) / 2;
            EXPECT_LE(std::abs(centreIn(form->hboxLayout, j).x() - middle), table->columnWidth(j) / 4)
                << "column " << j + 1;
        }
    }
}

// Presses the same cell twice so that switching on and switching off are both seen, whatever state
// the gate starts in. The gate's value and the icon in its cell are compared after both presses,
// without a refresh in between.
TEST_F(MatrixTest, APressSwitchesTheGateAndItsIconARightPressNothing)
{
    SignalProcessor& matrix = make("8x8Matrix");
    auto* form = open<MatrixForm>(matrix, "8x8Matrix");
    ASSERT_NE(form, nullptr);
    // Zero-based indices; this is the gate named Gate_3_6, as checked further down.
    BoolProperty& gate = form->gateProperty(2, 5);
    const bool was = gate.value();
    QWidget* viewport = form->gatesTable->viewport();
    const QPoint at = cellCentre(form, 2, 5);

    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_EQ(gate.value(), !was);
    // An icon is present exactly while the gate is on. After the first press the gate holds !was,
    // so the icon is null just when was is true.
    EXPECT_EQ(form->gatesTable->item(2, 5)->icon().isNull(), was);
    // The colour can be read only if this press switched the gate on; otherwise the cell has no
    // icon to sample.
    if (!was) {
        EXPECT_EQ(iconColour(form->gatesTable->item(2, 5)->icon()), form->palette().highlight().color().rgb());
    }
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_EQ(gate.value(), was);
    EXPECT_EQ(form->gatesTable->item(2, 5)->icon().isNull(), !was);

    // The value alone would not reveal a gate that was switched on the press and back on the
    // release, so the change counter is compared as well.
    const int32_t counter = gate.changeCounter();
    QTest::mousePress(viewport, Qt::RightButton, Qt::NoModifier, at);
    QTest::mouseRelease(viewport, Qt::RightButton, Qt::NoModifier, at);
    EXPECT_EQ(gate.changeCounter(), counter) << "a right press switches nothing";
    EXPECT_EQ(gate.value(), was);

    // The context menu there is the gate's.
    QContextMenuEvent menu(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
    const ParameterAtPosition parameter = form->parameterAtPosition(&menu);
    EXPECT_TRUE(parameter.found);
    EXPECT_FALSE(parameter.offersSetValueDialog);
    EXPECT_EQ(parameter.identity.index(), gate.index());
    EXPECT_STREQ(matrix.propertyTable().rep().property(parameter.identity.index())->name(), "Gate_3_6");
    // Outside the cells the base answers: the fade time's edit.
    const QPoint onEdit = form->p_FadeTime->rect().center();
    QContextMenuEvent elsewhere(QContextMenuEvent::Mouse, form->p_FadeTime->mapTo(form, onEdit),
                                form->p_FadeTime->mapToGlobal(onEdit));
    const ParameterAtPosition other = form->parameterAtPosition(&elsewhere);
    // Asks only that the gate under the earlier position is not reported again; which parameter
    // the base names is left open.
    EXPECT_NE(other.identity.index(), gate.index());
}

// Writes the property directly, as a change from outside the form would, so the table can learn of
// it only through updateUi. Toggling twice covers both the appearing and the vanishing icon
// without relying on the gate's default.
TEST_F(MatrixTest, AnAutomatedGateShowsAtTheNextRefresh)
{
    SignalProcessor& matrix = make("4x4Matrix");
    auto* form = open<MatrixForm>(matrix, "4x4Matrix");
    ASSERT_NE(form, nullptr);
    // Checks that icons and gates agree at the start. If they did not, the comparisons after the
    // toggles would say nothing about the refresh, hence the fatal assertion.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            ASSERT_EQ(form->gatesTable->item(i, j)->icon().isNull(), !form->gateProperty(i, j).value());
    BoolProperty& gate = form->gateProperty(3, 1);
    PropertyRef<bool>(&gate).set(!gate.value());
    form->updateUi();
    EXPECT_EQ(form->gatesTable->item(3, 1)->icon().isNull(), !gate.value());
    PropertyRef<bool>(&gate).set(!gate.value());
    form->updateUi();
    EXPECT_EQ(form->gatesTable->item(3, 1)->icon().isNull(), !gate.value());
}

TEST_F(MatrixTest, TheGridTakesTheSchemeColoursAndFollowsAPaletteSwitch)
{
    std::map<int, std::pair<QString, QRgb>> seen;
    SignalProcessor& matrix = make("4x4Matrix");
    // Switched on before the form opens, so that cell (0, 0) has an icon whose colour can be
    // sampled under both schemes.
    PropertyRef<bool>(matrix.propertyTable().rep().findProperty("Gate_1_1")).set(true);
    auto* form = open<MatrixForm>(matrix, "4x4Matrix");
    ASSERT_NE(form, nullptr);
    for (int scheme : {int(AppearanceSettings::LIGHT_COLOUR_SCHEME), int(AppearanceSettings::DARK_COLOUR_SCHEME)}) {
        useColourScheme(scheme);
        form->updateUi();
        const AppearanceColours* colours = appearanceColoursForWidget(form);
        // The style sheet is compared as a whole string, so the order of its parts and the
        // semicolons count. A reworded but equivalent sheet in the form needs the same edit here.
        EXPECT_EQ(form->gatesTable->styleSheet(), QStringLiteral("background-color:") +
                                                      colours->colour("SchematicBase").name() +
                                                      QStringLiteral(";gridline-color: ") +
                                                      colours->colour("SchematicGrid").name() + QStringLiteral(";"));
        const QRgb icon = iconColour(form->gatesTable->item(0, 0)->icon());
        EXPECT_EQ(icon, form->palette().highlight().color().rgb());
        seen[scheme] = {form->gatesTable->styleSheet(), icon};
    }
    // The checks in the loop compare the form with the current scheme only and would also pass if
    // both schemes shared their colours. These show that the switch really changed the cells'
    // background or grid lines, and the icon.
    EXPECT_NE(seen[AppearanceSettings::LIGHT_COLOUR_SCHEME].first, seen[AppearanceSettings::DARK_COLOUR_SCHEME].first);
    EXPECT_NE(seen[AppearanceSettings::LIGHT_COLOUR_SCHEME].second,
              seen[AppearanceSettings::DARK_COLOUR_SCHEME].second);
}

// ---- Crossfaders and gains ----------------------------------------------------

class SmallFormsTest : public MixerEditorFixture
{
protected:
    // Same order as for the matrix: the scheme goes back to dark while the form still exists, then
    // the base takes down frame and document.
    void TearDown() override
    {
        useColourScheme(AppearanceSettings::DARK_COLOUR_SCHEME);
        MixerEditorFixture::TearDown();
    }
};

// Opens both types through the same template argument and expects the same widget names to bind to
// the same property names on either contraption.
TEST_F(SmallFormsTest, OneCrossfaderFormServesBothCrossfaders)
{
    for (const char* type : {"Crossfader", "Vedevorade"}) {
        SignalProcessor& crossfader = make(type);
        auto* form = open<CrossfaderForm>(crossfader, type);
        ASSERT_NE(form, nullptr) << type;
        // typeid compares the exact dynamic type; a class derived from CrossfaderForm would also
        // fit the pointer and go unnoticed without this.
        EXPECT_EQ(typeid(*form), typeid(CrossfaderForm)) << type;
        EXPECT_EQ(boundName(form->p_MasterGain, crossfader), "MasterGain");
        EXPECT_EQ(boundName(form->p_TrimA, crossfader), "TrimA");
        EXPECT_EQ(boundName(form->p_Fade, crossfader), "Fade");
        EXPECT_EQ(boundName(form->p_TrimB, crossfader), "TrimB");
    }
}

// The first loop checks the bindings for four gain types; the icon is then followed through both
// schemes on the mono form alone, opened anew because the loop left another type's form in the
// frame.
TEST_F(SmallFormsTest, TheGainShowsTheMuteIconNeverItsLetterInBothSchemes)
{
    for (const char* type : {"MGain", "SGain", "QGain", "OGain"}) {
        SignalProcessor& gain = make(type);
        auto* form = open<GainForm>(gain, type);
        ASSERT_NE(form, nullptr) << type;
        EXPECT_EQ(boundName(form->p_Gain, gain), "Gain");
        EXPECT_EQ(boundName(form->p_Mute, gain), "Mute");
    }
    SignalProcessor& gain = make("MGain");
    auto* form = open<GainForm>(gain, "MGain");
    std::map<int, QImage> icons;
    for (int scheme : {int(AppearanceSettings::LIGHT_COLOUR_SCHEME), int(AppearanceSettings::DARK_COLOUR_SCHEME)}) {
        // No updateUi follows the switch, so the button has to take its new icon from the change
        // of scheme itself.
        useColourScheme(scheme);
        EXPECT_TRUE(form->p_Mute->text().isEmpty()) << schemeName(scheme);
        ASSERT_FALSE(form->p_Mute->icon().isNull()) << schemeName(scheme);
        // QIcon has no comparison operator, so icons are rendered at one fixed size and compared
        // as images.
        icons[scheme] = form->p_Mute->icon().pixmap(QSize(8, 8)).toImage();
        EXPECT_EQ(icons[scheme], mixerMuteIcon().pixmap(QSize(8, 8)).toImage()) << schemeName(scheme);
    }
    EXPECT_NE(icons[AppearanceSettings::LIGHT_COLOUR_SCHEME], icons[AppearanceSettings::DARK_COLOUR_SCHEME]);
}

// ---- Mixers -------------------------------------------------------------------

class MixersTest : public MixerEditorFixture
{
protected:
    // Returns to the dark scheme before the base destroys the form, so the next test does not
    // inherit the light one.
    void TearDown() override
    {
        useColourScheme(AppearanceSettings::DARK_COLOUR_SCHEME);
        MixerEditorFixture::TearDown();
    }
    // Looks through the whole widget tree below form, since the strips' controls are found by
    // object name only. A miss is recorded as a failure but still returns null, so callers that
    // dereference the result must assert on it first.
    template <class W = QWidget>
    W* child(QWidget* form, const QString& name)
    {
        W* found = form->findChild<W*>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    // Starts at item 1 because item 0 of the top layout is the master, not a channel strip. Items
    // that are no layouts give a null strip, which the inner loop's condition skips.
    static std::vector<QString> stripLabels(QWidget* form)
    {
        std::vector<QString> texts;
        QLayout* top = form->layout();
        for (int i = 1; i < top->count(); ++i) {
            QLayout* strip = top->itemAt(i)->layout();
            for (int k = 0; strip != nullptr && k < strip->count(); ++k)
                if (auto* label = qobject_cast<QLabel*>(strip->itemAt(k)->widget()))
                    texts.push_back(label->text());
        }
        return texts;
    }
    // Element i - 1 holds Solo_i. This fits mixers with one solo per channel; stereo pairs have
    // names such as Solo_3-4 and are read by name in their own test.
    std::vector<bool> solos(SignalProcessor& mixer, int n)
    {
        std::vector<bool> on;
        for (int i = 1; i <= n; ++i)
            on.push_back(PropertyRef<bool>(&property(mixer, "Solo_" + std::to_string(i))).value());
        return on;
    }
    // Writes the property and not the button, so a form already open shows the new state only
    // after updateUi.
    void setSolo(SignalProcessor& mixer, int i, bool on)
    {
        PropertyRef<bool>(&property(mixer, "Solo_" + std::to_string(i))).set(on);
    }
};

TEST_F(MixersTest, ATwoChannelMonoMixerBindsBothStrips)
{
    SignalProcessor& mixer = make("M2Mixer");
    auto* form = open<MMixerForm>(mixer, "M2Mixer");
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->layout()->count(), 3) << "master and two strips";
    EXPECT_EQ(stripLabels(form), (std::vector<QString>{QStringLiteral("1"), QStringLiteral("2")}));
    // The object name is the property name behind a prefix: p_ for gains and mutes, pc_ for solos.
    // The solos are therefore checked apart from this loop.
    for (const char* name : {"Gain_1", "Mute_1", "Gain_2", "Mute_2"})
        EXPECT_EQ(boundName(child(form, QStringLiteral("p_") + QLatin1String(name)), mixer), name);
    EXPECT_EQ(boundName(child(form, QStringLiteral("pc_Solo_1")), mixer), "Solo_1");
    EXPECT_EQ(boundName(child(form, QStringLiteral("pc_Solo_2")), mixer), "Solo_2");
    EXPECT_EQ(boundName(form->p_MasterGain, mixer), "MasterGain");
    EXPECT_EQ(boundName(form->p_MasterMute, mixer), "MasterMute");
    // The copied label carries no name, so that the next copy is not
    // confused with it.
    const auto labels = form->findChildren<QLabel*>();
    // Finds the second strip's label by its text, as it has no object name to search for.
    for (QLabel* label : labels)
        if (label->text() == QStringLiteral("2")) {
            EXPECT_TRUE(label->objectName().isEmpty());
        }
}

// The object names join a pair with an underscore, while the properties use a dash: p_Gain_31_32
// must bind to Gain_31-32. The last pair shows that the naming holds up to the end, the first that
// the original strip follows it too.
TEST_F(MixersTest, ASixteenPairStereoMixerLabelsItsPairsAndBindsThemUnderTheDashedNames)
{
    SignalProcessor& mixer = make("S16Mixer");
    auto* form = open<SMixerForm>(mixer, "S16Mixer");
    ASSERT_NE(form, nullptr);
    std::vector<QString> expected;
    // Steps over the odd channels 1, 3 and so on to 31, which gives 16 labels from "1 - 2" to "31
    // - 32".
    for (int c = 1; c < 32; c += 2)
        expected.push_back(QStringLiteral("%1 - %2").arg(c).arg(c + 1));
    EXPECT_EQ(stripLabels(form), expected);
    EXPECT_EQ(boundName(child(form, QStringLiteral("p_Gain_31_32")), mixer), "Gain_31-32");
    EXPECT_EQ(boundName(child(form, QStringLiteral("p_Mute_31_32")), mixer), "Mute_31-32");
    EXPECT_EQ(boundName(child(form, QStringLiteral("pc_Solo_31_32")), mixer), "Solo_31-32");
    EXPECT_EQ(boundName(child(form, QStringLiteral("p_Gain_1_2")), mixer), "Gain_1-2");
}

// Looks the knobs up by their one-based names and checks two things on them: that the detent at
// the centre is enabled, and that knob n drives Pan_n and no other channel.
TEST_F(MixersTest, APanningMixerHasAPanKnobPerChannelWithItsDetent)
{
    SignalProcessor& mixer = make("P3Mixer");
    auto* form = open<PMixerForm>(mixer, "P3Mixer");
    ASSERT_NE(form, nullptr);
    for (int n = 1; n <= 3; ++n) {
        auto* pan = child<VLKnob>(form, QStringLiteral("p_Pan_%1").arg(n));
        ASSERT_NE(pan, nullptr);
        EXPECT_TRUE(pan->centreDetentIsEnabled());
        EXPECT_EQ(boundName(pan, mixer), "Pan_" + std::to_string(n));
    }
}

// Starts from three sets of solos and expects the same result from them, so exclusive solo is an
// outcome and not a toggle: with 1, 3 and 6 on, Ctrl-click must leave 3 on although a plain click
// would switch it off.
TEST_F(MixersTest, CtrlClickMakesASoloExclusiveAPlainClickTogglesOnlyItsOwn)
{
    SignalProcessor& mixer = make("M8Mixer");
    auto* form = open<MMixerForm>(mixer, "M8Mixer");
    ASSERT_NE(form, nullptr);
    auto* solo3 = child<QToolButton>(form, QStringLiteral("pc_Solo_3"));
    ASSERT_NE(solo3, nullptr);
    const std::vector<bool> onlyThird = {false, false, true, false, false, false, false, false};
    // From off, from on, and with no other solo on (nothing to clear).
    for (const std::vector<int>& before : std::vector<std::vector<int>>{{1, 5, 8}, {1, 3, 6}, {}}) {
        for (int i = 1; i <= 8; ++i)
            setSolo(mixer, i, std::find(before.begin(), before.end(), i) != before.end());
        // Brings the buttons in line with the properties just written; a click toggles what the
        // button shows, so stale buttons would start from the wrong state.
        form->updateUi();
        // Taken after the setup writes, so that any difference later comes from the click. Element
        // i - 1 belongs to Solo_i.
        std::vector<int32_t> counters;
        for (int i = 1; i <= 8; ++i)
            counters.push_back(property(mixer, "Solo_" + std::to_string(i)).changeCounter());
        QTest::mouseClick(solo3, Qt::LeftButton, Qt::ControlModifier);
        EXPECT_EQ(solos(mixer, 8), onlyThird);
        EXPECT_TRUE(solo3->isChecked());
        // Every other solo is written, also those that were off.
        for (int i = 1; i <= 8; ++i)
            if (i != 3) {
                // For solos that were off before and after, the value cannot show the write; only
                // the counter does. Clearing just those that are on would fail here.
                EXPECT_NE(property(mixer, "Solo_" + std::to_string(i)).changeCounter(),
                          counters[static_cast<size_t>(i - 1)])
                    << i;
            }
    }
    // A plain click toggles its own solo only.
    setSolo(mixer, 6, true);
    form->updateUi();
    QTest::mouseClick(solo3, Qt::LeftButton);
    EXPECT_EQ(solos(mixer, 8), (std::vector<bool>{false, false, false, false, false, true, false, false}));
    QTest::mouseClick(solo3, Qt::LeftButton);
    EXPECT_EQ(solos(mixer, 8), (std::vector<bool>{false, false, true, false, false, true, false, false}));
}

TEST_F(MixersTest, CtrlClickOnAStereoPairSolosThatPair)
{
    SignalProcessor& mixer = make("S4Mixer");
    auto* form = open<SMixerForm>(mixer, "S4Mixer");
    ASSERT_NE(form, nullptr);
    // Switches on the three pairs other than the one clicked, so the click has solos to clear on
    // both sides of it.
    for (const char* name : {"Solo_1-2", "Solo_5-6", "Solo_7-8"})
        PropertyRef<bool>(&property(mixer, name)).set(true);
    form->updateUi();
    QTest::mouseClick(child<QToolButton>(form, QStringLiteral("pc_Solo_3_4")), Qt::LeftButton, Qt::ControlModifier);
    std::vector<bool> on;
    // Read by the dashed names, because solos() builds names with a single channel number and
    // would not find the pairs.
    for (const char* name : {"Solo_1-2", "Solo_3-4", "Solo_5-6", "Solo_7-8"})
        on.push_back(PropertyRef<bool>(&property(mixer, name)).value());
    EXPECT_EQ(on, (std::vector<bool>{false, true, false, false}));
}

// The form's slot runs before the binding's: a probe connected after the
// form was built and before its first polish (where the binder connects)
// sees the other solos cleared and the clicked one not yet written.
TEST_F(MixersTest, TheFormsSoloSlotRunsBeforeTheBindings)
{
    SignalProcessor& mixer = make("M4Mixer");
    setSolo(mixer, 1, true);
    frame_ = std::make_unique<QWidget>();
    // Built through the registry by hand, because open() would also show the form and so bind it
    // before the probe could be connected. The frame is the form's parent and owns it.
    auto* form = dynamic_cast<MMixerForm*>(
        Factory<VLContraptionEditorContentWidget>::builderNamed("M4Mixer")->constructor->create(
            frame_.get(), document_->contraptionViews().viewOf(&mixer)));
    ASSERT_NE(form, nullptr);
    ASSERT_FALSE(form->isBound());
    auto* solo2 = form->findChild<QToolButton*>(QStringLiteral("pc_Solo_2"));
    ASSERT_NE(solo2, nullptr);
    std::vector<bool> seenByProbe;
    // Qt calls directly connected slots in the order of connection: first what the form connected
    // while it was built, then this probe, then the binding. The probe so records the state
    // between the two.
    QObject::connect(solo2, &QToolButton::clicked, [&] { seenByProbe = solos(mixer, 4); });
    // Polishing is what triggers the binding here; moved above the probe's connection, it would
    // put the binding's slot first and the probe would see solo 2 already set.
    form->ensurePolished();
    frame_->resize(form->sizeHint());
    frame_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame_.get()));
    ASSERT_TRUE(form->isBound());
    form->updateUi();
    QTest::mouseClick(solo2, Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(seenByProbe, (std::vector<bool>{false, false, false, false}))
        << "the form cleared solo 1 before the probe, the binding sets solo 2 after it";
    // Once both slots have run, solo 1 is cleared and solo 2 set. In the reverse order the binding
    // would write first, and the form's clearing would come after the change it should precede.
    EXPECT_EQ(solos(mixer, 4), (std::vector<bool>{false, true, false, false}));
}

// Takes the icons under the dark scheme, switches to light and compares the same buttons again.
// They must differ from before and equal the icon of the new scheme, so neither a stale nor a
// wrong icon passes.
TEST_F(MixersTest, EveryMuteAndSoloIconFollowsASchemeSwitchCopiesIncluded)
{
    for (const char* type : {"M6Mixer", "P4Mixer", "S3Mixer"}) {
        SignalProcessor& mixer = make(type);
        useColourScheme(AppearanceSettings::DARK_COLOUR_SCHEME);
        VLContraptionEditorContentWidget* form = open(mixer, type);
        ASSERT_NE(form, nullptr);
        // Keyed by the button itself, since the same form stays open across the switch.
        std::map<QToolButton*, QImage> dark;
        const auto buttons = form->findChildren<QToolButton*>();
        for (QToolButton* button : buttons) {
            EXPECT_TRUE(button->text().isEmpty()) << type << " " << button->objectName().toStdString();
            dark[button] = button->icon().pixmap(QSize(8, 8)).toImage();
        }
        // Master, and a mute and a solo per channel.
        const int channels = std::string(type) == "S3Mixer" ? 3 : mixer.audioInletCount();
        // Guards the loops against passing on too few buttons. Three stereo pairs make 1 + 2 * 3 =
        // 7, while a mixer with 6 single channels has 1 + 2 * 6 = 13.
        EXPECT_EQ(static_cast<int>(buttons.size()), 1 + 2 * channels) << type;
        // The icons are read right after the switch with no updateUi, so the copied strips'
        // buttons have to follow the scheme on their own just like the first strip's.
        useColourScheme(AppearanceSettings::LIGHT_COLOUR_SCHEME);
        for (QToolButton* button : buttons) {
            const QImage light = button->icon().pixmap(QSize(8, 8)).toImage();
            EXPECT_NE(light, dark[button]) << type << " " << button->objectName().toStdString();
            // Only the channel solos carry this prefix; the remaining buttons, the master's among
            // them, are held against the mute icon.
            const bool solo = button->objectName().startsWith(QStringLiteral("pc_Solo_"));
            EXPECT_EQ(light, (solo ? mixerSoloIcon() : mixerMuteIcon()).pixmap(QSize(8, 8)).toImage())
                << type << " " << button->objectName().toStdString();
        }
    }
}

} // namespace
} // namespace mixertest
