// The main window's menus, tool bars, meters and status bar over the real
// application, offscreen: their contents in order, the meters named after
// the patch's endpoints, the tempo edit, the View commands and the volume
// control through a stand-in program on PATH.
#include "MainWindowFixture.h"

#include "Portable/Application/GuiThreadTransportState.h"
#include "Portable/Application/VLPatch.h"
#include "Portable/Foundation/Factory.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Qt/MainWindow/MainWindowActions.h"
#include "Qt/Widgets/VLLevelMeter.h"
#include "Qt/Widgets/VLNumberEdit.h"
#include "Support/AppearanceSchemes.h"
#include "Support/ShownToolTip.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtGui/QAction>
#include <QtTest/QTest>
#include <QtWidgets/QDockWidget>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QWidgetAction>

#include <filesystem>
#include <fstream>

namespace {

// One entry per menu action: its text without mnemonics, "|" for a
// separator, "text >" for a submenu.
QStringList describe(const QList<QAction*>& actions)
{
    QStringList out;
    for (QAction* action : actions) {
        // Separators are told apart first, since they would otherwise come out as ordinary
        // entries. Ampersands are removed from a copy, so the action keeps its mnemonic: "Save
        // &As..." is listed as "Save As...".
        if (action->isSeparator())
            out << QStringLiteral("|");
        else if (action->menu() != nullptr)
            out << QString(action->text()).remove(QLatin1Char('&')) + QStringLiteral(" >");
        else
            out << QString(action->text()).remove(QLatin1Char('&'));
    }
    return out;
}

// Cuts a table string at comma plus space, so "New, |, Exit" gives three entries. An entry's own
// text must therefore not contain that pair.
QStringList words(const char* text)
{
    return QString::fromUtf8(text).split(QStringLiteral(", "));
}

class MainWindowChromeTest : public MainWindowFixture
{
};

TEST_F(MainWindowChromeTest, MenusHoldTheirCommandsInOrder)
{
    startApplication();
    VLMainWindow& window = makeWindow();
    struct Menu
    {
        const char* title;
        const char* entries;
    };
    // These are the texts in a newly opened window. Undo and Redo read "Can't Undo" and "Can't
    // Redo" because there is nothing to undo or redo yet, although the actions are created with
    // the plain words.
    const Menu menus[] = {
        {"&File", "New, Open..., Reopen >, Revert, |, Save, Save As..., Save a Copy..., "
                  "Save a Copy with Sound Files..., |, Export to Sound File..., |, Exit"},
        {"&Edit", "Can't Undo, Can't Redo, |, Cut, Copy, Paste, |, Clear, Select All, |, Insert Time, Delete Time, |, "
                  "Automation Snap Resolution >, |, Settings..."},
        {"&View", "Toolbars >, Status Bar, |, Patcher, Properties, Automation, |, Metasurface, Parameter Control, "
                  "Notes, |, Document Switcher, |, Show Contraption Input/Output Info, "
                  "Show Contraption Input/Output Activity Indicators, |, Scroll Automation with Playback, "
                  "Show Automation Grid, |, Volume Control..."},
        {"&Control", "Enable Audio, Enable MIDI, |, Play From Start, Play, Toggle Playback, Stop, "
                     "Enable Automation Recording, Go to Start, Go to End, Enable Automation Loop, |, "
                     "Chase MIDI Sync, Generate MIDI Sync, |, Chase Network Sync, Generate Network Sync"},
        {"&Help", "Velmora Help, What's New in This Version, |, Check for Updates, Velmora Web Site, |, "
                  "About Velmora"},
    };
    const QList<QAction*> bar = window.menuBar()->actions();
    // Fatal, because the loop indexes the menu bar by the table's positions.
    ASSERT_EQ(bar.size(), static_cast<qsizetype>(std::size(menus)));
    for (std::size_t i = 0; i < std::size(menus); ++i) {
        SCOPED_TRACE(menus[i].title);
        EXPECT_EQ(bar[i]->text(), QString::fromUtf8(menus[i].title));
        ASSERT_NE(bar[i]->menu(), nullptr);
        // The texts of the table in the actions object carry their own
        // wording; only the "..." and mnemonics are normalised here.
        QStringList got = describe(bar[i]->menu()->actions());
        QStringList want = words(menus[i].entries);
        // Walks over pointers so that both lists are changed in place. Dots are dropped on both
        // sides, so this test does not notice whether an entry has them.
        for (QStringList* list : {&got, &want})
            for (QString& entry : *list)
                entry.remove(QStringLiteral("..."));
        EXPECT_EQ(got, want) << got.join(QStringLiteral(", ")).toStdString();
    }
    MainWindowActions& a = window.actions();
    QMenu* view = bar[2]->menu();
    // Toolbars is the first entry of View. Comparing the action pointers instead of texts shows
    // that the submenu holds the same objects the rest of the window uses, so their checks cannot
    // drift apart.
    EXPECT_EQ(view->actions().first()->menu()->actions(),
              (QList<QAction*>{a.viewStandardToolBar, a.viewTransportToolBar, a.viewViewsToolBar,
                               a.viewInputMetersToolBar, a.viewOutputMetersToolBar}));
    EXPECT_EQ(window.snapResolutionMenu()->title(), QStringLiteral("Automation Snap Resolution"));
    // Reopen has its eight entries, none shown while the list is empty.
    ASSERT_NE(a.fileReopen->menu(), nullptr);
    // The entries exist from the start and are merely hidden, so the size is 8 even with no recent
    // file.
    EXPECT_EQ(a.fileReopen->menu()->actions().size(), 8);
}

TEST_F(MainWindowChromeTest, ToolBarsHoldTheirCommandsStayTopOrBottomAndFollowTheirViewActions)
{
    startApplication();
    VLMainWindow& window = makeWindow();
    MainWindowActions& a = window.actions();
    // Pairs a tool bar with the View action that shows and hides it. Null entries mean that the
    // contents are not compared, as for the two meter bars, which have a test of their own.
    struct Bar
    {
        const char* title;
        const char* objectName;
        const char* entries;
        QAction* view;
    };
    // In the entries a name in square brackets is a label's object name, "[]" is a label without
    // one, and tempoEdit is the object name of a widget that is not a label. The other words are
    // action texts.
    const Bar bars[] = {
        {"Standard", "standardToolBar", "New, Open, Save, |, Cut, Copy, Paste, |, Can't Undo, Can't Redo", a.viewStandardToolBar},
        {"Transport", "transportToolBar",
         "Play From Start, Play, Stop, |, Enable Automation Recording, |, Go to Start, Go to End, |, "
         "Enable Automation Loop, |, [positionLabel], |, [], tempoEdit, |, Enable Audio, Enable MIDI",
         a.viewTransportToolBar},
        {"Views", "viewsToolBar",
         "Patcher, Properties, Automation, |, Metasurface, Parameter Control, Notes, |, Document Switcher, |, "
         "Velmora Help",
         a.viewViewsToolBar},
        {"Input Meters", "inputMetersToolBar", nullptr, a.viewInputMetersToolBar},
        {"Output Meters", "outputMetersToolBar", nullptr, a.viewOutputMetersToolBar},
    };
    ASSERT_EQ(window.toolBars().size(), 5);
    for (std::size_t i = 0; i < std::size(bars); ++i) {
        // The window's list must have the same order as the table, since the position is the only
        // link between the two.
        QToolBar* bar = window.toolBars()[static_cast<qsizetype>(i)];
        SCOPED_TRACE(bars[i].title);
        EXPECT_EQ(bar->windowTitle(), QString::fromUtf8(bars[i].title));
        EXPECT_EQ(bar->objectName(), QString::fromUtf8(bars[i].objectName));
        EXPECT_FALSE(bar->isFloatable());
        EXPECT_EQ(bar->allowedAreas(), Qt::TopToolBarArea | Qt::BottomToolBarArea);
        EXPECT_EQ(bar->iconSize(), QSize(16, 16));
        if (bars[i].entries != nullptr) {
            QStringList got;
            for (QAction* action : bar->actions()) {
                // Widgets placed in a tool bar appear among its actions but have no useful text.
                // Such entries are therefore described through the widget's object name, and only
                // real commands through their text.
                if (action->isSeparator())
                    got << QStringLiteral("|");
                else if (qobject_cast<QWidgetAction*>(action) != nullptr || action->text().isEmpty())
                    got << (qobject_cast<QLabel*>(bar->widgetForAction(action)) != nullptr
                                ? QStringLiteral("[%1]").arg(bar->widgetForAction(action)->objectName())
                                : bar->widgetForAction(action)->objectName());
                else
                    got << QString(action->text()).remove(QLatin1Char('&')).remove(QStringLiteral("..."));
            }
            EXPECT_EQ(got, words(bars[i].entries)) << got.join(QStringLiteral(", ")).toStdString();
        }
        // Each way round: the View action hides the bar, the bar's own
        // toggle unchecks the View action.
        EXPECT_TRUE(bars[i].view->isChecked());
        // The steps run from shown to hidden by the View action, to shown and back to hidden by
        // the bar's own toggle, and to shown again at the end. Both directions of the link are
        // used, and the bar is left as it was found.
        bars[i].view->setChecked(false);
        EXPECT_TRUE(bar->isHidden());
        bar->toggleViewAction()->trigger();
        EXPECT_FALSE(bar->isHidden());
        EXPECT_TRUE(bars[i].view->isChecked());
        bar->toggleViewAction()->trigger();
        EXPECT_FALSE(bars[i].view->isChecked());
        bars[i].view->setChecked(true);
    }
    // Position 1 is the transport bar, as in the table above.
    EXPECT_EQ(window.toolBars()[1]->contextMenuPolicy(), Qt::PreventContextMenu);
    // A tool bar cannot be put at the side.
    window.addToolBar(Qt::LeftToolBarArea, window.toolBars()[3]);
    EXPECT_FALSE(window.toolBars()[3]->isAreaAllowed(Qt::LeftToolBarArea));
}

TEST_F(MainWindowChromeTest, MetersAreNamedForTheirChannelsAndOnlyTheSoundMetersShowAtFirst)
{
    startApplication();
    VLMainWindow& window = makeWindow();
    for (int i = 0; i < VLMainWindow::meterCount; ++i) {
        SCOPED_TRACE(i);
        // Channel 0 has the Sound name and the others carry their own number: 0 gives SoundIn, 1
        // gives AuxIn1.
        const QString in = i == 0 ? QStringLiteral("SoundIn") : QStringLiteral("AuxIn%1").arg(i);
        const QString out = i == 0 ? QStringLiteral("SoundOut") : QStringLiteral("AuxOut%1").arg(i);
        // Both sides go through the same checks, with the expected name as the only difference
        // between them.
        for (auto [meter, action, name] : {std::tuple{window.inputMeter(i), window.inputMeterAction(i), in},
                                           std::tuple{window.outputMeter(i), window.outputMeterAction(i), out}}) {
            EXPECT_EQ(meter->text(), name);
            EXPECT_EQ(meter->toolTip(), name);
            EXPECT_EQ(meter->orientation(), Qt::Horizontal);
            EXPECT_EQ(meter->minimumSize(), QSize(128, 22));
            // Visibility is read from the action, because a widget inside a tool bar is shown and
            // hidden through its action.
            EXPECT_EQ(action->isVisible(), i == 0);
        }
    }
    // The far end of the range: the number is the channel index itself, neither shifted nor
    // padded.
    EXPECT_EQ(window.inputMeter(127)->text(), QStringLiteral("AuxIn127"));
}

// A contraption's name shows on its meter while it is in the patch; its
// default name gives the plain meter back.
TEST_F(MainWindowChromeTest, MetersFollowTheNamesOfTheirEndpointContraptions)
{
    startApplication();
    VLMainWindow& window = makeWindow();
    VLPatch& patch = VLDocument::singleton()->patch();
    // The factory turns the type name into the index that createContraption expects.
    SignalProcessor* guitar = patch.createContraption(Factory<SignalProcessor>::indexOf("AuxIn3"));
    ASSERT_NE(guitar, nullptr);
    SignalProcessor* mains = patch.createContraption(Factory<SignalProcessor>::indexOf("SoundOut"));
    ASSERT_NE(mains, nullptr);
    // The pointer is taken once and used to the end, through renaming, destruction and replacement
    // of the contraption. The meter belongs to the channel and outlasts whatever it is named
    // after.
    VLLevelMeter* meter = window.inputMeter(3);
    EXPECT_EQ(meter->text(), QStringLiteral("AuxIn3"));

    // The steps run in order on one contraption. The second returns to the default name, which
    // must drop the channel in parentheses from the tool tip. The last leaves a custom name, so
    // that the destruction afterwards has something to reset.
    struct Step
    {
        const char* name;
        const char* text;
        const char* toolTip;
    };
    // A name that looks like markup shows in the tool tip as it is.
    for (const Step& step : {Step{"Guitar", "Guitar", "Guitar (AuxIn3)"}, Step{"AuxIn3", "AuxIn3", "AuxIn3"},
                             Step{"<b>Bass</b>", "<b>Bass</b>", "<b>Bass</b> (AuxIn3)"},
                             Step{"Bass", "Bass", "Bass (AuxIn3)"}}) {
        SCOPED_TRACE(step.name);
        guitar->setName(step.name);
        EXPECT_EQ(meter->text(), QString::fromUtf8(step.text));
        // Compares the text a user would see rather than the raw string, since a name like
        // "<b>Bass</b>" has to be stored in another form to appear literally.
        EXPECT_EQ(shownToolTipText(meter->toolTip()), QString::fromUtf8(step.toolTip));
    }
    mains->setName("Mains");
    EXPECT_EQ(window.outputMeter(0)->text(), QStringLiteral("Mains"));
    EXPECT_EQ(window.outputMeter(0)->toolTip(), QStringLiteral("Mains (SoundOut)"));
    EXPECT_EQ(window.inputMeter(0)->text(), QStringLiteral("SoundIn")) << "the other side is untouched";

    patch.destroyContraption(guitar);
    EXPECT_EQ(meter->text(), QStringLiteral("AuxIn3"));
    EXPECT_EQ(meter->toolTip(), QStringLiteral("AuxIn3"));
    // A new contraption on the same channel is followed again.
    SignalProcessor* again = patch.createContraption(Factory<SignalProcessor>::indexOf("AuxIn3"));
    ASSERT_NE(again, nullptr);
    again->setName("Keys");
    EXPECT_EQ(meter->text(), QStringLiteral("Keys"));
}

TEST_F(MainWindowChromeTest, TheTempoEditSetsTheTransportTempoAndMarksTheDocumentModified)
{
    startApplication();
    VLMainWindow& window = makeWindow();
    // Starts from a clean flag, so the modified state at the end can only come from the step in
    // the tempo edit.
    VLDocument::singleton()->clearModified();
    VLNumberEdit* tempo = window.tempoEdit();
    EXPECT_EQ(tempo->value(), 120.0);
    EXPECT_EQ(tempo->minimum(), 1.0);
    EXPECT_EQ(tempo->maximum(), 500.0);
    EXPECT_EQ(tempo->toolTip(), QStringLiteral("Tempo"));

    // Three steps of one from the initial 120 give 123. This goes through the edit as a user's
    // change would, unlike setting the tempo on the transport.
    tempo->stepBy(3, false);
    EXPECT_EQ(VLDocument::singleton()->patch().transportState().tempo(), 123.0);
    EXPECT_TRUE(VLDocument::singleton()->isModified());
}

// The transport's own changes reach the tool bar: the position as bars and
// beats, the tempo without marking the document, Play and the loop checked.
TEST_F(MainWindowChromeTest, TheTransportWidgetsFollowTheTransport)
{
    startApplication();
    VLMainWindow& window = makeWindow();
    // Cleared here so that the check after setTempo can show that a change made by the transport
    // leaves the flag alone.
    VLDocument::singleton()->clearModified();
    GuiThreadTransportState& transport = VLDocument::singleton()->patch().transportState();
    auto* position = window.findChild<QLabel*>(QStringLiteral("positionLabel"));
    ASSERT_NE(position, nullptr);

    // 24 MIDI clocks to a quarter note, four quarters to a bar.
    struct Case
    {
        double clocks;
        const char* shown;
    };
    // A bar has 4 x 24 = 96 clocks, and bars and beats count from 1. At 144 clocks six quarters
    // have passed, one bar and two beats, so bar 2 beat 3 is shown. At 95 only three whole
    // quarters have passed, so it is still bar 1 beat 4: beats are cut off, not rounded.
    for (const Case& c : {Case{0.0, "1\u00b71"}, Case{96.0 + 48.0, "2\u00b73"}, Case{95.0, "1\u00b74"}}) {
        transport.setPlaybackTime(c.clocks);
        // Read straight after the change with no events processed, so the label must be updated
        // within the call itself.
        EXPECT_EQ(position->text(), QString::fromUtf8(c.shown)) << c.clocks;
    }

    transport.setTempo(87.5);
    // The new tempo must show in the edit without coming back as if the user had entered it, which
    // would mark the document as modified.
    EXPECT_EQ(window.tempoEdit()->value(), 87.5);
    EXPECT_FALSE(VLDocument::singleton()->isModified());

    transport.setAutomationLoopEnabled(true);
    EXPECT_TRUE(window.actions().controlEnableAutomationLoop->isChecked());
    transport.setAutomationLoopEnabled(false);
    EXPECT_FALSE(window.actions().controlEnableAutomationLoop->isChecked());
}

TEST_F(MainWindowChromeTest, HidingPropertiesBesideOnlyTheAutomationDockRemembersItsHeight)
{
    // Set before the window is made, which needs it to build its central pane. A plain widget is
    // enough, as only visibility and size are measured.
    mainWindowParts::setEditorsPaneCreator([] { return new QWidget(); });
    startApplication();
    VLMainWindow& window = makeWindow();
    MainWindowActions& a = window.actions();
    window.showNormal();
    // A known size, large enough to leave the pane a height worth remembering.
    window.resize(1000, 800);
    // With the patcher hidden, the automation dock is the only neighbour left, and it takes height
    // from the pane rather than width.
    a.viewPatcher->setChecked(false);
    // The new layout is applied while events are processed; the height measured below would
    // otherwise be that of the old arrangement.
    QCoreApplication::processEvents();
    QWidget* pane = window.centralWidget();
    ASSERT_TRUE(pane->isVisible());
    const int height = pane->height();
    ASSERT_GT(height, 0);

    a.viewProperties->setChecked(false);
    EXPECT_FALSE(pane->isVisible());
    // The height is stored at the moment of hiding, before the space goes to the dock.
    EXPECT_EQ(window.propertiesPaneHeight(), height);
    EXPECT_EQ(window.propertiesPaneWidth(), 0) << "no dock beside it";

    a.viewProperties->setChecked(true);
    QCoreApplication::processEvents();
    EXPECT_TRUE(pane->isVisible());
    EXPECT_EQ(pane->height(), height);
    // Whatever brings the height back must not leave a minimum size behind, or the user could no
    // longer make the pane smaller.
    EXPECT_EQ(pane->minimumSize(), QSize(0, 0));
}

// The docks hidden by a minimised window keep their View actions checked;
// hidden by the user, they uncheck them.
TEST_F(MainWindowChromeTest, MinimisingKeepsThePatcherAndAutomationChecks)
{
    // Both creators are set before the window exists, so that the two docks have contents to show
    // and hide.
    mainWindowParts::setPatcherPanelCreator([](QAction*, QAction*) { return new QWidget(); });
    mainWindowParts::setAutomationPanelCreator([](const AutomationMenuActions&) { return new QWidget(); });
    startApplication();
    VLMainWindow& window = makeWindow();
    MainWindowActions& a = window.actions();
    struct Case
    {
        bool minimised;
        bool checkedAfterwards;
    };
    // Both cases use the same window. Each turn first restores it and checks both actions, so the
    // second does not inherit the minimised state of the first.
    for (const Case& c : {Case{true, true}, Case{false, false}}) {
        SCOPED_TRACE(c.minimised);
        window.showNormal();
        a.viewPatcher->setChecked(true);
        a.viewAutomation->setChecked(true);
        QCoreApplication::processEvents();
        if (c.minimised)
            window.setWindowState(Qt::WindowMinimized);
        // The same two triggers run in both cases, so the window's state alone decides whether the
        // View actions keep their checks.
        window.patcherDock()->toggleViewAction()->trigger();
        window.automationDock()->toggleViewAction()->trigger();
        EXPECT_EQ(a.viewPatcher->isChecked(), c.checkedAfterwards);
        EXPECT_EQ(a.viewAutomation->isChecked(), c.checkedAfterwards);
    }
}

TEST_F(MainWindowChromeTest, TheStatusBarHoldsItsLabelsInOrderAndTheStatusBarActionHidesIt)
{
    startApplication();
    VLMainWindow& window = makeWindow();
    window.showNormal();
    // Wide enough for the labels to stand side by side, as the check of their order compares x
    // positions.
    window.resize(1600, 600);
    QCoreApplication::processEvents();
    // Listed from left to right as expected on screen. The progress bar has no accessor used here
    // and is found by its object name.
    const QWidget* order[] = {window.cpuLabel(), window.memoryLabel(), window.diskLabel(),
                              window.statusBar()->findChild<QWidget*>(QStringLiteral("loadProgressBar")),
                              window.spareStatusLabel()};
    for (std::size_t i = 0; i < std::size(order); ++i) {
        ASSERT_NE(order[i], nullptr) << i;
        EXPECT_EQ(order[i]->parentWidget(), window.statusBar()) << i;
        if (i > 0) {
            // Strictly increasing positions prove the order; two widgets at the same place would
            // fail. The first one has no neighbour to its left.
            EXPECT_LT(order[i - 1]->x(), order[i]->x()) << i;
        }
    }
    const QFontMetrics metrics = window.cpuLabel()->fontMetrics();
    // The width comes from the longest expected text in the label's own font plus 10 pixels, so
    // the check holds for other fonts too. With equal minimum and maximum the labels beside it do
    // not move when the figure changes.
    EXPECT_EQ(window.cpuLabel()->minimumWidth(), metrics.horizontalAdvance(QStringLiteral("CPU load: 999.99")) + 10);
    EXPECT_EQ(window.cpuLabel()->maximumWidth(), window.cpuLabel()->minimumWidth());
    // Index 3 is the progress bar.
    EXPECT_EQ(order[3]->width(), 110);

    window.actions().viewStatusBar->setChecked(false);
    EXPECT_TRUE(window.statusBar()->isHidden());
    window.actions().viewStatusBar->setChecked(true);
    EXPECT_FALSE(window.statusBar()->isHidden());
}

// The volume control is whatever the system's mixer program on PATH is; a
// stand-in records that it ran.
TEST_F(MainWindowChromeTest, TheVolumeControlIsOfferedWhenItsProgramIsOnThePath)
{
    startApplication();
    VLMainWindow& window = makeWindow();
    QAction* volume = window.actions().viewVolumeControl;
    QMenu* view = window.menuBar()->actions()[2]->menu();
    // The environment belongs to the whole process, so the old value is kept and put back for the
    // tests that follow.
    const QByteArray savedPath = qgetenv("PATH");
    const std::string bin = folder_ + "/bin";
    const std::string ran = folder_ + "/ran";
    std::filesystem::create_directories(bin);

    // PATH now names only an empty folder, so a mixer installed on the machine cannot be found and
    // the command must be disabled.
    qputenv("PATH", QByteArray::fromStdString(bin));
    // The window looks for the program when the View menu is about to open. Emitting the signal
    // runs that search without showing a menu.
    emit view->aboutToShow();
    EXPECT_FALSE(volume->isEnabled());

    // The window's own function supplies the name, so the script is found whichever program it
    // looks for.
    const std::string program = bin + "/" + VLMainWindow::volumeControlProgram().toStdString();
    // The shell is named by its full path and echo is built into it, so the script runs although
    // PATH holds nothing else. The stream is a temporary and closes at the end of the statement,
    // so the file is complete before it is started.
    std::ofstream(program) << "#!/bin/sh\necho started > '" << ran << "'\n";
    // A newly written file is not executable; without this permission it would not count as a
    // program.
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    emit view->aboutToShow();
    EXPECT_TRUE(volume->isEnabled());
    volume->trigger();
    QElapsedTimer timer;
    timer.start();
    // The script runs as a separate process, so its file may appear a little later. The loop looks
    // every 20 ms and gives up after 5 seconds, leaving the last check to fail.
    while (!std::filesystem::exists(ran) && timer.elapsed() < 5000)
        QTest::qWait(20);
    // Restored only after the wait. The checks in between are not fatal, so none of them can
    // return early and leave the changed PATH behind.
    qputenv("PATH", savedPath);
    EXPECT_TRUE(std::filesystem::exists(ran));
}

} // namespace

