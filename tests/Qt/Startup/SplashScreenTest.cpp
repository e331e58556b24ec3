/*
 * Tests the splash and the about box by what a user would see: the window is grabbed as a picture,
 * the bar is measured by counting pixels along its track, and the message is read from a child
 * label. Progress arrives in three ways that must end at the same splash: its own methods, free
 * functions that find the current one, and the core's interface through an installed receiver. A
 * message with a weight starts a step, and sub-progress then moves the bar within it. Colours are
 * compared exactly, so the fixture sets the dark scheme first.
 */
#include "Qt/Startup/VLQtSplashScreen.h"

#include "Portable/Interfaces/StartupProgress.h"
#include "Qt/Startup/SplashStartupProgress.h"

#include "Support/AppearanceSchemes.h"
#include "Win32/SettingsFolderFixture.h"

#include <QtCore/QDir>
#include <QtCore/QPointer>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

class SplashScreenTest : public SettingsFolderFixture
{
protected:
    void SetUp() override
    {
        SettingsFolderFixture::SetUp();
        useColourScheme(AppearanceSettings::DARK_COLOUR_SCHEME);
    }

    // Deletes splashes a test left on the heap, for example after a failed ASSERT.
    // topLevelWidgets() returns a list of its own, so deleting inside the loop does not disturb
    // it. Splashes on a test's stack are gone by now.
    void TearDown() override
    {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (qobject_cast<VLQtSplashScreen*>(widget))
                delete widget;
        SettingsFolderFixture::TearDown();
    }

    // The bar's extent read from the splash's picture: the run of the bar's
    // colour from the left end of its track, as a fraction of the track.
    static double barFraction(VLQtSplashScreen& splash)
    {
        const QImage picture = splash.grab().toImage();
        const QRect track = splash.progressBarRect();
        int run = 0;
        // A column counts when its top and bottom row both have the bar's colour, and the first
        // that does not ends the run. The track is 471 pixels wide, so a run of 224 gives about
        // 0.476.
        for (int x = track.left(); x <= track.right(); ++x) {
            const QColor top = picture.pixelColor(x, track.top());
            const QColor bottom = picture.pixelColor(x, track.bottom());
            if (top != rgb(0xCC, 0xCC, 0xCC) || bottom != top)
                break;
            ++run;
        }
        // Nothing of the bar beyond the run: the rest is the track.
        for (int x = track.left() + run; x <= track.right(); ++x)
            EXPECT_EQ(picture.pixelColor(x, track.top()), rgb(0x44, 0x44, 0x44)) << x;
        return double(run) / track.width();
    }

    static QString messageText(VLQtSplashScreen& splash)
    {
        const QLabel* label = splash.findChild<QLabel*>(QStringLiteral("messageLabel"));
        return label ? label->text() : QStringLiteral("(no message label)");
    }

    // Within one pixel of the bar's track.
    static void expectBarAt(VLQtSplashScreen& splash, double fraction)
    {
        // 1/471 is about 0.0021, so a bar meant for 0.475, or 223.7 pixels, passes at 223 or 224.
        EXPECT_NEAR(barFraction(splash), fraction, 1.0 / splash.progressBarRect().width());
    }
};

TEST_F(SplashScreenTest, ThePictureIsTheBackgroundInAOnePixelFrameWithTheBarsTrack)
{
    VLQtSplashScreen splash(VLQtSplashScreen::StartupMode);
    // The splash lives on the stack, so a close must not make Qt delete it.
    splash.setAttribute(Qt::WA_DeleteOnClose, false);
    splash.show();
    EXPECT_EQ(splash.size(), QSize(500, 375));
    // Both points belong to the rectangle: 485 - 15 + 1 = 471 pixels wide and 2 high.
    EXPECT_EQ(splash.progressBarRect(), QRect(QPoint(15, 284), QPoint(485, 285)));
    const QImage picture = splash.grab().toImage();
    for (const QPoint& corner :
         {QPoint(0, 0), QPoint(499, 0), QPoint(0, 374), QPoint(499, 374), QPoint(250, 0)})
        EXPECT_EQ(picture.pixelColor(corner), rgb(255, 255, 255));
    EXPECT_EQ(barFraction(splash), 0.0);
    EXPECT_EQ(messageText(splash), QStringLiteral("Starting...\n\n\n"));
    EXPECT_TRUE(programBuildDate().isValid());
    EXPECT_EQ(programVersionText(), QStringLiteral("2.2.3"));
}

