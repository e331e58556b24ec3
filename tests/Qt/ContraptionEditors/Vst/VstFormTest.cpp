// The plug-in editor form offscreen, on the program's document with our
// editor test plug-in (and the bank plug-in): the generic parameter table,
// the program menu with bank files (cross-checked with Python's struct),
// the crash banner, and the editor builders the plug-in scan registers.

#include "Qt/ContraptionEditors/Vst/VstForm.h"

#include "EditorPluginControl.h"

#include "Portable/Application/Document/ContraptionView.h"
#include "Portable/Application/Document/ContraptionViewCollection.h"
#include "Portable/Application/Document/VLDocument.h"
#include "Portable/Application/VLPatch.h"
#include "Portable/Settings/AppearanceSettings.h"
#include "Qt/ContraptionEditors/VLContraptionEditorFrame.h"
#include "Qt/ContraptionEditors/VLContraptionEditorsPane.h"
#include "Qt/VLMessageBox.h"
#include "Qt/VstCrash/VstCrashDialogs.h"
#include "Qt/VstCrash/VstCrashInformationDialog.h"
#include "Qt/Widgets/VLSlider.h"
#include "Support/AppearanceSchemes.h"
#include "Support/FileDialogReads.h"
#include "Support/PythonPeer.h"
#include "VST/Plugins/TestPluginFaults.h"
#include "VST/VstEditorBuilderHook.h"
#include "VST/VstFaultGuard.h"
#include "VST/VstSPTestSupport.h"
#include "Win32/DialogDirectories.h"
#include "Win32/Settings/Win32Registry.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace editorplugin;

// Drives the form where no plug-in editor can be embedded, so the generic table and the menus are
// under test. A test shapes and creates a plug-in on the fixture's document, gives it texts
// through vendor commands, and then opens the form, which reads them; later changes reach it
// through uiUpdated, a refresh or the menu's aboutToShow. File dialogs, message boxes and the
// crash dialog go to callbacks that the tests install, which record what was asked. Document,
// settings folder and callbacks are shared by the whole process, so TearDown resets them, after
// the forms and before the temporary folder is removed.
QStringList actionTexts(const QMenu* menu)
{
    QStringList texts;
    for (const QAction* action : menu->actions())
        texts.append(action->text());
    return texts;
}

// Gives a test a fresh document and a temporary folder for settings and bank files. Forms opened
// through openForm are kept here, so that they can be destroyed before the document.
class VstFormTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setGuiThreadIdentity(std::this_thread::get_id());
        VstFaultGuard::install();
        std::string pattern = (std::filesystem::temp_directory_path() / "velmora-vstform-XXXXXX").string();
        // mkdtemp writes the final name over the X characters in place, so it needs the string's
        // own buffer. folder_ is set only after it succeeds.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        // Set before the document is created, so that settings come from the test's folder and not
        // from the user's.
        Win32Registry::setSettingsFolder(folder_ + "/settings");
        document_ = VLDocument::createSingleton();
        // Copies the message out, because the dialog need not outlive the call.
        setVstCrashDialogRunner([this](VstCrashInformationDialog& dialog) {
            crashDialogs_.push_back(dialog.messageLabel->text());
        });
    }
    void TearDown() override
    {
        // The forms show views that belong to the document, so they go first.
        forms_.clear();
        VLDocument::deleteSingleton();
        setVstCrashDialogRunner({});
        // Tests install lambdas that refer to their local variables, so none may stay behind for
        // the next test.
        VstForm::setFileDialogRunner({});
        Win32Registry::setSettingsFolder(std::string());
        std::filesystem::remove_all(folder_);
    }

    VstSP& makePlugin(vsptest::TestPluginBuilder& builder)
    {
        auto* sp = dynamic_cast<VstSP*>(document_->patch().createContraption(builder.index()));
        EXPECT_NE(sp, nullptr);
        return *sp;
    }
    VstSP& makeEditorPlugin(int32_t parameters, int32_t programs = 1, int32_t flags = 0)
    {
        // The shape is read when an instance is made, so it is set first. The default flags of 0
        // give a plug-in without an editor of its own.
        configureEditorPlugin(parameters, programs, flags);
        return makePlugin(editorPlugin_);
    }
    ContraptionView* viewOf(VstSP& sp) { return document_->contraptionViews().viewOf(&sp); }

    // The form in a window of its own, shown.
    VstForm* openForm(VstSP& sp, QSize size = QSize(500, 200))
    {
        auto window = std::make_unique<QWidget>();
        auto* form = new VstForm(window.get(), viewOf(sp));
        const QSize preferred = form->preferredSize();
        // The preferred height wins when there is one, and the height passed in is just the
        // fallback. A form for 20 parameters therefore opens eight rows high, not 200 pixels.
        window->resize(size.width(), preferred.height() > 0 ? preferred.height() : size.height());
        // The window has no layout, so the form is sized by hand.
        form->resize(window->size());
        window->show();
        QApplication::processEvents();
        forms_.push_back(std::move(window));
        return form;
    }

    std::string folder_;
    VLDocument* document_ = nullptr;
    vsptest::TestPluginBuilder editorPlugin_{"Plugins.TestEditor", VELMORA_TEST_EDITOR_PLUGIN};
    // One message for each crash dialog asked for, in order.
    std::vector<QString> crashDialogs_;
    std::vector<std::unique_ptr<QWidget>> forms_;
};