namespace {

// The developer's capture, with no editor open: the tool bars, the shown
// windows and the icons, below the current folder.
TEST_F(MainWindowChromeTest, TheScreenshotCommandWritesToolBarsWindowsAndIcons)
{
    startApplication();
    VLMainWindow& window = makeWindow();
    const std::filesystem::path saved = std::filesystem::current_path();
    // The capture writes below the current folder, so its target is made here and the test then
    // moves into its own folder. The previous folder is put back straight after the call.
    std::filesystem::create_directories(folder_ + "/auto_screenshots");
    std::filesystem::current_path(folder_);
    window.debugCaptureScreenshots();
    std::filesystem::current_path(saved);

    const std::string out = folder_ + "/auto_screenshots/";
    // Tool bar files are named after the bar's title in lower case, which is why "Input Meters"
    // keeps its space.
    for (const char* name : {"standard_toolbar.png", "transport_toolbar.png", "views_toolbar.png",
                             "input meters_toolbar.png", "output meters_toolbar.png", "icon_play.png",
                             "button_play.png"}) {
        EXPECT_TRUE(std::filesystem::exists(out + name)) << name;
    }
    const QImage toolBar(QString::fromStdString(out + "standard_toolbar.png"));
    // Equal sizes show that the picture is of the whole bar at its real size.
    EXPECT_EQ(toolBar.size(), window.toolBars()[0]->size());
    EXPECT_TRUE(std::filesystem::exists(out + window.windowTitle().toStdString() + ".png"))
        << window.windowTitle().toStdString();
    // With no editor open, no picture of one may appear.
    for (const auto& entry : std::filesystem::directory_iterator(out))
        EXPECT_EQ(entry.path().string().find("_editor"), std::string::npos) << entry.path();
}

// Titles come from documents; one with slashes still gives a picture in the
// folder, never a file beside or above it.
TEST_F(MainWindowChromeTest, TheScreenshotCommandKeepsTitlesWithSlashesInsideItsFolder)
{
    startApplication();
    VLMainWindow& window = makeWindow();
    // One level deeper than the test's folder, so that two steps up from inner/auto_screenshots
    // still end inside it. A title taken literally would give folder_/escaped.png, which the first
    // check looks for.
    const std::string inner = folder_ + "/inner";
    std::filesystem::create_directories(inner + "/auto_screenshots");
    QWidget shown;
    shown.setWindowTitle(QStringLiteral("../../escaped"));
    shown.resize(20, 20);
    // The capture takes the windows that are shown, so this one has to be visible to be included.
    shown.show();
    const std::filesystem::path saved = std::filesystem::current_path();
    std::filesystem::current_path(inner);
    window.debugCaptureScreenshots();
    std::filesystem::current_path(saved);

    EXPECT_FALSE(std::filesystem::exists(folder_ + "/escaped.png"));
    EXPECT_FALSE(std::filesystem::exists(inner + "/escaped.png"));
    // The slashes become underscores and the dots stay, so "../../escaped" turns into
    // ".._.._escaped", a plain file name.
    EXPECT_TRUE(std::filesystem::exists(inner + "/auto_screenshots/.._.._escaped.png"));
}

} // namespace

