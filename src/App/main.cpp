#include "App/CrashReportBox.h"
#include "Portable/Application/Core/VelmoraApplication.h"
#include "Portable/Application/Document/VLDocument.h"
#include "Portable/Foundation/ProductLinks.h"
#include "Portable/Interfaces/StartupProgress.h"
#include "Qt/AppearanceColours.h"
#include "Qt/Automation/Panel/AutomationPanelWidget.h"
#include "Qt/ContraptionEditors/VLContraptionEditorsPane.h"
#include "Qt/ContraptionEditors/Vst/VstForm.h"
#include "Qt/Dialogs/QuickMapMidiDialog.h"
#include "Qt/Dialogs/StandAloneDialogs.h"
#include "Qt/Dialogs/WelcomeScreen/WelcomeScreenDialog.h"
#include "Qt/MainWindow/MainWindowParts.h"
#include "Qt/MainWindow/VLMainWindow.h"
#include "Qt/Metasurface/MetasurfaceWindow.h"
#include "Qt/ParameterControlDialog/ParameterControlDialog.h"
#include "Qt/Patcher/VLPatcherPanel.h"
#include "Qt/Startup/DisplayCheck.h"
#include "Qt/Startup/FloatingPointResetEventFilter.h"
#include "Qt/Startup/SplashStartupProgress.h"
#include "Qt/Startup/StartupPaths.h"
#include "Qt/Startup/VLQtSplashScreen.h"
#include "Qt/ToolWindows/ToolWindowBindings.h"
#include "Qt/VLMessageBox.h"
#include "Qt/VLQtClipboard.h"
#include "Qt/VelmoraStyle.h"
#include "Qt/VstCrash/VstCrashGuard.h"
#include "VST/VstThreadKind.h"
#include "Win32/CrashReporter.h"
#include "Win32/DocumentFileTypes.h"
#include "Win32/Win32FileSystem.h"

#include <QtCore/QPointer>
#include <QtGui/QIcon>
#include <QtWidgets/QApplication>

#include <cxxabi.h>

#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <thread>