TEST(TrimParameterText, CutsAt32AndDropsSpacesAtBothEnds)
{
    struct Case
    {
        const char* buffer;
        const char* shown;
    };
    // The long text has 40 letters, and 26 + 6 of them remain. In the fourth case 30 spaces use up
    // most of the 32 characters, so just "ab" is left: the cut comes before the trimming.
    const Case cases[] = {
        {"  42.0  ", "42.0"},
        {"dB ", "dB"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdef"},
        // The 32 characters are counted with the leading spaces.
        {"                              abcdef", "ab"},
        {"        ", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        // Zero-filled, and strncpy stops one short of the end, so these buffers are terminated.
        char buffer[256] = {};
        std::strncpy(buffer, c.buffer, sizeof buffer - 1);
        EXPECT_EQ(trimParameterText(buffer), QString::fromLatin1(c.shown)) << c.buffer;
    }
    // A text without a terminator within the buffer is cut like any other.
    char unterminated[256];
    // No zero byte anywhere: the length limit alone has to end the reading.
    std::memset(unterminated, 'x', sizeof unterminated);
    EXPECT_EQ(trimParameterText(unterminated), QString(32, QLatin1Char('x')));
}

TEST_F(VstFormTest, TheTableShowsTheTrimmedTextsAndTheLongerNameAsToolTip)
{
    // Commands 1 to 4 set a parameter's name, value text, unit label and longer name; the value
    // argument is the parameter's index. They are sent before the form opens so that its first
    // reading finds them.
    VstSP& sp = makeEditorPlugin(4);
    pluginCommand(sp, 1, 0, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn");
    pluginCommand(sp, 2, 0, "  12.5  ");
    pluginCommand(sp, 3, 0, " dB ");
    pluginCommand(sp, 1, 1, "Cut");
    pluginCommand(sp, 4, 1, "Cutoff Frequency");
    pluginCommand(sp, 2, 1, "440 ");
    pluginCommand(sp, 3, 1, "Hz");
    pluginCommand(sp, 1, 2, "Same");
    pluginCommand(sp, 4, 2, "Same");
    VstForm* form = openForm(sp);
    GenericVstEditorTableModel* model = form->tableModel();
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model->rowCount(), 4);
    ASSERT_EQ(model->columnCount(), 4);

    struct Row
    {
        int row;
        const char* name;
        const char* display;
        const char* label;
        const char* toolTip; // null: none
    };
    // Row 2 has a longer name equal to the short one, which adds nothing and so gives no tool tip.
    // Row 3 was left alone and shows the plug-in's defaults, with the name counted from 1.
    const Row rows[] = {
        // The documents' name is cut at 32 characters too: no tool tip.
        {0, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdef", "12.5", "dB", nullptr},
        {1, "Cut", "440", "Hz", "Cutoff Frequency"},
        {2, "Same", "0.500", "", nullptr},
        {3, "Param 4", "0.500", "", nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.row);
        EXPECT_EQ(model->data(model->index(r.row, 0), Qt::DisplayRole).toString(), r.name);
        // Column 1 holds the slider, a widget, so the model has no text for it.
        EXPECT_FALSE(model->data(model->index(r.row, 1), Qt::DisplayRole).isValid());
        EXPECT_EQ(model->data(model->index(r.row, 2), Qt::DisplayRole).toString(), r.display);
        EXPECT_EQ(model->data(model->index(r.row, 3), Qt::DisplayRole).toString(), r.label);
        const QVariant toolTip = model->data(model->index(r.row, 0), Qt::ToolTipRole);
        if (r.toolTip == nullptr)
            EXPECT_FALSE(toolTip.isValid()) << toolTip.toString().toStdString();
        else
            EXPECT_EQ(toolTip.toString(), r.toolTip);
        // Enabled and nothing more: a cell can be neither selected nor edited.
        EXPECT_EQ(model->flags(model->index(r.row, 0)), Qt::ItemIsEnabled);
    }
    EXPECT_FALSE(form->isCustomEditorMode());
    // Without an editor of its own there is nothing to switch.
    EXPECT_EQ(form->genericEditorAction(), nullptr);
    EXPECT_EQ(form->customEditorAction(), nullptr);
}

TEST_F(VstFormTest, DraggingASliderToTheMiddleSendsHalfAtOnceAndShowsTheNewText)
{
    VstSP& sp = makeEditorPlugin(3);
    // Sets the plug-in first and then reads its values back into the properties, so that both
    // sides start at 0 before the slider is built.
    sp.plugin().setParameter(0, 0.0F);
    sp.propertyTableRep().readValuesFromPlugin();
    VstForm* form = openForm(sp);
    // rowWidget takes the column first and the row second, the reverse of the model's index.
    auto* slider = dynamic_cast<VLSlider*>(form->tableView()->rowWidget(1, 0));
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->value(), 0.0);
    EXPECT_EQ(form->tableModel()->data(form->tableModel()->index(0, 2), Qt::DisplayRole).toString(), "0.000");

    // One pixel of travel a step, a tenth with Ctrl: half the travel
    // exactly.
    const int travel = slider->width() - VLSlider::THUMB_LENGTH;
    ASSERT_GT(travel, 20);
    // At value 0 the thumb lies at the left end, so a press at x = 4 takes hold of it.
    QPoint at(4, slider->height() / 2);
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, at);
    at.rx() += travel / 2;
    QTest::mouseMove(slider, at);
    // An odd travel has no whole-pixel middle. With 101 pixels the first move covers 50, and five
    // more with Ctrl count as half a pixel: 50.5 / 101 = 0.5.
    if (travel % 2 != 0) {
        // Built by hand because QTest::mouseMove cannot pass a modifier key.
        QMouseEvent fine(QEvent::MouseMove, QPointF(at + QPoint(5, 0)), slider->mapToGlobal(QPointF(at + QPoint(5, 0))),
                         Qt::NoButton, Qt::LeftButton, Qt::ControlModifier);
        QApplication::sendEvent(slider, &fine);
        at.rx() += 5;
    }
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, at);

    EXPECT_DOUBLE_EQ(slider->value(), 0.5);
    EXPECT_DOUBLE_EQ(sp.propertyTableRep().parameter(0).value(), 0.5);
    // The plug-in had it before the audio thread's next exchange.
    EXPECT_EQ(pluginCommand(sp, 11, 0), 500);
    EXPECT_EQ(form->tableModel()->data(form->tableModel()->index(0, 2), Qt::DisplayRole).toString(), "0.500");
}

