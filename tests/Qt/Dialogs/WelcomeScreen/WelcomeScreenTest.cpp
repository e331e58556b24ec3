// The welcome screen driven offscreen: the recent-file buttons from the
// settings' list, the example tree over a real folder beside the test
// program, what its clicks post to the application, the web and New/Open
// links, the colour scheme's banner, and "Don't show again".

#include "Portable/Foundation/PortableFilePath.h"
#include "Portable/Settings/AppearanceSettings.h"
#include "Qt/Dialogs/WelcomeScreen/WelcomeScreenDialog.h"
#include "Qt/Dialogs/WelcomeScreenSetting.h"
#include "Qt/MainWindow/FileOpenEvents.h"
#include "Qt/MainWindow/MainWindowActions.h"
#include "Qt/MainWindow/QtRecentFilesList.h"
#include "Support/AppearanceSchemes.h"
#include "Win32/SettingsFolderFixture.h"
#include "Win32/Win32FileSystem.h"

#include <QtCore/QDir>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QAction>
#include <QtGui/QDesktopServices>
#include <QtGui/QFileOpenEvent>
#include <QtGui/QFontMetrics>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeView>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

namespace {

// The file-open events posted to the application.
class FileOpenRecorder : public QObject
{
public:
    // A filter on the application object sees the events of the program's other objects as well,
    // so it can listen without a main window.
    FileOpenRecorder() { qApp->installEventFilter(this); }
    ~FileOpenRecorder() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The receiver is checked because the filter also runs for events on their way to widgets.
        if (watched == qApp && event->type() == QEvent::FileOpen) {
            paths.push_back(static_cast<QFileOpenEvent*>(event)->file());
            // Both lists grow together, so one index names the same event in each.
            nativePaths.push_back(fileOpenEventNativePath(*static_cast<QFileOpenEvent*>(event)));
        }
        // False passes the event on to its receiver; the recorder only listens.
        return false;
    }
    std::vector<QString> paths;
    // What the main window opens for each event.
    std::vector<QByteArray> nativePaths;
};

// Takes the web pages that would go to the browser.
class UrlRecorder : public QObject
{
    Q_OBJECT

public:
    // The handler is called by slot name through the meta-object, hence Q_OBJECT, the slots
    // section and the moc file included at the end. Only https addresses are taken over.
    UrlRecorder() { QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open"); }
    // Without this the desktop services would keep pointing at a destroyed object.
    ~UrlRecorder() override { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }
    std::vector<QUrl> urls;

public slots:
    void open(const QUrl& url) { urls.push_back(url); }
};

class WelcomeScreenTest : public SettingsFolderFixture
{
protected:
    void SetUp() override
    {
        // The base set-up comes first because the path below is built from its folder.
        SettingsFolderFixture::SetUp();
        files_ = folder_ + "/files";
        std::filesystem::create_directories(files_);
    }

    // The temporary stream closes at the end of its statement, so the file is complete when the
    // path is returned. The name is passed on as raw bytes.
    std::string makeFile(const std::string& name)
    {
        const std::string path = files_ + "/" + name;
        std::ofstream(path) << "<velmora-document/>\n";
        return path;
    }