namespace {

// The program's application object; it adds nothing to the toolkit's.
class VelmoraQApplication : public QApplication
{
public:
    VelmoraQApplication(int& argc, char** argv) : QApplication(argc, argv) {}
};

// The box for an exception that reached main: the user learns that the
// program ends and whom to tell.
void showFatalErrorBox(const char* what)
{
    const QString text = QStringLiteral("You've found a bug. Velmora must close now, sorry about that.\r\n"
                                        "Please notify the developer (") +
                         QString::fromLatin1(velmora::developerEmailAddress) +
                         QStringLiteral(") so the fault can be fixed.\r\n"
                                        "Error details: unhandled exception '") +
                         QString::fromLocal8Bit(what) + QStringLiteral("'.");
    VLMessageBox::critical(nullptr, text, QMessageBox::Ok);
}

// The type of the exception being handled, readable, for the error stream
// (there is no text to show for an object of an unknown class).
std::string currentExceptionTypeName()
{
    const std::type_info* type = abi::__cxa_current_exception_type();
    if (type == nullptr)
        return "unknown";
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> demangled(abi::__cxa_demangle(type->name(), nullptr, nullptr, &status),
                                                           &std::free);
    return status == 0 && demangled ? demangled.get() : type->name();
}

// Saves the open document as the emergency copy through its own save, so
// the copy is what Save would have written there. The program ends right
// after: no dialog may open, and the document keeps its own path.
bool saveEmergencyCopy(const std::string& path)
{
    VLDocument* document = VLDocument::singleton();
    if (document == nullptr)
        return false;
    document->setDocumentDialogs(nullptr);
    const PortableFilePath ownPath = document->filePath();
    document->setFilePath(PortableFilePath(path, PortableFilePath::NATIVE_PATH));
    const bool saved = document->save();
    document->setFilePath(ownPath);
    return saved;
}

// The event loop, behind the plug-in crash guard: a fault in a plug-in's
// code outside its guarded calls stops the devices, saves a copy of the
// document, and shows the report in a copy of this program started with
// "--show-crash-report" before the program ends.
int runEventLoop()
{
    VstCrashRecoveryHooks hooks;
    hooks.emergencyShutdown = [] { VelmoraApplication::emergencyShutdown(); };
    hooks.documentPath = [] {
        const VLDocument* document = VLDocument::singleton();
        const PortableFilePath path = document != nullptr ? document->filePath() : PortableFilePath();
        return path.isEmpty() ? std::string() : path.toNativePath();
    };
    hooks.saveEmergencyCopy = saveEmergencyCopy;
    if (const PortableFilePath dataFolder = programApplicationDataFolder(true); !dataFolder.isEmpty())
        hooks.dataFolder = dataFolder.toNativePath();
    hooks.boxProgram = "/proc/self/exe";
    return runApplicationWithVstCrashGuard(hooks);
}

// Everything from the style to the end of shutdown, with the toolkit.
int runProgram(int argc, char** argv)
{
    // The style reads the appearance settings; its palette becomes the
    // application's, and the desktop's colours and fonts are not used.
    auto* style = new VelmoraStyle();
    AppearanceColours* colours = new AppearanceColours(style->standardPalette());
    QApplication::setStyle(style);
    QApplication::setDesktopSettingsAware(false);

    VelmoraQApplication application(argc, argv);
    // The toolkit took the user's locale for everything; numbers are read
    // and written with a point whatever the user's language.
    std::setlocale(LC_NUMERIC, "C");
    installAppearanceColours(colours);
    AppearanceColours::release(colours);
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/images/velmora.png")));
    FloatingPointResetEventFilter floatingPointReset;
    application.installNativeEventFilter(&floatingPointReset);
    // Copy and paste go through the desktop's clipboard, so that a clipping
    // reaches another copy of the program and other programs; the clipboard
    // is back inside the process before the toolkit goes.
    struct SystemClipboard
    {
        SystemClipboard() { VLQtClipboard::install(); }
        ~SystemClipboard() { VLQtClipboard::uninstall(); }
    } systemClipboard;

    int result = 0;
    bool coreStarted = false;
    std::unique_ptr<FileOpenEventFilter> fileOpenFilter;
    QPointer<VLQtSplashScreen> splash;
    // The fatal box must not open behind the splash.
    const auto closeSplash = [&splash] {
        if (splash) {
            splash->close();
            delete splash;
        }
    };
    try {
        registerDocumentFileTypes();
        setGuiThreadIdentity(std::this_thread::get_id());

        fileOpenFilter = std::make_unique<FileOpenEventFilter>();
        application.installEventFilter(fileOpenFilter.get());

        splash = new VLQtSplashScreen(VLQtSplashScreen::StartupMode);
        splash->show();
        QCoreApplication::processEvents();

        SplashStartupProgress progress;
        setStartupProgress(&progress);
        coreStarted = true;
        // Before the core starts: its plug-in scan registers the editors.
        installVstEditorBuilders();
        try {
            VelmoraApplication::create();
        } catch (...) {
            setStartupProgress(nullptr);
            throw;
        }
        setStartupProgress(nullptr);
        if (VLQtSplashScreen::current() != nullptr)
            showStartupMessage(QStringLiteral("Initializing user interface..."), 0.01f);

        application.removeEventFilter(fileOpenFilter.get());

        mainWindowParts::setDocumentOpener(&VLMainWindow::openDocumentInWindow);
        mainWindowParts::setEditorsPaneCreator([] { return VLContraptionEditorsPane::instance(); });
        registerToolWindows();
        registerMetasurfaceWindow();
        registerParameterControlDialog();
        registerQuickMapMidiDialog();
        installStandAloneDialogs();
        mainWindowParts::setPatcherPanelCreator(&createPatcherPanel);
        mainWindowParts::setAutomationPanelCreator(&createAutomationPanelWidget);
        mainWindowParts::setAutomationRecordBlinker(&blinkAutomationRecordButtons);
        mainWindowParts::setWelcomeScreenShower(&showWelcomeScreenIfEnabled);
        QPointer<VLMainWindow> window = new VLMainWindow();
        window->setWindowIcon(QIcon(QStringLiteral(":/images/velmora.png")));
        // The arguments as the toolkit left them, in their own bytes.
        QList<QByteArray> arguments;
        for (int i = 0; i < argc; ++i)
            arguments.append(QByteArray(argv[i]));
        QByteArray documentPath;
        QByteArray documentSetPath;
        applyStartupPaths(fileOpenFilter->filePath(), arguments, documentPath, documentSetPath);
        window->setCommandLinePaths(documentPath, documentSetPath);
        if (splash)
            splash->finish(window);

        // The splash waits for the window in an event loop of its own, in
        // which the start-up actions may run; a close of the window there
        // came before the program's loop, so nothing ended that loop and
        // the program would have run on with no window.
        if (window && window->isVisible())
            result = runEventLoop();
        else
            delete window;

        if (VLDocument* document = VLDocument::singleton())
            document->clear();
        if (VelmoraApplication* core = VelmoraApplication::instance())
            delete core;
    } catch (const std::exception& e) {
        closeSplash();
        showFatalErrorBox(e.what());
        if (coreStarted)
            VelmoraApplication::emergencyShutdown();
        return 1;
    } catch (...) {
        closeSplash();
        std::fprintf(stderr, "Velmora: unhandled exception of type '%s'; Velmora must close now.\n",
                     currentExceptionTypeName().c_str());
        if (coreStarted)
            VelmoraApplication::emergencyShutdown();
        return 1;
    }
    fileOpenFilter.reset();
    return result;
}

} // namespace

// The process entry. The crash reporter comes first, before any other code
// of the program runs; a crashed copy of the program starts this one with
// "--show-crash-report FILE" to show its report (a plug-in's fault in the
// plug-in crash dialog, any other in the box), which is answered before
// anything else. Without a display the program says how to run it before any
// toolkit object exists. Then the program proper: the toolkit, the document
// types registered with the desktop at every start, the splash screen, the
// core, and the shutdown in order. An exception that reaches here ends the
// program with exit code 1 after the real-time side has been stopped.
int main(int argc, char** argv)
{
    // A write past the file-size limit (ulimit -f) then fails with EFBIG,
    // which the writer reports (an export, a recording, a save), instead of
    // the system's signal ending the program with its documents unsaved.
    std::signal(SIGXFSZ, SIG_IGN);
    installCrashReporter(true);
    if (argc == 3 && std::strcmp(argv[1], "--show-crash-report") == 0) {
        if (isVstModuleCrashReportFile(argv[2]))
            return showPluginFaultReport(argc, argv, argv[2]);
        return showCrashReportBox(argc, argv, argv[2]);
    }

    if (const int code = reportMissingDisplay(argv[0]); code != 0)
        return code;

    return runProgram(argc, argv);
}