TEST_F(VstFormTest, AutomationOfARowOutOfSightWaitsUntilItIsScrolledIn)
{
    VstSP& sp = makeEditorPlugin(20);
    VstForm* form = openForm(sp);
    GenericVstEditorTableView* view = form->tableView();
    // The test has a point only while the last row is out of sight.
    ASSERT_LT(view->lastVisibleRow(), 19);
    GenericVstEditorTableModel* model = form->tableModel();

    // Automation: the property moves and the plug-in takes it.
    sp.propertyTableRep().parameter(19).setValue(0.25);
    sp.propertyTableRep().parameter(0).setValue(0.75);
    // Passes the changed properties on to the plug-in, so the texts it gives from here on are the
    // new ones.
    sp.propertyTableRep().sendChangedValues();
    form->uiUpdated();
    EXPECT_EQ(model->data(model->index(0, 2), Qt::DisplayRole).toString(), "0.750");
    EXPECT_DOUBLE_EQ(dynamic_cast<VLSlider*>(view->rowWidget(1, 0))->value(), 0.75);
    // Still the old text although the plug-in has the new value: the update left the unseen row
    // alone.
    EXPECT_EQ(model->data(model->index(19, 2), Qt::DisplayRole).toString(), "0.500");

    view->scrollToRow(19);
    QApplication::processEvents();
    // The rows are numbered 0 to 19, so 20 is one past the last of them.
    ASSERT_EQ(view->lastVisibleRow(), 20);
    EXPECT_EQ(model->data(model->index(19, 2), Qt::DisplayRole).toString(), "0.250");
    auto* slider = dynamic_cast<VLSlider*>(view->rowWidget(1, 19));
    ASSERT_NE(slider, nullptr);
    EXPECT_DOUBLE_EQ(slider->value(), 0.25);
}

TEST_F(VstFormTest, ColumnsAndPreferredHeightFollowTheParameterCount)
{
    struct Case
    {
        int parameters;
        int preferredRows;
        int minimumRows;
    };
    // The largest count comes first on purpose. The plug-in type keeps the parameter count of its
    // first instance, and a later instance shows no more rows than that, so starting with 3 would
    // leave the case of 20 with three rows.
    for (const Case c : {Case{20, 8, 3}, Case{3, 3, 3}, Case{0, 0, 0}}) {
        SCOPED_TRACE(c.parameters);
        VstSP& sp = makeEditorPlugin(c.parameters);
        VstForm* form = openForm(sp);
        GenericVstEditorTableView* view = form->tableView();
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->model()->rowCount(), c.parameters);
        const QMargins margins = form->contentsMargins();
        const int rowHeight = view->rowHeight();
        // At most eight rows count towards the preferred height, and at most three towards the
        // minimum below. For 20 parameters that is 8 row heights plus the margins and one pixel.
        EXPECT_EQ(form->preferredSize().height(), c.preferredRows * rowHeight + margins.top() + margins.bottom() + 1);
        const QMargins viewMargins = view->contentsMargins();
        EXPECT_EQ(view->minimumHeight(), c.minimumRows * rowHeight + viewMargins.top() + viewMargins.bottom());
        const int digit = QFontMetrics(view->font()).horizontalAdvance(QLatin1Char('0'));
        // Ten digits and 6 pixels are the least width. Name and label columns may grow with their
        // texts, while the value column is checked for exactly this width.
        EXPECT_GE(view->columnWidth(0), 10 * digit + 6);
        EXPECT_EQ(view->columnWidth(2), 10 * digit + 6);
        EXPECT_GE(view->columnWidth(3), 10 * digit + 6);
        // Fixed sections cannot be dragged to another width by the user.
        EXPECT_EQ(view->horizontalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
    }
}

// Debian's ProM (dpf-plugins-vst) has no parameters at all.
TEST_F(VstFormTest, ADebianPluginWithoutParametersShowsAnEmptyTable)
{
    const std::string path = "/usr/lib/vst/ProM.vst/ProM.so";
    // Stops with a hint at the package, since a missing file would otherwise show up as a less
    // clear failure further on.
    ASSERT_TRUE(std::filesystem::exists(path)) << path << " comes with dpf-plugins-vst (scripts/setup.sh)";
    vsptest::TestPluginBuilder debian{"Plugins.ProM", path};
    VstSP& sp = makePlugin(debian);
    ASSERT_EQ(sp.effect()->numParams, 0);
    VstForm* form = openForm(sp);
    ASSERT_NE(form->tableView(), nullptr);
    EXPECT_TRUE(form->tableView()->isVisible());
    EXPECT_EQ(form->tableModel()->rowCount(), 0);
    const QMargins margins = form->contentsMargins();
    // With no rows, the margins and the one extra pixel are all that is left.
    EXPECT_EQ(form->preferredSize().height(), margins.top() + margins.bottom() + 1);
    form->uiUpdated();
    EXPECT_FALSE(form->isCrashBannerShown());
    EXPECT_TRUE(sp.isHealthy());
}