    std::string files_;
};

TEST_F(WelcomeScreenTest, ThreeRecentFilesFillTheFirstThreeButtonsAndTheRestAreEmpty)
{
    {
        // The list is gone before the screen is built, so the screen has to find the files through
        // the settings.
        QtRecentFilesList list;
        for (const char* name : {"a.vlh", "b.vlh", "c.vlh"})
            list.addFile(PortableFilePath(makeFile(name), PortableFilePath::NATIVE_PATH));
    }
    WelcomeScreenDialog dialog;
    for (int i = 0; i < 3; ++i) {
        QToolButton* button = dialog.recentFileButtons[static_cast<std::size_t>(i)];
        // The file added last comes first: button 0 shows c.vlh, button 1 b.vlh and button 2
        // a.vlh.
        const std::string expected = std::string(1, static_cast<char>('c' - i)) + ".vlh";
        EXPECT_EQ(button->text().toStdString(), expected);
        EXPECT_EQ(button->toolTip().toStdString(), files_ + "/" + expected);
        EXPECT_TRUE(button->isEnabled());
    }
    for (int i = 3; i < 8; ++i) {
        QToolButton* button = dialog.recentFileButtons[static_cast<std::size_t>(i)];
        EXPECT_FALSE(button->isEnabled()) << i;
        EXPECT_TRUE(button->text().isEmpty()) << i;
        EXPECT_TRUE(button->icon().isNull()) << i;
    }
    FileOpenRecorder opened;
    dialog.show();
    QTest::mouseClick(dialog.recentFileButtons[1], Qt::LeftButton);
    // The click only posts the open event; this delivers it to the recorder.
    QApplication::processEvents();
    ASSERT_EQ(opened.paths.size(), 1u);
    // Button 1 holds the second newest file.
    EXPECT_EQ(opened.paths[0].toStdString(), files_ + "/b.vlh");
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

// File names are bytes: one written in Latin-1, or holding a byte no text
// encoding has, must reopen as the file it is, not as its shown text.
TEST_F(WelcomeScreenTest, ARecentDocumentWhoseNameIsNotValidUtf8OpensByItsOwnBytes)
{
    // In the first name the byte e9 is followed by a full stop, which UTF-8 does not allow; ff and
    // fe occur in no UTF-8 text. The second name also has "#" and "%41", which a URL would read as
    // the start of a fragment and as the letter A unless they were escaped.
    const std::string names[] = {"caf\xe9.vlh", "take \xff\xfe #2 %41.vlh"};
    {
        QtRecentFilesList list;
        for (const std::string& name : names)
            list.addFile(PortableFilePath(makeFile(name), PortableFilePath::NATIVE_PATH));
    }
    for (std::size_t i = 0; i < 2; ++i) {
        // The buttons run from newest to oldest, so button 0 belongs to the second name.
        const std::string& name = names[1 - i];
        SCOPED_TRACE(i);
        // A new screen for each name, because a click on a file closes it.
        WelcomeScreenDialog dialog;
        FileOpenRecorder opened;
        dialog.show();
        QTest::mouseClick(dialog.recentFileButtons[i], Qt::LeftButton);
        QApplication::processEvents();
        ASSERT_EQ(opened.nativePaths.size(), 1u);
        EXPECT_EQ(opened.nativePaths[0].toStdString(), files_ + "/" + name);
        // Shows that the bytes really lead to the file on disk, beyond matching the expected
        // string.
        EXPECT_TRUE(std::filesystem::is_regular_file(opened.nativePaths[0].toStdString()));
    }
}

TEST_F(WelcomeScreenTest, ALongNameIsElidedTo168PixelsAndNoFilesSaysSo)
{
    {
        WelcomeScreenDialog empty;
        // The first button carries the notice, yet is disabled like the others.
        EXPECT_EQ(empty.recentFileButtons[0]->text(), "(No Recent Files)");
        for (QToolButton* button : empty.recentFileButtons)
            EXPECT_FALSE(button->isEnabled());
    }
    // 120 letters are far wider than the limit, so the name has to be cut.
    const std::string name(120, 'x');
    {
        QtRecentFilesList list;
        list.addFile(PortableFilePath(makeFile(name + ".vlh"), PortableFilePath::NATIVE_PATH));
    }
    WelcomeScreenDialog dialog;
    const QString text = dialog.recentFileButtons[0]->text();
    EXPECT_TRUE(text.endsWith("...")) << text.toStdString();
    EXPECT_TRUE(text.startsWith("xxx")) << text.toStdString();
    EXPECT_LE(QFontMetrics(dialog.recentFileButtons[0]->font()).horizontalAdvance(text), 168);
    // The upper limit alone would also pass a name cut much too short. Adding four letters must
    // break the limit, so the text fills nearly all the width it may use.
    EXPECT_GT(QFontMetrics(dialog.recentFileButtons[0]->font()).horizontalAdvance(text + "xxxx"), 168);
}

// The example folder lives beside the test program, where the program looks;
// one test makes and removes it, so no other case sees it half made.
TEST_F(WelcomeScreenTest, TheExampleTreeOpensDocumentsScrollsToBasicAndIsEmptyWithoutTheFolder)
{
    const std::string examples = executableFolder().toNativePath() + "/Examples";
    // Clears what an interrupted run may have left, since the first half needs the folder to be
    // absent.
    std::filesystem::remove_all(examples);
    {
        WelcomeScreenDialog dialog;
        EXPECT_EQ(dialog.fileSystemModel(), nullptr);
        EXPECT_EQ(dialog.exampleFilesTreeView->model(), nullptr);
    }
    // Enough folders before "Basic" that it starts below the tree's view,
    // and after it, so that it can come to the top.
    for (int i = 0; i < 30; ++i) {
        // Adding 10 keeps the numbers at two digits, A10 to A39 and C10 to C39, so thirty folders
        // sort before "Basic" and thirty after it.
        std::filesystem::create_directories(examples + "/A" + std::to_string(10 + i));
        std::filesystem::create_directories(examples + "/C" + std::to_string(10 + i));
    }
    std::filesystem::create_directories(examples + "/Basic");
    std::ofstream(examples + "/Basic/Level.vlh") << "<velmora-document/>\n";
    std::ofstream(examples + "/Basic/notes.txt") << "not a document\n";
    // The program opens ".vlh" as it is written; another case is no document.
    std::ofstream(examples + "/Basic/Loud.VLH") << "<velmora-document/>\n";
    // Removes the folder however the test ends, a failed ASSERT included. It is declared before
    // the screen and so destroyed after it: the model is gone before its files are.
    struct Removal
    {
        std::string folder;
        ~Removal() { std::filesystem::remove_all(folder); }
    } removal{examples};

    WelcomeScreenDialog dialog;
    // The signal spy and the checks below use the model, so a null one has to stop the test.
    ASSERT_NE(dialog.fileSystemModel(), nullptr);
    // Basic's rows come in batches; once its folder is reported loaded,
    // every row it will ever show is there.
    QSignalSpy loaded(dialog.fileSystemModel(), &QFileSystemModel::directoryLoaded);
    // Searches all the signals so far, because other folders may be reported before this one.
    const auto basicLoaded = [&] {
        return std::any_of(loaded.begin(), loaded.end(), [&](const QList<QVariant>& arguments) {
            return arguments.at(0).toString().toStdString() == examples + "/Basic";
        });
    };
    dialog.fitSize();
    dialog.show();
    QTreeView* tree = dialog.exampleFilesTreeView;
    VLWelcomeScreenQFileSystemModel* model = dialog.fileSystemModel();
    // The height without its margins must be a whole number of 18-pixel rows, so both sides leave
    // the same remainder. With margins of 1 and 1, a height of 182 fits: 182 % 18 is 2, and so is
    // 2 % 18.
    EXPECT_EQ(tree->height() % 18, (tree->contentsMargins().top() + tree->contentsMargins().bottom()) % 18);
    QModelIndex basic;
    QModelIndex level;
    // The file model reads folders on a thread of its own, so rows turn up while events are
    // processed. The indexes are fetched again on each pass, as early ones may be invalid, and the
    // wait ends only when "Basic" is the top row and fully loaded.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            basic = model->index(QString::fromStdString(examples + "/Basic"));
            level = model->index(QString::fromStdString(examples + "/Basic/Level.vlh"));
            return basic.isValid() && level.isValid() && tree->indexAt(QPoint(4, 2)) == basic &&
                   basicLoaded();
        },
        20000))
        << tree->indexAt(QPoint(4, 2)).data().toString().toStdString() << " " << basic.isValid()
        << level.isValid() << basicLoaded();
    // A folder's row cannot be selected, which fits the click on it below opening nothing.
    EXPECT_FALSE(model->flags(basic) & Qt::ItemIsSelectable);
    EXPECT_GE(model->data(level, Qt::SizeHintRole).toSize().height(), 18);
    // Only documents show: the text file and the upper-case name, which a
    // click could not open, are filtered out, not greyed.
    EXPECT_EQ(model->rowCount(basic), 1);
    EXPECT_FALSE(model->nameFilterDisables());

    FileOpenRecorder opened;
    // Item views take mouse events on their viewport, and visualRect gives its coordinates there.
    // Clicking the folder must neither post an event nor close the screen.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(basic).center());
    QApplication::processEvents();
    EXPECT_TRUE(opened.paths.empty());
    EXPECT_TRUE(dialog.isVisible());
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(level).center());
    QApplication::processEvents();
    ASSERT_EQ(opened.paths.size(), 1u);
    // The single event since the recorder was made, so the folder's click added none.
    EXPECT_EQ(opened.paths[0].toStdString(), examples + "/Basic/Level.vlh");
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(WelcomeScreenTest, LinksGoToTheBrowserAndNewAndOpenRunAfterTheScreenCloses)
{
    UrlRecorder browser;
    QObject owner;
    MainWindowActions* actions = createMainWindowActions(&owner);
    int opens = 0;
    int news = 0;
    QObject::connect(actions->fileOpen, &QAction::triggered, [&] { ++opens; });
    QObject::connect(actions->fileNew, &QAction::triggered, [&] { ++news; });

    WelcomeScreenDialog dialog;
    dialog.show();
    // The address handler runs inside the click, so the pages can be counted without processing
    // events.
    QTest::mouseClick(dialog.onlineTutorialsButton, Qt::LeftButton);
    QTest::mouseClick(dialog.onlinePatchSharingButton, Qt::LeftButton);
    ASSERT_EQ(browser.urls.size(), 2u);
    EXPECT_EQ(browser.urls[0].toString(), "https://velmora.example.org/tutorials");
    EXPECT_EQ(browser.urls[1].toString(), "https://velmora.example.org/patches");
    EXPECT_TRUE(dialog.isVisible());
    // No override cursor may be left behind once the links have been followed.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    QTest::mouseClick(dialog.openFileButton, Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // The screen is already accepted, but the action has not run yet; it is triggered later from
    // the event loop, which the next line waits for.
    EXPECT_EQ(opens, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return opens == 1; }, 10000));

    // The first screen closed with its click, so New needs one of its own.
    WelcomeScreenDialog second;
    second.show();
    QTest::mouseClick(second.newFileButton, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return news == 1; }, 10000));
    // Still 1: New must not set off Open as well.
    EXPECT_EQ(opens, 1);
}