TEST_F(SplashScreenTest, TheBarFollowsTheWeightsOfTheStartUpSteps)
{
    // On the heap because closing it must delete it; the QPointer turns null when that has
    // happened.
    auto* splash = new VLQtSplashScreen(VLQtSplashScreen::StartupMode);
    QPointer<VLQtSplashScreen> alive(splash);
    splash->show();
    ASSERT_EQ(VLQtSplashScreen::current(), splash);

    // The program's own steps, sent through the free functions as the core does.
    showStartupMessage(QStringLiteral("Scanning VST plugins..."), 0.95f);
    expectBarAt(*splash, 0.0);
    setStartupSubProgress(0.5f);
    expectBarAt(*splash, 0.475);
    const struct
    {
        const char* text;
        double barAtStart;
    } steps[] = {
        {"Initializing real-time engine...", 0.95}, {"Restoring audio settings...", 0.96},
        {"Initializing audio devices...", 0.97},    {"Restoring settings...", 0.98},
        {"Initializing user interface...", 0.99},
    };
    // Moving on counts the step before as complete, though its sub-progress stopped at a half or
    // was never given: the first 0.01 step starts at 0.95, the next at 0.96.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.text);
        showStartupMessage(QString::fromLatin1(step.text), 0.01f);
        expectBarAt(*splash, step.barAtStart);
        EXPECT_EQ(messageText(*splash), QString::fromLatin1(step.text) + "\n\n\n");
    }
    // The six weights make 0.95 + 5 * 0.01 = 1, so finishing the last step fills the track.
    setStartupSubProgress(1.0f);
    expectBarAt(*splash, 1.0);

    splash->close();
    // The close leaves a deferred deletion, and with no event loop running here it must be sent by
    // hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull());
    EXPECT_EQ(VLQtSplashScreen::current(), nullptr);
    // With no splash left the calls do nothing.
    showStartupMessage(QStringLiteral("late"), 0.5f);
    showStartupDetail(QStringLiteral("a"), QStringLiteral("b"));
    setStartupSubProgress(0.5f);
}

// The core tells its progress through its own interface; the receiver main
// installs puts each message on the splash with its weight.
TEST_F(SplashScreenTest, TheCoresStartupMessagesReachTheSplash)
{
    VLQtSplashScreen splash(VLQtSplashScreen::StartupMode);
    splash.show();
    SplashStartupProgress progress;
    // The receiver is a local object; the null at the end of the test takes it out before it is
    // destroyed.
    setStartupProgress(&progress);
    reportStartupProgress("Scanning VST plugins...", 0.95);
    EXPECT_EQ(messageText(splash), QStringLiteral("Scanning VST plugins...\n\n\n"));
    reportStartupDetail("Scanning plugin:", "Delay");
    // A detail that is not given leaves its line empty: the expected texts hold three line breaks
    // whether two details follow the message, one or none.
    EXPECT_EQ(messageText(splash), QStringLiteral("Scanning VST plugins...\nScanning plugin:\nDelay\n"));
    reportStartupSubProgress(0.5);
    expectBarAt(splash, 0.475);
    reportStartupDetail("Writing cache");
    EXPECT_EQ(messageText(splash), QStringLiteral("Scanning VST plugins...\nWriting cache\n\n"));
    setStartupSubProgress(1.0f);
    expectBarAt(splash, 0.95);
    reportStartupProgress("Restoring settings...", 0.01);
    EXPECT_EQ(messageText(splash), QStringLiteral("Restoring settings...\n\n\n"));
    expectBarAt(splash, 0.95);
    setStartupProgress(nullptr);
}

