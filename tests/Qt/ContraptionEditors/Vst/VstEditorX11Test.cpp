// The plug-in's own editor embedded on a real X server (ctest runs this
// program under Xvfb on the xcb platform): our editor test plug-in draws
// into the window it is handed through a connection of its own; the X
// server's view of the windows is read with xwininfo and driven with
// xdotool. Debian's dpf-plugins-vst editors (OpenGL) are the real peers.

#include "Qt/ContraptionEditors/Vst/VstForm.h"

#include "EditorPluginControl.h"

#include "Portable/Application/Document/ContraptionView.h"
#include "Portable/Application/Document/ContraptionViewCollection.h"
#include "Portable/Application/Document/VLDocument.h"
#include "Portable/Application/VLPatch.h"
#include "Portable/Settings/AppearanceSettings.h"
#include "Qt/ContraptionEditors/VLContraptionEditorFrame.h"
#include "Qt/ContraptionEditors/VLContraptionEditorsPane.h"
#include "Qt/VstCrash/VstCrashDialogs.h"
#include "Qt/VstCrash/VstCrashInformationDialog.h"
#include "Support/AppearanceSchemes.h"
#include "VST/Plugins/TestPluginFaults.h"
#include "VST/VstEditorBuilderHook.h"
#include "VST/VstFaultGuard.h"
#include "VST/VstSPTestSupport.h"

#include <QtCore/QDir>
#include <QtGui/QAction>
#include <QtGui/QScreen>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>
#include <array>
#include <cstdio>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Checks the embedded editor from three sides: what the form reports, what the plug-in answers to
// its vendor commands, and what X clients started through the shell see. A test creates its
// plug-in on the fixture's document, opens the view in the pane, and compares window ids, sizes or
// pixels across these sides. The form, the plug-in and the X server learn of a change at different
// moments, so checks process events first, or poll or wait for a set time. Window ids are copied
// out before a frame is deleted, because deleting the frame takes the form with it and the ids are
// then used to ask the server whether the windows are gone.
struct CommandResult
{
    // Stays -1 when the pipe cannot be opened. Otherwise it holds the raw wait status from pclose,
    // not the exit code: an exit code of 1 arrives as 256, so compare it with 0 alone.
    int status = -1;
    std::string output;
};