TEST_F(WelcomeScreenTest, DarkSwapsTheBannerAndTheSchemeIsSaved)
{
    // The running style and the stored settings are both set to light, so that the screen opens on
    // a known scheme whichever test ran before.
    useColourScheme(AppearanceSettings::LIGHT_COLOUR_SCHEME);
    {
        AppearanceSettings light;
        light.colourScheme_ = AppearanceSettings::LIGHT_COLOUR_SCHEME;
        appearanceSettingsSource()->applySettings(light);
    }
    WelcomeScreenDialog dialog;
    dialog.show();
    EXPECT_TRUE(dialog.lightColorSchemeRadioButton->isChecked());
    EXPECT_EQ(dialog.bannerPath(), ":/images/welcome_screen_banner_light.png");
    // A pixmap's key changes with its contents, so a different key later shows that the picture
    // was replaced and not just the path.
    const qint64 lightKey = dialog.bannerLabel->pixmap().cacheKey();
    QTest::mouseClick(dialog.darkColorSchemeRadioButton, Qt::LeftButton);
    // The swap may come after the click has returned, so it is waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.bannerPath() == ":/images/welcome_screen_banner_dark.png"; }, 10000));
    EXPECT_NE(dialog.bannerLabel->pixmap().cacheKey(), lightKey);
    EXPECT_TRUE(dialog.isVisible());
    AppearanceSettings stored;
    // Read into a fresh object, so the value comes from the store and not from the screen.
    readAppearanceSettings(stored);
    EXPECT_EQ(stored.colourScheme_, AppearanceSettings::DARK_COLOUR_SCHEME);
    QTest::mouseClick(dialog.lightColorSchemeRadioButton, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.bannerPath() == ":/images/welcome_screen_banner_light.png"; }, 10000));
    // The scheme is shared by the whole process, so it is set to dark for the tests that follow.
    useColourScheme(AppearanceSettings::DARK_COLOUR_SCHEME);
}