namespace {

// Pictures for a person to look at: the window with its tool bars, and each
// menu open beside it, in both colour schemes.
TEST_F(MainWindowChromeTest, Gallery)
{
    startApplication();
    const QString folder = QStringLiteral(VELMORA_GALLERY_DIR "/MainWindow");
    ASSERT_TRUE(QDir().mkpath(folder));
    for (int scheme : {AppearanceSettings::DARK_COLOUR_SCHEME, AppearanceSettings::LIGHT_COLOUR_SCHEME}) {
        // Chosen before the window is made, so that the window is built in this scheme from the
        // start.
        useColourScheme(scheme);
        VLMainWindow& window = makeWindow();
        window.showNormal();
        window.resize(1024, 700);
        // The first auxiliary meters are hidden in a new window; they are shown here so that the
        // picture includes them.
        window.inputMeterAction(1)->setVisible(true);
        window.outputMeterAction(1)->setVisible(true);
        QCoreApplication::processEvents();
        const QString name = QString::fromLatin1(schemeName(scheme));
        const QString chrome = folder + QStringLiteral("/chrome-%1.png").arg(name);
        ASSERT_TRUE(window.grab().save(chrome)) << chrome.toStdString();
        for (QAction* entry : window.menuBar()->actions()) {
            QMenu* menu = entry->menu();
            // popup returns at once, unlike exec, so the open menu can be grabbed in the lines
            // that follow.
            menu->popup(window.mapToGlobal(window.menuBar()->actionGeometry(entry).bottomLeft()));
            QCoreApplication::processEvents();
            const QString path =
                folder + QStringLiteral("/menu-%1-%2.png")
                             .arg(QString(entry->text()).remove(QLatin1Char('&')).toLower(), name);
            const QImage picture = menu->grab().toImage();
            // Hidden before the fatal check, so a failed save does not leave the menu open.
            menu->hide();
            ASSERT_TRUE(picture.save(path)) << path.toStdString();
            // A menu without entries would be only a few pixels high, so this catches an empty
            // picture that was saved without error.
            EXPECT_GT(picture.height(), 40) << path.toStdString();
        }
        // Ends this scheme's window before the next turn makes another. The reference and the menu
        // pointers from this turn are invalid from here on.
        delete window_.data();
    }
}

} // namespace