// Runs a shell command and blocks until it ends, with error output merged in so that a failing
// check can print the reason. Qt handles no events meanwhile.
CommandResult run(const std::string& command)
{
    CommandResult result;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return result;
    std::array<char, 4096> chunk{};
    std::size_t got = 0;
    // The byte count is passed to append because fread adds no terminator. A count of 0 means end
    // of output or a read error.
    while ((got = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0)
        result.output.append(chunk.data(), got);
    // Closing comes after reading to the end: with output still pending, the command could die of
    // a broken pipe and report a status that is not its own.
    result.status = ::pclose(pipe);
    return result;
}

std::string hex(uint32_t window)
{
    // The longest text is "0xffffffff", ten characters and a terminator, so 32 bytes suffice.
    char text[32];
    std::snprintf(text, sizeof text, "0x%x", window);
    return text;
}

// The size xwininfo gives a window, or (-1, -1).
QSize xSize(uint32_t window)
{
    // Kept in a named variable because the two matches below point into its output until the
    // numbers are converted.
    const CommandResult info = run("xwininfo -id " + hex(window));
    std::smatch width;
    std::smatch height;
    // A missing window makes xwininfo fail, and the status test then skips both searches. The
    // capital W matters: the report also has a "Border width" line.
    if (info.status != 0 || !std::regex_search(info.output, width, std::regex("Width: (\\d+)")) ||
        !std::regex_search(info.output, height, std::regex("Height: (\\d+)")))
        return QSize(-1, -1);
    return QSize(std::stoi(width[1]), std::stoi(height[1]));
}

// The direct children of a window with their sizes, as xwininfo -tree
// lists them: "0x... (name): ()  WxH+x+y  +X+Y".
std::vector<std::pair<uint32_t, QSize>> xChildren(uint32_t window)
{
    std::vector<std::pair<uint32_t, QSize>> children;
    const CommandResult tree = run("xwininfo -children -id " + hex(window));
    // Takes the id and the first WxH+x+y after it; offsets may be negative, as in "+-5". A line
    // such as `0x400001 (has no name): ()  320x200+0+0  +24+44` gives 0x400001 and 320 x 200.
    // Leading white space is required, which keeps out the header lines, where words stand before
    // the id.
    const std::regex line("\\n\\s+(0x[0-9a-f]+) .*?(\\d+)x(\\d+)\\+-?\\d+\\+-?\\d+");
    for (auto it = std::sregex_iterator(tree.output.begin(), tree.output.end(), line);
         it != std::sregex_iterator(); ++it)
        children.emplace_back(static_cast<uint32_t>(std::stoul((*it)[1], nullptr, 16)),
                              QSize(std::stoi((*it)[2]), std::stoi((*it)[3])));
    return children;
}

using namespace editorplugin;

// Packs a size into one command value, the width above the low 16 bits: 400 x 300 becomes 400 *
// 65536 + 300 = 26214700. The height is or-ed in unmasked, so it must lie in 0 to 65535 or it
// would overwrite the width.
intptr_t packedSize(int width, int height)
{
    return (static_cast<intptr_t>(width) << 16) | height;
}

// Holds the document, the plug-in type and a shown pane for one test. Plug-ins live in the
// document's patch and editors in the pane, so a test deletes at most the frames.
class VstEditorX11Test : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here skips the test body, but TearDown still runs, with pane_ still
        // null.
        ASSERT_TRUE(VstForm::canEmbedCustomEditors()) << "run under Xvfb with QT_QPA_PLATFORM=xcb";
        setGuiThreadIdentity(std::this_thread::get_id());
        VstFaultGuard::install();
        document_ = VLDocument::createSingleton();
        installVstEditorBuilders();
        registerVstEditorBuilder("TestEditor");
        pane_ = std::make_unique<VLContraptionEditorsPane>();
        pane_->resize(900, 700);
        pane_->show();
        // Screen grabs and simulated clicks need a window that is really on the screen, not just
        // created.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(pane_.get()));
        // Counts crash dialogs instead of running them, since a modal one would block the test.
        // The callback holds this fixture, so TearDown has to replace it.
        setVstCrashDialogRunner([this](VstCrashInformationDialog&) { ++crashDialogs_; });
    }
    void TearDown() override
    {
        // The pane goes first: its editors show views that belong to the document.
        pane_.reset();
        VLDocument::deleteSingleton();
        unregisterVstEditorBuilders();
        setVstEditorBuilderHook(nullptr);
        setVstCrashDialogRunner({});
    }

    VstSP& makeEditorPlugin(int32_t parameters = 2, int32_t programs = 1)
    {
        // The shape applies to instances made afterwards, so it is set before createContraption. A
        // failed assertion inside configureEditorPlugin leaves that function alone, and creation
        // still follows.
        configureEditorPlugin(parameters, programs, effFlagsHasEditor);
        auto* sp = dynamic_cast<VstSP*>(document_->patch().createContraption(editorPlugin_.index()));
        EXPECT_NE(sp, nullptr);
        return *sp;
    }
    ContraptionView* viewOf(VstSP& sp) { return document_->contraptionViews().viewOf(&sp); }

    // Opens the editor through the pane, as the program does, and returns its form. The result is
    // null when there is no frame or when its content is not a VstForm, so tests check it before
    // use.
    VstForm* open(VstSP& sp)
    {
        pane_->openContraptionEditor(viewOf(sp), true);
        VLContraptionEditorFrame* frame = pane_->findContraptionEditorFrame(viewOf(sp));
        EXPECT_NE(frame, nullptr);
        if (frame == nullptr)
            return nullptr;
        // Lets work queued by the opening, such as resizes, finish before a test looks at sizes.
        QApplication::processEvents();
        return dynamic_cast<VstForm*>(frame->contentWidget());
    }
    // Relies on the form being a direct child of its frame. Once the frame is deleted the form is
    // gone too, so neither pointer may be used again.
    VLContraptionEditorFrame* frameOf(VstForm* form) { return qobject_cast<VLContraptionEditorFrame*>(form->parentWidget()); }

    // Not owned here: made by createSingleton in SetUp and ended by deleteSingleton in TearDown.
    VLDocument* document_ = nullptr;
    vsptest::TestPluginBuilder editorPlugin_{"Plugins.TestEditor", VELMORA_TEST_EDITOR_PLUGIN};
    std::unique_ptr<VLContraptionEditorsPane> pane_;
    // Incremented by the runner set in SetUp, once for each dialog asked for.
    int crashDialogs_ = 0;
};