TEST_F(WelcomeScreenTest, DontShowAgainWithTheCloseButtonTurnsItOff)
{
    // The test means something only if the screen starts switched on.
    ASSERT_TRUE(isWelcomeScreenEnabled());
    bool seen = false;
    QTimer closer;
    // Every tick acts on the dialog while it shows: on a loaded machine the
    // first tick can come while it is still being shown, and a close then is
    // undone by the show.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<WelcomeScreenDialog*>(QApplication::activeModalWidget());
        // Does nothing until the screen is the active modal widget and visible; the next tick
        // tries again.
        if (!dialog || !dialog->isVisible())
            return;
        seen = true;
        // Checked first because the timer repeats: a second click would clear the box again.
        if (!dialog->dontShowAgainCheckBox->isChecked())
            dialog->dontShowAgainCheckBox->click();
        dialog->close();
    });
    closer.start(20);
    // Blocks in the modal loop, where the timer's ticks are handled.
    showWelcomeScreenIfEnabled(nullptr);
    // Stopped so that no later tick can act on a dialog opened further down.
    closer.stop();
    EXPECT_TRUE(seen);
    EXPECT_FALSE(isWelcomeScreenEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // Switched off, nothing shows.
    seen = false;
    // If a dialog did open, this would fire inside its modal loop and see it; otherwise
    // processEvents below runs it and it finds none.
    QTimer::singleShot(0, [&] { seen = QApplication::activeModalWidget() != nullptr; });
    showWelcomeScreenIfEnabled(nullptr);
    QApplication::processEvents();
    EXPECT_FALSE(seen);
}