// The contraption's parameters are those its plug-in type had when it was
// first loaded; an instance may report another count, and may change its
// count while the table is open. The table shows no row without a property
// behind it, and keeps its rows.
TEST_F(VstFormTest, APluginReportingMoreParametersThanItsTypeHasShowsOnlyItsTypes)
{
    // Has to be the first instance: it settles that the type has two parameters.
    VstSP& first = makeEditorPlugin(2);
    ASSERT_EQ(first.propertyTableRep().propertyCount(), 2);
    VstSP& more = makeEditorPlugin(5);
    ASSERT_EQ(more.effect()->numParams, 5);
    ASSERT_EQ(more.propertyTableRep().propertyCount(), 2);
    VstForm* form = openForm(more);
    GenericVstEditorTableModel* model = form->tableModel();
    // The smaller number wins: five reported against two properties gives two rows.
    ASSERT_EQ(model->rowCount(), 2);
    EXPECT_EQ(model->data(model->index(1, 0), Qt::DisplayRole).toString(), "Param 2");
    form->uiUpdated();
    EXPECT_FALSE(form->isCrashBannerShown());

    // Fewer at first, then as many as the type: the rows stay as they were.
    VstSP& fewer = makeEditorPlugin(1);
    VstForm* growing = openForm(fewer);
    ASSERT_EQ(growing->tableModel()->rowCount(), 1);
    // Written straight into the effect, as a plug-in might do while its editor is open.
    fewer.effect()->numParams = 2;
    // Showing the table again is a chance for it to recount, and it must not take one.
    growing->showGenericEditor();
    // Changes the property that has no row, so that the update has to pass it over.
    fewer.propertyTableRep().parameter(1).setValue(0.25);
    growing->uiUpdated();
    EXPECT_EQ(growing->tableModel()->rowCount(), 1);
    EXPECT_TRUE(fewer.isHealthy());
}

TEST_F(VstFormTest, ALongNameWidensItsColumn)
{
    VstSP& sp = makeEditorPlugin(2);
    // Sent before the form opens, because the widths checked below come from the texts it finds
    // then.
    pluginCommand(sp, 1, 1, "A rather long parameter name!!");
    pluginCommand(sp, 3, 0, "Kilohertz per second");
    VstForm* form = openForm(sp);
    GenericVstEditorTableView* view = form->tableView();
    const QFontMetrics metrics(view->font());
    const int digit = metrics.horizontalAdvance(QLatin1Char('0'));
    // A wide column is its longest text plus two digits and 6 pixels. Commands 1 and 3 went to
    // different parameters, so each column finds its longest text in another row.
    EXPECT_EQ(view->columnWidth(0), metrics.horizontalAdvance("A rather long parameter name!!") + 2 * digit + 6);
    EXPECT_EQ(view->columnWidth(3), metrics.horizontalAdvance("Kilohertz per second") + 2 * digit + 6);
}

TEST_F(VstFormTest, ProgramMenuGroupsProgramsBy128)
{
    struct Case
    {
        int programs;
        int items;
        const char* first;
        const char* last;
        bool ranges;
    };
    // Up to 128 programs are listed directly; from 129 on, the menu has submenus of 128. A last
    // range may hold a single program, as in "Programs 128 to 128".
    const Case cases[] = {
        {1, 1, "0 - Preset 0", "0 - Preset 0", false},
        {128, 128, "0 - Preset 0", "127 - Preset 127", false},
        {129, 2, "Programs 0 to 127", "Programs 128 to 128", true},
        {300, 3, "Programs 0 to 127", "Programs 256 to 299", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.programs);
        VstSP& sp = makeEditorPlugin(1, c.programs);
        VstForm* form = openForm(sp);
        QAction* programs = form->programsAction();
        ASSERT_NE(programs, nullptr);
        EXPECT_EQ(programs->text(), "VST Programs");
        EXPECT_TRUE(programs->isEnabled());
        QMenu* menu = programs->menu();
        ASSERT_NE(menu, nullptr);
        const QStringList texts = actionTexts(menu);
        // Load, save and a separator come first, so programs start at index 3.
        ASSERT_EQ(texts.size(), c.items + 3);
        EXPECT_EQ(texts[0], "Load VST Program Bank (fxb)...");
        EXPECT_EQ(texts[1], "Save VST Program Bank (fxb) As...");
        EXPECT_TRUE(menu->actions()[2]->isSeparator());
        EXPECT_EQ(texts[3], c.first);
        EXPECT_EQ(texts.last(), c.last);
        for (int i = 3; i < texts.size(); ++i) {
            QAction* item = menu->actions()[i];
            EXPECT_TRUE(item->isCheckable());
            EXPECT_EQ(item->menu() != nullptr, c.ranges);
        }
        if (c.ranges) {
            QMenu* lastRange = menu->actions().last()->menu();
            // For 300 programs the last range holds 300 - 128 * 2 = 44 entries.
            EXPECT_EQ(lastRange->actions().size(), c.programs - 128 * (c.items - 1));
            // One arg call fills both places, giving "299 - Preset 299".
            EXPECT_EQ(lastRange->actions().last()->text(), QStringLiteral("%1 - Preset %1").arg(c.programs - 1));
        }
    }
    // The program menu sits on the editor's context menu.
    VstSP& sp = makeEditorPlugin(1, 2);
    VstForm* form = openForm(sp);
    EXPECT_TRUE(form->editorMenu()->actions().contains(form->programsAction()));
}

TEST_F(VstFormTest, WithoutProgramsTheEntryIsDisabledAndHasNoMenu)
{
    // Zero programs: the action is still made but gets no menu, so a caller has to check menu()
    // for null.
    VstSP& sp = makeEditorPlugin(2, 0);
    VstForm* form = openForm(sp);
    ASSERT_NE(form->programsAction(), nullptr);
    EXPECT_FALSE(form->programsAction()->isEnabled());
    EXPECT_EQ(form->programsAction()->menu(), nullptr);
}