TEST_F(VstEditorX11Test, TheEditorIsEmbeddedAtTheSizesThePluginAsksFor)
{
    VstSP& sp = makeEditorPlugin();
    // The rectangle grows once the editor is open.
    pluginCommand(sp, 6, packedSize(400, 300));
    VstForm* form = open(sp);
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(form->isCustomEditorMode());
    ASSERT_NE(form->customEditorParentWidget(), nullptr);
    EXPECT_TRUE(form->isIdleTimerRunning());
    EXPECT_TRUE(form->customEditorAction()->isChecked());
    EXPECT_TRUE(form->customEditorAction()->isEnabled());
    // Copied as a number, because it is needed after the widget has been destroyed.
    const uint32_t ours = form->customEditorParentWidget()->windowHandle();
    // Command 10 gives the plug-in's own window id, and 0 while its editor is closed.
    const auto pluginWindow = static_cast<uint32_t>(pluginCommand(sp, 10));
    ASSERT_NE(pluginWindow, 0U);

    // The plug-in's window is the child of ours, and both have the grown
    // size; the frame fits it.
    const auto children = xChildren(ours);
    ASSERT_EQ(children.size(), 1U) << run("xwininfo -tree -id " + hex(ours)).output;
    EXPECT_EQ(children[0].first, pluginWindow);
    EXPECT_EQ(children[0].second, QSize(400, 300));
    EXPECT_EQ(form->customEditorParentWidget()->size(), QSize(400, 300));
    // The frame adds its own borders, so its size is compared with the one it computes for this
    // content.
    EXPECT_EQ(frameOf(form)->size(), frameOf(form)->frameSizeForContent(QSize(400, 300)));

    // audioMasterSizeWindow: exactly that size.
    EXPECT_EQ(pluginCommand(sp, 7, packedSize(640, 480)), 1);
    QApplication::processEvents();
    EXPECT_EQ(form->customEditorParentWidget()->size(), QSize(640, 480));
    // The widget already knows its new size, but the server may apply it later, so its answer is
    // polled for up to two seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return xSize(ours) == QSize(640, 480); }, 2000)) << xSize(ours).width();
    EXPECT_EQ(frameOf(form)->size(), frameOf(form)->frameSizeForContent(QSize(640, 480)));

    // The plug-in resizes its own window: the form follows.
    pluginCommand(sp, 8, packedSize(500, 350));
    // The resize happens on the plug-in's own connection, and the form learns of it through later
    // events, hence the polling.
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->customEditorParentWidget()->size() == QSize(500, 350); }, 3000));
    EXPECT_EQ(frameOf(form)->size(), frameOf(form)->frameSizeForContent(QSize(500, 350)));

    // The idle calls arrive.
    const intptr_t idles = pluginCommand(sp, 12);
    QTest::qWait(200);
    // The count is cumulative, so it is compared with the reading from before the wait.
    EXPECT_GT(pluginCommand(sp, 12), idles);

    // The pane stays a canvas without X windows of its own: only the
    // embedding widget is native.
    EXPECT_EQ(pane_->canvas()->internalWinId(), 0U);
    EXPECT_EQ(frameOf(form)->internalWinId(), 0U);
    EXPECT_EQ(form->internalWinId(), 0U);

    // Closing the editor leaves no window of the plug-in behind.
    delete frameOf(form);
    QApplication::processEvents();
    EXPECT_EQ(pluginCommand(sp, 10), 0);
    EXPECT_NE(run("xwininfo -id " + hex(pluginWindow)).status, 0);
    EXPECT_NE(run("xwininfo -id " + hex(ours)).status, 0);
    // With no editor open the request is refused.
    EXPECT_EQ(pluginCommand(sp, 7, packedSize(640, 480)), 0);
    EXPECT_TRUE(sp.isHealthy());
}