// ---- Gallery

TEST_F(WelcomeScreenTest, GalleryInBothSchemes)
{
    {
        QtRecentFilesList list;
        for (const char* name : {"Drum Loop.vlh", "Live Set.vlh", "Sketch.vlh"})
            list.addFile(PortableFilePath(makeFile(name), PortableFilePath::NATIVE_PATH));
    }
    // Each round sets the style and the stored settings together, then builds a new screen that
    // has to pick the scheme up.
    for (const int scheme : {AppearanceSettings::DARK_COLOUR_SCHEME, AppearanceSettings::LIGHT_COLOUR_SCHEME}) {
        // Through the style's source, whose record the screen reads.
        useColourScheme(scheme);
        AppearanceSettings settings;
        settings.colourScheme_ = scheme;
        appearanceSettingsSource()->applySettings(settings);
        WelcomeScreenDialog dialog;
        EXPECT_EQ(dialog.darkColorSchemeRadioButton->isChecked(), scheme == AppearanceSettings::DARK_COLOUR_SCHEME);
        dialog.fitSize();
        dialog.show();
        QApplication::processEvents();
        const QString folder = QStringLiteral(VELMORA_GALLERY_DIR "/dialogs");
        // Saving an image does not create missing folders.
        QDir().mkpath(folder);
        const QImage image = dialog.grab().toImage();
        ASSERT_TRUE(image.save(folder + QStringLiteral("/welcome-screen-") + QLatin1String(schemeName(scheme)) +
                               QStringLiteral(".png")));
        // The banner's top right corner is the picture of the scheme.
        const QImage banner(dialog.bannerPath());
        // A path that does not load gives a null image, whose pixels could not be compared.
        ASSERT_FALSE(banner.isNull());
        // Turns a point 2 pixels in from the label's top right corner into the dialog's
        // coordinates, which are those of the grabbed image.
        const QPoint corner = dialog.bannerLabel->mapTo(&dialog, QPoint(dialog.bannerLabel->width() - 2, 2));
        // Going through QColor drops any alpha, so only the red, green and blue parts are
        // compared.
        EXPECT_EQ(QColor(image.pixel(corner)).rgb(), QColor(banner.pixel(banner.width() - 2, 2)).rgb());
    }
    // Leaves the shared scheme on dark, as the banner test does, whichever scheme the loop ended
    // on.
    useColourScheme(AppearanceSettings::DARK_COLOUR_SCHEME);
}

} // namespace

#include "WelcomeScreenTest.moc"