TEST_F(VstFormTest, OpeningTheMenuTicksTheCurrentProgramAndItsRange)
{
    VstSP& sp = makeEditorPlugin(1, 200);
    VstForm* form = openForm(sp);
    // Changed after the form was built, so the ticks can be right only if they are set when the
    // menu opens.
    sp.setProgram(130);
    QMenu* menu = form->programsAction()->menu();
    // Emitted by hand, which runs the update without showing the menu.
    emit menu->aboutToShow();
    // Index 4 is the second range, after the three fixed items and "Programs 0 to 127".
    QAction* range = menu->actions()[4];
    EXPECT_EQ(range->text(), "Programs 128 to 199");
    EXPECT_TRUE(range->isChecked());
    EXPECT_FALSE(menu->actions()[3]->isChecked());
    // The range starts at 128, so index 2 is program 130.
    QAction* entry = range->menu()->actions()[2];
    EXPECT_EQ(entry->text(), "130 - Preset 130");
    EXPECT_TRUE(entry->isChecked());

    // Choosing an entry selects its program.
    range->menu()->actions()[5]->trigger();
    EXPECT_EQ(sp.currentProgram(), 133);
    // A text whose number is out of range is ignored.
    range->menu()->actions()[6]->setText("999 - Not There");
    // The entry stands for program 134, yet its text now says 999. That nothing is selected shows
    // that the number is read from the text and checked against the 200 programs.
    range->menu()->actions()[6]->trigger();
    EXPECT_EQ(sp.currentProgram(), 133);
}

// Program names are the plug-in's own text: an ampersand in one is no mark
// of a shortcut letter, and the entry still selects its program.
TEST_F(VstFormTest, ProgramEntriesShowAmpersandsAsWritten)
{
    VstSP& sp = makeEditorPlugin(1, 3);
    pluginCommand(sp, 13, 1, "Rock & Roll");
    pluginCommand(sp, 13, 2, "Drum&&Bass");
    // Has the contraption fetch the names again, so that the menu is built with the ones just set.
    sp.refreshProgramNames();
    VstForm* form = openForm(sp);
    const QList<QAction*> entries = form->programsAction()->menu()->actions().mid(3);
    ASSERT_EQ(entries.size(), 3);
    // What the menu shows: its text with each mark taken out.
    EXPECT_EQ(entries[1]->iconText(), "1 - Rock & Roll");
    EXPECT_EQ(entries[2]->iconText(), "2 - Drum&&Bass");
    entries[2]->trigger();
    EXPECT_EQ(sp.currentProgram(), 2);
}

// Banks saved from the menu, read by Python's struct; a bank Python wrote
// with other names, loaded from the menu, renames the entries.
TEST_F(VstFormTest, BankFilesFromTheMenuRoundTripThroughPython)
{
    VstSP& sp = makeEditorPlugin(2, 3);
    pluginCommand(sp, 13, 1, "Strings");
    sp.refreshProgramNames();
    VstForm* form = openForm(sp);
    QMenu* menu = form->programsAction()->menu();
    ASSERT_EQ(menu->actions()[4]->text(), "1 - Strings");

    // The space in the name makes the path a test of quoting as well.
    const std::string saved = folder_ + "/saved bank.fxb";
    QString askedCaption;
    QString askedFilter;
    QString askedStart;
    // Takes the place of showing the dialog. The form reads the chosen file from the dialog
    // afterwards, so selecting it and returning Accepted acts like a user's answer.
    VstForm::setFileDialogRunner([&](QFileDialog& dialog) {
        askedCaption = dialog.windowTitle();
        askedFilter = dialog.nameFilters().join(";;");
        askedStart = dialog.selectedFiles().value(0);
        EXPECT_TRUE(dialog.testOption(QFileDialog::DontUseNativeDialog));
        EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptSave);
        dialog.selectFile(QString::fromStdString(saved));
        return int(QDialog::Accepted);
    });
    menu->actions()[1]->trigger();
    EXPECT_EQ(askedCaption, "Save VST Program Bank");
    EXPECT_EQ(askedFilter, "VST Program Bank (*.fxb);;All Files (*)");
    EXPECT_TRUE(askedStart.endsWith("/Untitled.fxb")) << askedStart.toStdString();
    ASSERT_TRUE(std::filesystem::exists(saved));

    // Reads the bank without the program's own code, so a mistake shared by its writer and reader
    // would show. Numbers are big-endian. Programs start at byte 156, each with a 56-byte header,
    // whose last 28 bytes are the name, and four bytes for each parameter. With two parameters a
    // program takes 64 bytes, so the three start at 156, 220 and 284. The second half overwrites
    // the names in a copy and leaves the rest as it was.
    const std::string script = R"(
import struct, sys
data = open(sys.argv[1], 'rb').read()
magic, size, kind, version, uid, fxv, count = struct.unpack('>4si4siiii', data[:28])
assert magic == b'CcnK' and kind == b'FxBk' and count == 3, (magic, kind, count)
names = []
offset = 156
for p in range(count):
    pm, psize, pkind, pversion, puid, pfxv, params = struct.unpack('>4si4siiii', data[offset:offset + 28])
    names.append(data[offset + 28:offset + 56].split(b'\0')[0].decode())
    offset += 56 + 4 * params
print(','.join(names))
out = bytearray(data)
offset = 156
for p in range(count):
    params = struct.unpack('>i', out[offset + 24:offset + 28])[0]
    out[offset + 28:offset + 56] = ('Renamed %d' % p).encode().ljust(28, b'\0')
    offset += 56 + 4 * params