// Sizes are the plug-in's word: one no window can have (empty, negative,
// beyond what the X server places) changes nothing, and a size request
// with one is refused.
TEST_F(VstEditorX11Test, SizesNoWindowCanHaveAreRefused)
{
    // Works with bad sizes from two sources: the rectangle the plug-in reports (command 5) and the
    // size it requests (command 7).
    VstSP& sp = makeEditorPlugin();
    // An empty rectangle before and after opening: the window keeps its
    // first size and stays in sight.
    pluginCommand(sp, 5, packedSize(0, 0));
    VstForm* form = open(sp);
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(form->isCustomEditorMode());
    const uint32_t ours = form->customEditorParentWidget()->windowHandle();
    // With no usable rectangle the embedding widget stays at 100 x 100.
    EXPECT_EQ(form->customEditorParentWidget()->size(), QSize(100, 100));
    EXPECT_TRUE(QTest::qWaitFor([&] { return xSize(ours) == QSize(100, 100); }, 2000)) << xSize(ours).width();
    EXPECT_NE(run("xwininfo -id " + hex(ours)).output.find("IsViewable"), std::string::npos);
    EXPECT_EQ(frameOf(form)->size(), frameOf(form)->frameSizeForContent(QSize(100, 100)));

    // Sets a size that differs from the first one, so that a refused request which still changed
    // something would show.
    ASSERT_EQ(pluginCommand(sp, 7, packedSize(640, 480)), 1);
    // A width of -5 with a height of 100 packs to -327580, so the sign survives in the upper bits.
    // 40000 is beyond 32767, the largest X coordinate.
    for (const QSize size : {QSize(0, 0), QSize(-5, 100), QSize(100, 0), QSize(40000, 100)}) {
        SCOPED_TRACE(testing::Message() << size.width() << " x " << size.height());
        EXPECT_EQ(pluginCommand(sp, 7, packedSize(size.width(), size.height())), 0);
        // A resize that was merely queued would take effect here and fail the checks below.
        QApplication::processEvents();
        EXPECT_EQ(form->customEditorParentWidget()->size(), QSize(640, 480));
        EXPECT_EQ(frameOf(form)->size(), frameOf(form)->frameSizeForContent(QSize(640, 480)));
    }
    EXPECT_EQ(xSize(ours), QSize(640, 480));
    EXPECT_TRUE(sp.isHealthy());
}

TEST_F(VstEditorX11Test, TheDefaultEditorChoiceAndTheSwitchBetweenBoth)
{
    VstSP& sp = makeEditorPlugin(3);
    // Set before opening, so that the form starts in the generic table.
    viewOf(sp)->setUseVstDefaultEditor(true);
    VstForm* form = open(sp);
    ASSERT_NE(form, nullptr);
    EXPECT_FALSE(form->isCustomEditorMode());
    EXPECT_TRUE(form->genericEditorAction()->isChecked());
    // No window id: showing the table did not open the plug-in's editor at all.
    EXPECT_EQ(pluginCommand(sp, 10), 0);

    form->customEditorAction()->trigger();
    ASSERT_TRUE(form->isCustomEditorMode());
    EXPECT_FALSE(form->tableView()->isVisible());
    const auto pluginWindow = static_cast<uint32_t>(pluginCommand(sp, 10));
    ASSERT_NE(pluginWindow, 0U);
    // 320 x 200 is the size the test plug-in starts with when no command has changed it.
    EXPECT_EQ(xSize(pluginWindow), QSize(320, 200));

    form->genericEditorAction()->trigger();
    QApplication::processEvents();
    EXPECT_FALSE(form->isCustomEditorMode());
    // Leaving custom mode destroys the embedding widget, so its pointer must be fetched again
    // after a switch.
    EXPECT_EQ(form->customEditorParentWidget(), nullptr);
    EXPECT_FALSE(form->isIdleTimerRunning());
    EXPECT_TRUE(form->tableView()->isVisible());
    EXPECT_NE(run("xwininfo -id " + hex(pluginWindow)).status, 0);
    // The choice is not stored.
    EXPECT_TRUE(viewOf(sp)->useVstDefaultEditor());
}