TEST_F(SplashScreenTest, WeightsAddingUpToMoreThanOneAreRescaled)
{
    VLQtSplashScreen splash(VLQtSplashScreen::StartupMode);
    splash.setAttribute(Qt::WA_DeleteOnClose, false);
    splash.show();
    const struct
    {
        float weight;
        double barAtStart;
        double barAtHalf;
    } steps[] = {
        {0.5f, 0.0, 0.25},
        {0.5f, 0.5, 0.75},
        // 1.5 in all: every position is divided by 1.5
        {0.5f, 1.0 / 1.5, 1.25 / 1.5},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.barAtStart);
        // The total is only known as the steps come. The third makes it 1.5, so that step starts
        // at 1.0 / 1.5, about 0.667, and its half is 1.25 / 1.5, about 0.833; the bar, which stood
        // at 0.75, goes back.
        splash.showStartupMessage(QStringLiteral("step"), step.weight);
        expectBarAt(splash, step.barAtStart);
        splash.setStartupSubProgress(0.5f);
        expectBarAt(splash, step.barAtHalf);
    }
    splash.setStartupSubProgress(1.0f);
    expectBarAt(splash, 1.0);
    // The frame just past the track's end is untouched.
    EXPECT_EQ(splash.grab().toImage().pixelColor(499, 284), rgb(255, 255, 255));
}

TEST_F(SplashScreenTest, MessagesAndTheirDetailLines)
{
    VLQtSplashScreen splash(VLQtSplashScreen::StartupMode);
    splash.setAttribute(Qt::WA_DeleteOnClose, false);
    splash.show();
    // An empty message is replaced by a default text, which differs from the one a new splash
    // starts with.
    splash.showStartupMessage(QString(), 0.1f);
    EXPECT_EQ(messageText(splash), QStringLiteral("Starting up...\n\n\n"));
    splash.showStartupDetail(QStringLiteral("Scanning plugin:"), QStringLiteral("gain.so"));
    EXPECT_EQ(messageText(splash), QStringLiteral("Starting up...\nScanning plugin:\ngain.so\n"));
    splash.showStartupDetail(QStringLiteral("Writing cache"), QString());
    EXPECT_EQ(messageText(splash), QStringLiteral("Starting up...\nWriting cache\n\n"));
    // The first step has the weight 0.1 and no sub-progress, so the bar is still empty here and
    // moves when the next message completes that step.
    const double bar = barFraction(splash);
    splash.showStartupMessage(QStringLiteral("Restoring settings..."), 0.1f);
    EXPECT_EQ(messageText(splash), QStringLiteral("Restoring settings...\n\n\n"));
    EXPECT_GT(barFraction(splash), bar);
}