open(sys.argv[2], 'wb').write(bytes(out))
)";
    const std::string renamed = folder_ + "/renamed.fxb";
    const std::string scriptPath = folder_ + "/bank_names.py";
    // The temporary stream closes at the end of the statement, so the script is complete on disk
    // before Python starts.
    std::ofstream(scriptPath) << script;
    const std::string output =
        testsupport::runPythonPeer("'" + scriptPath + "' '" + saved + "' '" + renamed + "'");
    EXPECT_EQ(output, "Preset 0,Strings,Preset 2\n");
    ASSERT_TRUE(std::filesystem::exists(renamed));

    VstForm::setFileDialogRunner([&](QFileDialog& dialog) {
        askedCaption = dialog.windowTitle();
        EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptOpen);
        // The folder of the last bank is remembered.
        EXPECT_EQ(dialog.directory().absolutePath().toStdString(), folder_);
        dialog.selectFile(QString::fromStdString(renamed));
        return int(QDialog::Accepted);
    });
    menu->actions()[0]->trigger();
    EXPECT_EQ(askedCaption, "Load VST Program Bank");
    // Read through the same menu pointer as before: loading changes the entries and keeps the menu
    // itself.
    EXPECT_EQ(actionTexts(menu).mid(3),
              QStringList({"0 - Renamed 0", "1 - Renamed 1", "2 - Renamed 2"}));

    // Cancelling does nothing more.
    VstForm::setFileDialogRunner([](QFileDialog&) { return int(QDialog::Rejected); });
    menu->actions()[0]->trigger();
    // The three fixed items and the three programs are still there, with nothing added.
    EXPECT_EQ(actionTexts(menu).size(), 6);
}

// Before any bank folder is remembered, both bank dialogs start in the
// plug-in's own folder, and saving proposes Untitled.fxb inside it.
TEST_F(VstFormTest, WithoutARememberedFolderTheBankDialogsStartInThePluginsFolder)
{
    // The test's fresh settings: nothing remembered from earlier tests.
    DialogDirectories::loadAll();
    VstSP& sp = makeEditorPlugin(2, 3);
    VstForm* form = openForm(sp);
    QMenu* menu = form->programsAction()->menu();
    const QString pluginFolder = QFileInfo(QStringLiteral(VELMORA_TEST_EDITOR_PLUGIN)).absolutePath();
    QString loadFolder;
    QString proposed;
    // Both dialogs are refused, so the first cannot leave a folder behind that the second would
    // start in.
    VstForm::setFileDialogRunner([&](QFileDialog& dialog) {
        if (dialog.acceptMode() == QFileDialog::AcceptSave)
            proposed = dialog.selectedFiles().value(0);
        else
            loadFolder = dialog.directory().absolutePath();
        return int(QDialog::Rejected);
    });
    menu->actions()[0]->trigger();
    menu->actions()[1]->trigger();
    EXPECT_EQ(loadFolder.toStdString(), pluginFolder.toStdString());
    EXPECT_EQ(proposed.toStdString(), (pluginFolder + "/Untitled.fxb").toStdString());
}

TEST_F(VstFormTest, TheBankFileDialogListsAFolderWithoutOpeningItsFiles)
{
    VstSP& sp = makeEditorPlugin(2, 3);
    VstForm* form = openForm(sp);
    QMenu* menu = form->programsAction()->menu();
    const std::string banks = folder_ + "/banks";
    ASSERT_TRUE(std::filesystem::create_directory(banks));
    // Set up before the dialog exists, so that its first look at the folder is already watched.
    testsupport::FolderOpenWatch watch(banks);
    bool listed = false;
    VstForm::setFileDialogRunner([&](QFileDialog& dialog) {
        dialog.setDirectory(QString::fromStdString(banks));
        // With all files shown, the listing cannot come out right merely because a name filter hid
        // an entry.
        dialog.selectNameFilter(QStringLiteral("All Files (*)"));
        // Shown without exec, so control stays here while the helper waits for the listing.
        dialog.show();
        listed = testsupport::waitForTypedListing(dialog, banks);
        return int(QDialog::Rejected);
    });
    menu->actions()[0]->trigger();
    EXPECT_TRUE(listed);
    // Compared with an empty list instead of testing for emptiness, so that a failure prints the
    // names.
    EXPECT_EQ(watch.filesTouched(), std::vector<std::string>());
}