TEST_F(VstEditorX11Test, AClickRaisesAndSelectsAndKeysGoToThePlugin)
{
    VstSP& sp = makeEditorPlugin();
    VstForm* form = open(sp);
    ASSERT_NE(form, nullptr);
    VstSP& other = makeEditorPlugin();
    viewOf(other)->setUseVstDefaultEditor(true);
    VstForm* otherForm = open(other);
    ASSERT_NE(otherForm, nullptr);
    // Placed 20 pixels to the right of the first frame, so that it does not cover the point
    // clicked later.
    frameOf(otherForm)->move(frameOf(form)->geometry().topRight() + QPoint(20, 0));
    // Selecting the second frame first makes the later selection of the first one the work of the
    // click.
    frameOf(otherForm)->raiseAndSelect();
    QApplication::processEvents();
    ASSERT_FALSE(frameOf(form)->isSelected());

    // A shortcut of the program on the key the plug-in gets.
    int shortcutsFired = 0;
    QAction shortcut(pane_.get());
    shortcut.setShortcut(QKeySequence(Qt::Key_K));
    shortcut.setShortcutContext(Qt::ApplicationShortcut);
    QObject::connect(&shortcut, &QAction::triggered, [&] { ++shortcutsFired; });
    // An application shortcut is live only while its action belongs to a widget.
    pane_->addAction(&shortcut);

    const auto pluginWindow = static_cast<uint32_t>(pluginCommand(sp, 10));
    ASSERT_NE(pluginWindow, 0U);
    // The click comes from outside through the X server and lands in the plug-in's window, so Qt
    // gets no mouse event made by the test.
    ASSERT_EQ(run("xdotool mousemove --window " + std::to_string(pluginWindow) + " 50 50 click 1").status, 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return frameOf(form)->isSelected(); }, 3000));
    EXPECT_FALSE(frameOf(otherForm)->isSelected());
    const CommandResult focus = run("xdotool getwindowfocus");
    EXPECT_EQ(std::stoul(focus.output), pluginWindow) << focus.output;

    ASSERT_EQ(run("xdotool key k").status, 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return pluginCommand(sp, 9) >= 1; }, 3000));
    // An absence cannot be polled for, so a wrongly fired shortcut is given another 100 ms to turn
    // up.
    QTest::qWait(100);
    EXPECT_EQ(shortcutsFired, 0);
    pane_->removeAction(&shortcut);
}

TEST_F(VstEditorX11Test, ACrashInTheIdleCallShowsTheBanner)
{
    VstSP& sp = makeEditorPlugin();
    VstForm* form = open(sp);
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(form->isCustomEditorMode());
    // The test makes no idle call itself: the form's next timer tick runs into the fault.
    setFault(sp.effect(), TestPluginFault::nullWrite, effEditIdle);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !sp.isHealthy(); }, 3000));
    // Waited for separately, since the banner may follow the loss of health only at a later
    // update.
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->isCrashBannerShown(); }, 3000));
    QApplication::processEvents();
    EXPECT_FALSE(form->isIdleTimerRunning());
    // After a crash the embedding widget is hidden but still exists, unlike after a switch to the
    // table.
    EXPECT_FALSE(form->customEditorParentWidget()->isVisible());
    EXPECT_FALSE(form->customEditorAction()->isEnabled());
    EXPECT_FALSE(form->genericEditorAction()->isEnabled());
    EXPECT_FALSE(form->programsAction()->isEnabled());
    EXPECT_TRUE(form->crashLabel()->isVisible());
    QTest::mouseClick(form->crashInfoButton(), Qt::LeftButton);
    EXPECT_EQ(crashDialogs_, 1);
    // Closing a crashed plug-in's editor calls nothing and leaves no window.
    const uint32_t ours = form->customEditorParentWidget()->windowHandle();
    delete frameOf(form);
    QApplication::processEvents();
    EXPECT_NE(run("xwininfo -id " + hex(ours)).status, 0);
}