// The scan shows each plug-in's file name, which may be as long as the file
// system allows or hold line breaks: the splash stays the picture, and the
// bar stays on its track.
TEST_F(SplashScreenTest, LongOrManyLinedDetailsKeepTheSplashAtItsPicture)
{
    const struct
    {
        const char* what;
        QString first;
        QString second;
    } cases[] = {
        {"a name of 250 characters", QStringLiteral("Scanning plugin:"), QString(250, QLatin1Char('W'))},
        {"a name with 40 line breaks", QStringLiteral("Scanning plugin:"),
         QStringLiteral("line\n").repeated(40)},
        {"both lines long", QString(120, QLatin1Char('M')), QString(120, QLatin1Char('M'))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        VLQtSplashScreen splash(VLQtSplashScreen::StartupMode);
        splash.setAttribute(Qt::WA_DeleteOnClose, false);
        splash.show();
        const QSize pictureSize = splash.pixmap().size();
        ASSERT_EQ(splash.size(), pictureSize);
        splash.showStartupMessage(QStringLiteral("Scanning VST plugins..."), 0.95f);
        splash.showStartupDetail(c.first, c.second);
        splash.setStartupSubProgress(0.5f);
        // A label that wants more room asks for it through posted events; they are run here so
        // that a change of size would show before the checks.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        EXPECT_EQ(splash.size(), pictureSize);
        EXPECT_EQ(splash.grab().size(), pictureSize);
        expectBarAt(splash, 0.475);
        const QLabel* label = splash.findChild<QLabel*>(QStringLiteral("messageLabel"));
        ASSERT_NE(label, nullptr);
        EXPECT_TRUE(splash.rect().contains(label->geometry()))
            << label->geometry().width() << "x" << label->geometry().height();
    }
}

TEST_F(SplashScreenTest, EachAboutBoxClosesWhenItLosesTheFocus)
{
    // Collects about boxes only; a start-up splash has the same type and differs by its mode.
    auto aboutBoxes = [] {
        std::vector<VLQtSplashScreen*> boxes;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<VLQtSplashScreen*>(widget);
                box && box->mode() == VLQtSplashScreen::AboutMode)
                boxes.push_back(box);
        return boxes;
    };
    QWidget other;
    other.resize(100, 100);
    other.show();

    showAboutBox(nullptr);
    ASSERT_EQ(aboutBoxes().size(), 1u);
    QPointer<VLQtSplashScreen> first(aboutBoxes().front());
    first->activateWindow();
    // A box can only lose the focus after it really had it, and hasFocus() is true only in the
    // active window, so the activation is awaited first.
    ASSERT_TRUE(QTest::qWaitForWindowActive(first.data()));
    first->setFocus(Qt::OtherFocusReason);
    EXPECT_TRUE(first->hasFocus());
    EXPECT_EQ(first->findChild<QLabel*>(QStringLiteral("messageLabel")), nullptr);
    EXPECT_TRUE(first->findChild<QLabel*>(QStringLiteral("informationLabel"))->isVisible());
    // The progress calls leave an about box alone.
    first->showStartupMessage(QStringLiteral("ignored"), 0.5f);
    first->setStartupSubProgress(0.5f);

    showAboutBox(nullptr);
    ASSERT_EQ(aboutBoxes().size(), 2u);
    // The order of topLevelWidgets() is not fixed, so the second box is whichever is not the
    // first.
    QPointer<VLQtSplashScreen> second(aboutBoxes().front() == first ? aboutBoxes().back()
                                                                    : aboutBoxes().front());
    second->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(second.data()));
    second->setFocus(Qt::OtherFocusReason);
    // The second box taking the focus has closed the first, whose deletion may still wait as an
    // event until it is sent here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    ASSERT_FALSE(second.isNull());

    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(second.isNull());
    EXPECT_TRUE(aboutBoxes().empty());
}

// The splash while the program starts and the about box, in both schemes,
// for people to look at.
TEST_F(SplashScreenTest, Gallery)
{
    const QString folder = QStringLiteral(VELMORA_GALLERY_DIR "/Startup");
    ASSERT_TRUE(QDir().mkpath(folder));
    for (int scheme : {AppearanceSettings::DARK_COLOUR_SCHEME, AppearanceSettings::LIGHT_COLOUR_SCHEME}) {
        useColourScheme(scheme);
        VLQtSplashScreen splash(VLQtSplashScreen::StartupMode);
        splash.setAttribute(Qt::WA_DeleteOnClose, false);
        splash.show();
        splash.showStartupMessage(QStringLiteral("Scanning VST plugins..."), 0.95f);
        splash.showStartupDetail(QStringLiteral("Scanning plugin:"), QStringLiteral("reverb.so"));
        splash.setStartupSubProgress(0.4f);
        VLQtSplashScreen about(VLQtSplashScreen::AboutMode);
        about.setAttribute(Qt::WA_DeleteOnClose, false);
        about.show();
        for (auto [widget, name] : {std::pair<QWidget*, const char*>{&splash, "splash"}, {&about, "about"}}) {
            const QImage picture = widget->grab().toImage();
            const QString path = folder + QStringLiteral("/%1-%2.png").arg(name, schemeName(scheme));
            ASSERT_TRUE(picture.save(path)) << path.toStdString();
            // Read back from disk, which shows that the file decodes and that both windows have
            // the picture's size.
            EXPECT_EQ(QImage(path).size(), QSize(500, 375));
        }
    }
}

} // namespace