TEST_F(VstFormTest, BankFailuresAreShownInACriticalBox)
{
    VstSP& sp = makeEditorPlugin(2, 3);
    vsptest::TestPluginBuilder bankPlugin{"Plugins.TestBank", VELMORA_TEST_BANK_PLUGIN};
    VstSP& other = makePlugin(bankPlugin);
    const std::string othersBank = folder_ + "/other.fxb";
    // A well-formed bank from a different plug-in, so that loading it fails on the owner and not
    // on the format.
    ASSERT_EQ(other.saveBank(othersBank).outcome, VstBankOutcome::done);
    const std::string garbage = folder_ + "/garbage.fxb";
    std::ofstream(garbage) << "not a bank at all";

    std::vector<VLMessageBox::Request> boxes;
    // Answers message boxes for as long as this object lives and keeps a copy of each request.
    VLMessageBox::ScopedAnswerer answerer([&](const VLMessageBox::Request& request) {
        boxes.push_back(request);
        return QMessageBox::Ok;
    });
    VstForm* form = openForm(sp);
    QMenu* menu = form->programsAction()->menu();
    struct Case
    {
        // Doubles as the index of the item in the menu, where load comes first and save second.
        int action; // 0 load, 1 save
        std::string file;
        const char* reason;
    };
    const Case cases[] = {
        {0, garbage, "is not a VST program bank"},
        {0, othersBank, "belongs to another plugin"},
        {0, folder_ + "/missing.fxb", "Could not load"},
        {1, folder_ + "/no such folder/x.fxb", "Could not save"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Emptied for each case, so the count below belongs to this one alone.
        boxes.clear();
        VstForm::setFileDialogRunner([&](QFileDialog& dialog) {
            dialog.selectFile(QString::fromStdString(c.file));
            return int(QDialog::Accepted);
        });
        menu->actions()[c.action]->trigger();
        // Exactly one box: a failure must be neither silent nor reported twice.
        ASSERT_EQ(boxes.size(), 1U);
        EXPECT_EQ(boxes[0].icon, VLMessageBox::Critical);
        EXPECT_TRUE(boxes[0].title.isEmpty() || boxes[0].title == "Velmora");
        EXPECT_TRUE(boxes[0].text.contains(QString::fromLatin1(c.reason))) << boxes[0].text.toStdString();
        EXPECT_TRUE(boxes[0].text.contains(QString::fromStdString(c.file))) << boxes[0].text.toStdString();
    }
    // A good save says nothing.
    boxes.clear();
    VstForm::setFileDialogRunner([&](QFileDialog& dialog) {
        dialog.selectFile(QString::fromStdString(folder_ + "/good.fxb"));
        return int(QDialog::Accepted);
    });
    menu->actions()[1]->trigger();
    EXPECT_TRUE(boxes.empty());
}

// The event loop goes on while a bank file is asked for, and a document
// switch may run in it (MIDI program changes reach the switcher through the
// fast update): the document's reset destroys the plug-in's view, and the
// frame, closing, deletes the form with the dialog it holds as a child
// before the dialog returns. Nothing is destroyed twice and the form is not
// touched afterwards.
TEST_F(VstFormTest, AnEditorClosedByTheDocumentsResetWhileABankFileIsAskedForIsLeftAlone)
{
    // The pane builds the editor itself here, so the builders have to be in place before it opens
    // one.
    installVstEditorBuilders();
    std::vector<VLMessageBox::Request> boxes;
    VLMessageBox::ScopedAnswerer answerer([&](const VLMessageBox::Request& request) {
        boxes.push_back(request);
        return QMessageBox::Ok;
    });
    auto pane = std::make_unique<VLContraptionEditorsPane>();
    pane->resize(900, 700);
    pane->show();
    bool registered = false;
    const struct
    {
        const char* name;
        int action;
    } cases[] = {{"load", 0}, {"save", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VstSP& sp = makeEditorPlugin(2, 3);
        // The type name is known only once an instance exists, so registering waits for the first
        // round; the exchange keeps the second from doing it again.
        if (!std::exchange(registered, true))
            registerVstEditorBuilder(sp.typeName());
        pane->openContraptionEditor(viewOf(sp), true);
        // A QPointer turns null when its object is destroyed, which lets the test ask about the
        // form without touching it.
        const QPointer<VLContraptionEditorFrame> frame(pane->findContraptionEditorFrame(viewOf(sp)));
        ASSERT_FALSE(frame.isNull());
        auto* form = frame->findChild<VstForm*>();
        ASSERT_NE(form, nullptr);
        const QPointer<VstForm> watched(form);
        int asked = 0;
        bool formGoneBeforeTheDialogReturned = false;
        VstForm::setFileDialogRunner([&](QFileDialog& dialog) {
            ++asked;
            // Does not run yet: the timer fires inside the event loop of exec below, so the
            // document is cleared while the dialog is open.
            QTimer::singleShot(0, qApp, [this] { document_->clear(); });
            // Should the dialog outlive the editor, it would otherwise hold
            // the test for good.
            const QPointer<QFileDialog> running(&dialog);
            QTimer::singleShot(3000, qApp, [running] {
                if (running)
                    running->reject();
            });
            // A real modal run, unlike in the other tests, since the nested event loop is what
            // this one is about.
            const int answer = dialog.exec();
            // Noted before returning, while control has not yet gone back to the form's own code.
            formGoneBeforeTheDialogReturned = watched.isNull();
            return answer;
        });
        // The form is gone when this returns, so from here on the test uses neither form nor its
        // menu.
        form->programsAction()->menu()->actions()[c.action]->trigger();
        VstForm::setFileDialogRunner({});
        EXPECT_EQ(asked, 1);
        EXPECT_TRUE(formGoneBeforeTheDialogReturned);
        // A dialog that ended because its editor closed counts as cancelled, not as a failure to
        // report.
        EXPECT_TRUE(boxes.empty());
    }
    pane.reset();
    // Carries out pending deleteLater calls now, while the builders are still registered.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    unregisterVstEditorBuilders();
    setVstEditorBuilderHook(nullptr);
}

TEST_F(VstFormTest, ACrashInAParameterQueryShowsTheBannerAndDisablesTheMenu)
{
    VstSP& sp = makeEditorPlugin(3, 2, effFlagsHasEditor);
    viewOf(sp)->setUseVstDefaultEditor(true);
    VstForm* form = openForm(sp);
    ASSERT_FALSE(form->isCrashBannerShown());
    ASSERT_NE(form->genericEditorAction(), nullptr);
    EXPECT_TRUE(form->genericEditorAction()->isChecked());

    // Armed after the form is open, since building the table asks for the same texts and would
    // crash too early.
    setFault(sp.effect(), TestPluginFault::nullWrite, effGetParamDisplay);
    // Gives the update a changed value, so that it asks the plug-in for a text and meets the
    // fault.
    sp.propertyTableRep().parameter(1).setValue(0.125);
    form->uiUpdated();
    ASSERT_FALSE(sp.isHealthy());
    // The first update ran into the crash; this one finds the plug-in unhealthy and puts up the
    // banner.
    form->uiUpdated();
    QApplication::processEvents();
    ASSERT_TRUE(form->isCrashBannerShown());
    ASSERT_NE(form->crashLabel(), nullptr);
    EXPECT_EQ(form->crashLabel()->text(), "VST plugin crashed.");
    EXPECT_TRUE(form->crashLabel()->isVisible());
    EXPECT_EQ(form->crashInfoButton()->text(), "More Info...");
    EXPECT_FALSE(form->tableView()->isVisible());
    EXPECT_FALSE(form->programsAction()->isEnabled());
    EXPECT_FALSE(form->genericEditorAction()->isEnabled());
    EXPECT_FALSE(form->customEditorAction()->isEnabled());

    QTest::mouseClick(form->crashInfoButton(), Qt::LeftButton);
    ASSERT_EQ(crashDialogs_.size(), 1U);
    EXPECT_TRUE(crashDialogs_[0].startsWith("The VST plugin")) << crashDialogs_[0].toStdString();
}

TEST_F(VstFormTest, APluginWithoutAnEditorCrashingStillShowsTheBanner)
{
    VstSP& sp = makeEditorPlugin(2, 1);
    VstForm* form = openForm(sp);
    setFault(sp.effect(), TestPluginFault::nullWrite, effGetParamName);
    // Asks for the names again, which sets off the fault. The banner is left to the uiUpdated call
    // that follows.
    form->refreshAllParameters();
    ASSERT_FALSE(sp.isHealthy());
    form->uiUpdated();
    EXPECT_TRUE(form->isCrashBannerShown());
    EXPECT_FALSE(form->programsAction()->isEnabled());
}

TEST_F(VstFormTest, OffscreenAPluginWithAnEditorShowsTheTableAndCannotSwitch)
{
    VstSP& sp = makeEditorPlugin(2, 1, effFlagsHasEditor);
    VstForm* form = openForm(sp);
    EXPECT_FALSE(VstForm::canEmbedCustomEditors());
    EXPECT_FALSE(form->isCustomEditorMode());
    // The plug-in's editor flag brings both actions into being; that nothing can be embedded here
    // merely disables the second.
    ASSERT_NE(form->customEditorAction(), nullptr);
    EXPECT_EQ(form->genericEditorAction()->text(), "Generic Editor");
    EXPECT_EQ(form->customEditorAction()->text(), "Custom Editor");
    EXPECT_FALSE(form->customEditorAction()->isEnabled());
    // Called directly, because a disabled action would not get this far. The form has to refuse by
    // itself.
    form->switchToEmbeddedCustomEditor();
    EXPECT_FALSE(form->isCustomEditorMode());
    EXPECT_EQ(form->customEditorParentWidget(), nullptr);
    EXPECT_TRUE(form->tableView()->isVisible());
    // Without the editor builders' hook installed the plug-in's size
    // request reaches no form and is refused, open form or not (with the
    // hook, see the next test).
    EXPECT_EQ(pluginCommand(sp, 7, (640 << 16) | 480), 0);
}

TEST_F(VstFormTest, TheScanRegistersTheFormAsEveryPluginsEditor)
{
    installVstEditorBuilders();
    registerVstEditorBuilder("TestEditor");
    VstSP& sp = makeEditorPlugin(2);
    // The hook is installed, but no form is open to take the request, so it is still refused.
    EXPECT_EQ(pluginCommand(sp, 7, (640 << 16) | 480), 0);
    QWidget frame;
    // Goes through the factory by name, with a plain widget as the parent instead of a frame.
    VLContraptionEditorContentWidget* built =
        Factory<VLContraptionEditorContentWidget>::builderNamed("TestEditor")->constructor->create(&frame, viewOf(sp));
    auto* form = dynamic_cast<VstForm*>(built);
    ASSERT_NE(form, nullptr);
    // With a form open, the request is taken (in generic mode it changes
    // nothing).
    EXPECT_EQ(pluginCommand(sp, 7, (640 << 16) | 480), 1);
    // Deleted before its parent, which then no longer counts it as a child. The next request shows
    // that a closed form is not asked again.
    delete form;
    EXPECT_EQ(pluginCommand(sp, 7, (640 << 16) | 480), 0);
    unregisterVstEditorBuilders();
    EXPECT_THROW(Factory<VLContraptionEditorContentWidget>::builderNamed("TestEditor"),
                 Factory<VLContraptionEditorContentWidget>::BuilderNotFoundException);
    setVstEditorBuilderHook(nullptr);
}

TEST_F(VstFormTest, GalleryPictures)
{
    const QString folder = QStringLiteral(VELMORA_GALLERY_DIR "/vst-editor");
    ASSERT_TRUE(QDir().mkpath(folder));
    // More parameters than the eight rows shown and enough programs for three ranges, so the
    // pictures have a table that scrolls and a menu with submenus.
    VstSP& sp = makeEditorPlugin(12, 300);
    pluginCommand(sp, 3, 0, "dB");
    pluginCommand(sp, 2, 0, "-6.0");
    VstSP& crashed = makeEditorPlugin(3, 1);
    for (int scheme : {AppearanceSettings::DARK_COLOUR_SCHEME, AppearanceSettings::LIGHT_COLOUR_SCHEME}) {
        useColourScheme(scheme);
        const QString suffix = QStringLiteral("-%1.png").arg(QString::fromLatin1(schemeName(scheme)));
        VstForm* form = openForm(sp);
        EXPECT_TRUE(form->grab().toImage().save(folder + "/table" + suffix));
        QMenu* menu = form->programsAction()->menu();
        emit menu->aboutToShow();
        // popup returns at once, where exec would wait for a choice.
        menu->popup(QPoint(0, 0));
        QApplication::processEvents();
        EXPECT_TRUE(menu->grab().toImage().save(folder + "/program-menu" + suffix));
        menu->hide();
        // Closes the form, so that the next round builds one under the other scheme.
        forms_.clear();
    }
    // Opened once for both schemes: the plug-in crashes a single time, and the form is then
    // redrawn in each.
    VstForm* form = openForm(crashed);
    setFault(crashed.effect(), TestPluginFault::nullWrite, effGetParamDisplay);
    form->refreshAllParameters();
    for (int scheme : {AppearanceSettings::DARK_COLOUR_SCHEME, AppearanceSettings::LIGHT_COLOUR_SCHEME}) {
        useColourScheme(scheme);
        const QString suffix = QStringLiteral("-%1.png").arg(QString::fromLatin1(schemeName(scheme)));
        // Brings up the banner in the first round, as the refresh above only caused the crash.
        form->uiUpdated();
        ASSERT_TRUE(form->isCrashBannerShown());
        QApplication::processEvents();
        EXPECT_TRUE(form->grab().toImage().save(folder + "/crash-banner" + suffix));
    }
}

} // namespace