TEST_F(VstEditorX11Test, GalleryPicturesOfTheEmbeddedEditor)
{
    const QString folder = QStringLiteral(VELMORA_GALLERY_DIR "/vst-editor");
    ASSERT_TRUE(QDir().mkpath(folder));
    VstSP& sp = makeEditorPlugin();
    for (int scheme : {AppearanceSettings::DARK_COLOUR_SCHEME, AppearanceSettings::LIGHT_COLOUR_SCHEME}) {
        useColourScheme(scheme);
        VstForm* form = open(sp);
        ASSERT_NE(form, nullptr);
        VLContraptionEditorFrame* frame = frameOf(form);
        // Gives the plug-in time to draw, which it does on its own connection.
        QTest::qWait(200);
        const QPoint origin = frame->mapTo(pane_.get(), QPoint(0, 0));
        // Grabs from the screen, because what the plug-in draws is not in Qt's own picture of the
        // widget.
        const QPixmap picture = QGuiApplication::primaryScreen()->grabWindow(
            pane_->winId(), origin.x(), origin.y(), frame->width(), frame->height());
        const QImage image = picture.toImage();
        // The plug-in's own colour shows inside the frame.
        const QPoint inside = form->customEditorParentWidget()->mapTo(frame, QPoint(100, 100));
        // The mask drops the alpha byte. The expected colour is 0xFFFFFF ^ 0x3366CC = 0xCC9933.
        EXPECT_EQ(image.pixelColor(inside).rgb() & 0xFFFFFF, 0xFFFFFFU ^ 0x3366CCU)
            << std::hex << image.pixelColor(inside).rgb();
        const QString suffix = QStringLiteral("-%1.png").arg(QString::fromLatin1(schemeName(scheme)));
        EXPECT_TRUE(image.save(folder + "/embedded-editor" + suffix));
        // The next round then builds a new editor under the other colour scheme.
        delete frame;
        QApplication::processEvents();
    }
}

