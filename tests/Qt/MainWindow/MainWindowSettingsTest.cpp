// The main window's settings in a settings folder of the test's own: what a
// first start shows, what the stored values make of the meters and the
// placement, what a close writes (read back by Python from the settings
// file), and the docks' layout across a restart.
#include "MainWindowFixture.h"

#include "Portable/Settings/AudioMetersSettings.h"
#include "Qt/MainWindow/MainWindowActions.h"
#include "Qt/Startup/VLQtSplashScreen.h"

#include <QtGui/QAction>
#include <QtWidgets/QDockWidget>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QToolBar>

#include <filesystem>
#include <limits>
#include <optional>
#include <set>

namespace {

class MainWindowSettingsTest : public MainWindowFixture
{
protected:
    static std::set<int> shownInputs(const VLMainWindow& window)
    {
        std::set<int> shown;
        for (int i = 0; i < VLMainWindow::meterCount; ++i)
            if (window.inputMeterAction(i)->isVisible())
                shown.insert(i);
        return shown;
    }
    static std::set<int> shownOutputs(const VLMainWindow& window)
    {
        std::set<int> shown;
        for (int i = 0; i < VLMainWindow::meterCount; ++i)
            if (window.outputMeterAction(i)->isVisible())
                shown.insert(i);
        return shown;
    }
};

TEST_F(MainWindowSettingsTest, AFirstStartIsMaximisedWithTheSoundMetersAndWritesWhatItShows)
{
    startApplication();
    VLMainWindow& window = makeWindow();
    EXPECT_TRUE(window.isMaximized());
    EXPECT_EQ(shownInputs(window), std::set<int>{0});
    EXPECT_EQ(shownOutputs(window), std::set<int>{0});
    MainWindowActions& a = window.actions();
    EXPECT_TRUE(a.viewStatusBar->isChecked());
    EXPECT_TRUE(a.viewShowContraptionInputOutputInfo->isChecked());
    EXPECT_FALSE(a.viewShowContraptionInputOutputActivityIndicators->isChecked());

    a.viewStatusBar->setChecked(false);
    a.viewShowContraptionInputOutputActivityIndicators->setChecked(true);
    window.outputMeterAction(5)->setVisible(true);
    window.close();

    const std::vector<std::string> main =
        stored("Main Window", {"Maximized", "StatusBar", "ShowContraptionInputOutputInfo",
                               "ShowContraptionInputOutputActivityIndicators", "PropertiesPane",
                               "PropertiesPaneWidth", "PropertiesPaneHeight", "ToolBarsAndPanelsState"});
    ASSERT_EQ(main.size(), 8u);
    EXPECT_EQ(main[0], "1");
    EXPECT_EQ(main[1], "0");
    EXPECT_EQ(main[2], "1");
    EXPECT_EQ(main[3], "1");
    EXPECT_EQ(main[4], "1");
    EXPECT_EQ(main[5], "0");
    EXPECT_EQ(main[6], "0");
    // The layout is the toolkit's own state, base64 of its bytes.
    const QByteArray state = QByteArray::fromBase64(QByteArray::fromStdString(main[7]));
    EXPECT_GT(state.size(), 16) << main[7];

    const std::vector<std::string> meters = stored("Meters", {"InputMetersVisibilities", "OutputMetersVisibilities"});
    ASSERT_EQ(meters.size(), 2u);
    EXPECT_EQ(meters[0], "1" + std::string(127, '0'));
    EXPECT_EQ(meters[1], "10000100" + std::string(120, '0'));
}

TEST_F(MainWindowSettingsTest, StoredVisibilityTextsShowTheirMeters)
{
    struct Case
    {
        std::string inputs;
        std::string outputs;
        std::set<int> shownInputs;
        std::set<int> shownOutputs;
    };
    const Case cases[] = {
        {"101", "1", {0, 2}, {0}},
        {"", "01", {}, {1}},
        // Past the 128th character nothing is read.
        {std::string(127, '0') + "11", "x1", {127}, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inputs);
        writeSection("Meters", [&](PersistentSettingsStore& store) {
            store.writeString("InputMetersVisibilities", c.inputs);
            store.writeString("OutputMetersVisibilities", c.outputs);
        });
        startApplication();
        VLMainWindow& window = makeWindow();
        EXPECT_EQ(shownInputs(window), c.shownInputs);
        EXPECT_EQ(shownOutputs(window), c.shownOutputs);
        delete window_.data();
        delete VelmoraApplication::instance();
        std::filesystem::remove(settingsFile());
        forgetLoadedSettings();
    }
}

// The placement needs all five values; without one the system places the
// window, but "Maximized" still decides how it shows.
TEST_F(MainWindowSettingsTest, APlacementIsRestoredOnlyWhenWhole)
{
    struct Case
    {
        bool height;
        bool maximized;
        bool placed;
    };
    for (const Case& c : {Case{true, false, true}, Case{false, false, false}, Case{false, true, false},
                          Case{true, true, false}}) {
        SCOPED_TRACE(testing::Message() << "height " << c.height << " maximised " << c.maximized);
        writeSection("Main Window", [&](PersistentSettingsStore& store) {
            store.writeInt("Left", 40);
            store.writeInt("Top", 30);
            store.writeInt("Width", 700);
            if (c.height)
                store.writeInt("Height", 500);
            store.writeBool("Maximized", c.maximized);
        });
        startApplication();
        VLMainWindow& window = makeWindow();
        EXPECT_EQ(window.isMaximized(), c.maximized);
        const QRect frame = window.frameGeometry();
        EXPECT_EQ(frame == QRect(40, 30, 700, 500), c.placed) << frame.x() << "," << frame.y() << " "
                                                               << frame.width() << "x" << frame.height();
        delete window_.data();
        delete VelmoraApplication::instance();
        // Each case starts from its own values.
        std::filesystem::remove(settingsFile());
        forgetLoadedSettings();
    }
}

// The values come from a file anyone can edit: a rectangle without an area,
// or whose far edge lies beyond the coordinates, is no placement; the window
// shows as without one.
TEST_F(MainWindowSettingsTest, APlacementWithoutAnAreaOrBeyondTheCoordinatesIsNotApplied)
{
    // Kept as four numbers: a QRect whose far edge lies past the largest
    // integer cannot even be built.
    struct Placement
    {
        int left;
        int top;
        int width;
        int height;
    };
    const auto startWith = [&](std::optional<Placement> placement) {
        writeSection("Main Window", [&](PersistentSettingsStore& store) {
            store.writeBool("Maximized", false);
            if (placement) {
                store.writeInt("Left", placement->left);
                store.writeInt("Top", placement->top);
                store.writeInt("Width", placement->width);
                store.writeInt("Height", placement->height);
            }
        });
        startApplication();
        VLMainWindow& window = makeWindow();
        const QRect frame = window.frameGeometry();
        delete window_.data();
        delete VelmoraApplication::instance();
        std::filesystem::remove(settingsFile());
        forgetLoadedSettings();
        return frame;
    };
    const QRect unplaced = startWith(std::nullopt);
    constexpr int most = std::numeric_limits<int>::max();
    // As Left, Top, Width, Height.
    const Placement cases[] = {
        {40, 30, 0, 500},
        {40, 30, 700, -500},
        {most - 100, 30, 700, 500},
        {40, most - 10, 700, 500},
    };
    for (const Placement& stored : cases) {
        SCOPED_TRACE(testing::Message() << stored.left << "," << stored.top << " " << stored.width << "x"
                                        << stored.height);
        const QRect frame = startWith(stored);
        EXPECT_EQ(frame, unplaced) << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
    }
}

// Bytes the toolkit cannot read as its layout leave the default layout.
TEST_F(MainWindowSettingsTest, ALayoutTheToolkitCannotReadLeavesTheDefaultOne)
{
    // A real layout of another arrangement cut short, beside bytes that
    // never were one.
    startApplication();
    VLMainWindow& first = makeWindow();
    first.addDockWidget(Qt::RightDockWidgetArea, first.automationDock());
    first.addToolBar(Qt::BottomToolBarArea, first.toolBars()[2]);
    const QByteArray layout = first.saveState(0);
    delete window_.data();
    delete VelmoraApplication::instance();

    const std::string texts[] = {
        "not base64 at all!",
        QByteArray("\x7f\x01\x02 random bytes of no layout").toBase64().toStdString(),
        layout.left(layout.size() / 2).toBase64().toStdString(),
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        writeSection("Main Window", [&](PersistentSettingsStore& store) {
            store.writeBool("Maximized", true);
            store.writeString("ToolBarsAndPanelsState", text);
        });
        startApplication();
        VLMainWindow& window = makeWindow();
        EXPECT_TRUE(window.isMaximized());
        for (QToolBar* bar : window.toolBars()) {
            EXPECT_EQ(window.toolBarArea(bar), Qt::TopToolBarArea) << bar->objectName().toStdString();
            EXPECT_TRUE(bar->isVisibleTo(&window)) << bar->objectName().toStdString();
        }
        EXPECT_EQ(window.dockWidgetArea(window.patcherDock()), Qt::LeftDockWidgetArea);
        EXPECT_EQ(window.dockWidgetArea(window.automationDock()), Qt::BottomDockWidgetArea);
        delete window_.data();
        delete VelmoraApplication::instance();
        std::filesystem::remove(settingsFile());
        forgetLoadedSettings();
    }
}

// The start-up splash is still open while the window first shows with its
// stored settings: it takes no room over the window until it is closed.
TEST_F(MainWindowSettingsTest, AStoredWindowShowsWithTheStillOpenSplashShrunkToNothing)
{
    writeSection("Main Window", [](PersistentSettingsStore& store) { store.writeBool("Maximized", false); });
    startApplication();
    QPointer<VLQtSplashScreen> splash = new VLQtSplashScreen(VLQtSplashScreen::StartupMode);
    splash->show();
    EXPECT_GT(splash->maximumWidth(), 0);
    makeWindow();
    EXPECT_EQ(VLQtSplashScreen::current(), splash.data());
    EXPECT_EQ(splash->minimumSize(), QSize(0, 0));
    EXPECT_EQ(splash->maximumSize(), QSize(0, 0));
    delete splash.data();
}

TEST_F(MainWindowSettingsTest, TheLayoutTheStatusBarAndThePaneComeBackAfterARestart)
{
    mainWindowParts::setEditorsPaneCreator([] { return new QWidget(); });
    startApplication();
    VLMainWindow& window = makeWindow();
    window.showNormal();
    window.setGeometry(50, 40, 640, 480);
    window.addDockWidget(Qt::RightDockWidgetArea, window.automationDock());
    window.addToolBar(Qt::BottomToolBarArea, window.toolBars()[2]);
    window.actions().viewStatusBar->setChecked(false);
    window.actions().viewProperties->setChecked(false);
    window.inputMeterAction(4)->setVisible(true);
    QCoreApplication::processEvents();
    const QRect frame = window.frameGeometry();

    VLMainWindow& next = restartWindow();
    EXPECT_FALSE(next.isMaximized());
    EXPECT_EQ(next.frameGeometry(), frame);
    EXPECT_EQ(next.dockWidgetArea(next.automationDock()), Qt::RightDockWidgetArea);
    EXPECT_EQ(next.toolBarArea(next.toolBars()[2]), Qt::BottomToolBarArea);
    EXPECT_FALSE(next.actions().viewStatusBar->isChecked());
    EXPECT_TRUE(next.statusBar()->isHidden());
    EXPECT_FALSE(next.actions().viewProperties->isChecked());
    EXPECT_TRUE(next.centralWidget()->isHidden());
    EXPECT_EQ(shownInputs(next), (std::set<int>{0, 4}));
}

// The settings dialog's record: the window's meters as flags; applying it
// changes only the side whose text differs.
TEST_F(MainWindowSettingsTest, TheMetersSettingsSourceIsTheWindowsMeters)
{
    startApplication();
    VLMainWindow& window = makeWindow();
    SettingsSourceInterface<AudioMetersSettings>& source = window.audioMetersSettingsSource();
    EXPECT_EQ(VelmoraApplication::instance()->audioMetersSettingsSource(), &source);

    AudioMetersSettings* record = source.currentSettings();
    EXPECT_EQ(record->inputMetersVisibleText(), "1" + std::string(127, '0'));
    record->setOutputMetersVisibleFromText("0011");
    source.applySettings(*record);
    source.releaseSettings(record);
    EXPECT_EQ(shownOutputs(window), (std::set<int>{2, 3}));
    EXPECT_EQ(shownInputs(window), std::set<int>{0});

    delete window_.data();
    EXPECT_EQ(VelmoraApplication::instance()->audioMetersSettingsSource(), nullptr);
}

} // namespace