TEST_F(VstEditorX11Test, AFramePartlyOutOfThePaneClipsTheEditor)
{
    // The pane inside a larger window, so that what lies below it is not
    // clipped by the window's own edge.
    QWidget host;
    // Large enough to hold even the clipped parts: the pane ends at x 720 and y 520, so the editor
    // reaches at most 940 and 640, and the sampled points stay inside the grabbed picture.
    host.resize(1000, 900);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    pane_->setParent(&host);
    // The pane goes back to being a window of its own, its editors closed
    // first, however the test ends.
    struct GiveBack
    {
        VLContraptionEditorsPane* pane;
        // Declared after host, so it runs before host is destroyed. Otherwise host would delete
        // the pane as its child although pane_ owns it.
        ~GiveBack()
        {
            for (QObject* child : pane->canvas()->children())
                if (auto* frame = qobject_cast<VLContraptionEditorFrame*>(child))
                    delete frame;
            QApplication::processEvents();
            pane->setParent(nullptr);
        }
    } giveBack{pane_.get()};
    pane_->setGeometry(20, 20, 700, 500);
    // setParent hides a widget, so the pane has to be shown again.
    pane_->show();
    QApplication::processEvents();

    VstSP& sp = makeEditorPlugin();
    VstForm* form = open(sp);
    ASSERT_NE(form, nullptr);
    VLContraptionEditorFrame* frame = frameOf(form);
    QWidget* editor = form->customEditorParentWidget();
    QWidget* viewport = pane_->viewport();
    const uint32_t pluginColour = 0xFFFFFFU ^ 0x3366CCU;
    struct Case
    {
        const char* name;
        QPoint editorTopLeft; // in the viewport
    };
    // The editor is 320 x 200, so the first case leaves 80 of its rows in sight and the second 100
    // of its columns.
    const Case cases[] = {
        {"past the bottom", QPoint(40, viewport->height() - 80)},
        {"past the right", QPoint(viewport->width() - 100, 40)},
        {"inside", QPoint(40, 40)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The frame is what moves, so the editor's offset within it is subtracted: with an offset
        // of (4, 24), a target of (40, 40) puts the frame at (36, 16).
        const QPoint editorInFrame = editor->mapTo(frame, QPoint(0, 0));
        frame->move(frame->parentWidget()->mapFrom(viewport, c.editorTopLeft - editorInFrame));
        QTest::qWait(300);
        const QImage image = QGuiApplication::primaryScreen()->grabWindow(host.winId()).toImage();
        const QRect viewportInHost(viewport->mapTo(&host, QPoint(0, 0)), viewport->size());
        const QRect editorInHost(editor->mapTo(&host, QPoint(0, 0)), editor->size());
        ASSERT_EQ(editorInHost.size(), QSize(320, 200));
        int inside = 0;
        int outside = 0;
        // Sampling each fourth pixel both ways gives 80 x 50 = 4000 points.
        for (int y = editorInHost.top(); y <= editorInHost.bottom(); y += 4) {
            for (int x = editorInHost.left(); x <= editorInHost.right(); x += 4) {
                const bool plugin = (image.pixelColor(x, y).rgb() & 0xFFFFFF) == pluginColour;
                // Both counters count wrong points: in sight the plug-in's colour must be there,
                // out of sight it must not.
                if (viewportInHost.contains(x, y))
                    inside += plugin ? 0 : 1;
                else
                    outside += plugin ? 1 : 0;
            }
        }
        EXPECT_EQ(inside, 0) << "points in sight without the plug-in's colour";
        EXPECT_EQ(outside, 0) << "points out of sight in the plug-in's colour";
    }
}

// Debian's dpf-plugins-vst: OpenGL editors inside our window.
TEST_F(VstEditorX11Test, DebiansPluginEditorsOpenAsOurChildAndCloseCleanly)
{
    vsptest::TestPluginBuilder debian{"Plugins.3BandEQ", "/usr/lib/vst/3BandEQ-vst.so"};
    registerVstEditorBuilder("3BandEQ");
    auto* sp = dynamic_cast<VstSP*>(document_->patch().createContraption(debian.index()));
    ASSERT_NE(sp, nullptr);
    // Without this flag there would be no custom editor for the checks below to look at.
    ASSERT_NE(sp->effect()->flags & effFlagsHasEditor, 0);
    VstForm* form = open(*sp);
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(form->isCustomEditorMode());
    int width = 0;
    int height = 0;
    ASSERT_TRUE(form->customEditorRect(width, height));
    EXPECT_GT(width, 0);
    QTest::qWait(300);
    const uint32_t ours = form->customEditorParentWidget()->windowHandle();
    const auto children = xChildren(ours);
    ASSERT_GE(children.size(), 1U) << run("xwininfo -tree -id " + hex(ours)).output;
    EXPECT_EQ(children[0].second, QSize(width, height));
    EXPECT_EQ(form->customEditorParentWidget()->size(), QSize(width, height));
    // The libraries the editor brought in (its OpenGL driver among them)
    // unload when it closes, leaving the blocks they keep for the process's
    // life pointed to by nothing: leaks, to the leak checker, of no module it
    // can name. They stay loaded.
    std::vector<std::string> loaded;
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* names) {
            // The main program is listed with an empty name and is skipped.
            if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0')
                static_cast<std::vector<std::string>*>(names)->push_back(info->dlpi_name);
            // A result other than 0 would end the walk early.
            return 0;
        },
        &loaded);
    // Done after the walk and before the editor closes. RTLD_NOLOAD loads nothing new,
    // RTLD_NODELETE pins what is there, and the handles are dropped on purpose.
    for (const std::string& library : loaded)
        ::dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    delete frameOf(form);
    QApplication::processEvents();
    EXPECT_TRUE(sp->isHealthy());
    EXPECT_NE(run("xwininfo -id " + hex(children[0].first)).status, 0);
}

} // namespace
