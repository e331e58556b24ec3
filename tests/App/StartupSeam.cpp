// Linked into a copy of the program for its tests, never into the program
// itself. Reads its orders from the environment when the process starts:
//
// VELMORA_SEAM_FAIL_STEP: the number of the core's start-up step that throws
//   (VelmoraApplication::StartupStep). Once the real-time engine exists, that
//   step first plays the document's patch with a sound output on the
//   configured audio device and prints "ports while failing: N" (the JACK
//   ports of this process's client), so that the test sees what must go.
// VELMORA_SEAM_THROW: "standard" (a std::runtime_error "injected start-up
//   fault", the default) or "other" (an object of a class of its own).
//
// VELMORA_SEAM_CLOSE_MAIN_WINDOW: once the event loop runs, the main window
//   is closed as its close button would, so that the program ends by itself
//   where nobody can close it (the offscreen platform).
// VELMORA_SEAM_SOUND_OUTPUT: once the event loop runs, the document's patch
//   gets a sound output, so that starting audio opens the stream's ports.
// VELMORA_SEAM_PLUGIN_EDITOR_CALL: the id of a plug-in the start-up scan
//   registered ("Name?type=vst"). Once the main window shows, the plug-in is
//   added to the document's patch and its dispatcher is called with
//   effEditIdle on the GUI thread without the guard, as the plug-in's own
//   editor window runs its code; "plug-in added: " + its name is printed
//   first, "plug-in returned" after.
//
// Always: message boxes are answered with their first button through the
// program's message-box facade and printed as "box: " + title + "|" + text;
// the start-up step hook prints "decimal point: " + the C library's decimal
// point and "window icon: " + the application's window icon's size (or
// "none") at the first step; and when the process ends after main, the threads
// still running and the ports the process still has are printed as
// "threads at exit: N" and "ports at exit: N".

#include "Portable/Application/Core/VelmoraApplication.h"
#include "Portable/Application/Document/VLDocument.h"
#include "Portable/Application/RealTimeEngine.h"
#include "Portable/Application/VLPatch.h"
#include "Portable/Foundation/Factory.h"
#include "Portable/PatchCore/SignalProcessor.h"
#include "Qt/VLMessageBox.h"
#include "VST/VstAbi.h"
#include "VST/VstSP.h"

#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtGui/QIcon>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMainWindow>

#include <dirent.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace {

struct InjectedFault
{
    int code = 7;
};

// The JACK ports whose names start with this process's client names, read
// with jack_lsp: the engine's client is named after the program. A jack_lsp
// that hangs in the JACK library's close is stopped after what it printed.
// A listing without the server's own ports is one jack_lsp could not make:
// a synchronous server that a loaded machine keeps from its cycle for
// seconds refuses new clients, so such a listing is taken again.
int portsOfThisProgram()
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        FILE* listing = ::popen("timeout 10 stdbuf -oL jack_lsp 2>/dev/null", "r");
        if (listing == nullptr)
            return -1;
        int count = 0;
        bool serverPorts = false;
        char line[512];
        while (std::fgets(line, sizeof line, listing) != nullptr) {
            if (std::string(line).rfind("system:", 0) == 0)
                serverPorts = true;
            else
                ++count;
        }
        ::pclose(listing);
        if (serverPorts)
            return count;
    }
    return -1;
}

int threadsOfThisProcess()
{
    int count = 0;
    DIR* tasks = ::opendir("/proc/self/task");
    if (tasks == nullptr)
        return -1;
    while (const dirent* entry = ::readdir(tasks))
        if (entry->d_name[0] != '.')
            ++count;
    ::closedir(tasks);
    return count;
}

void reportAtExit()
{
    // Qt's own threads (its D-Bus connection's, for one) are detached: the
    // static destructor that stops one returns once the thread has said it is
    // done, a moment before the thread itself is gone. Give such a thread that
    // moment; one that keeps running is still counted.
    int threads = threadsOfThisProcess();
    for (int tries = 0; threads > 1 && tries < 100; ++tries) {
        ::usleep(5000);
        threads = threadsOfThisProcess();
    }
    std::printf("threads at exit: %d\n", threads);
    if (std::getenv("VELMORA_SEAM_FAIL_STEP") != nullptr)
        std::printf("ports at exit: %d\n", portsOfThisProgram());
    std::fflush(stdout);
}

// Closes the main window once it is shown and the event loop runs.
void closeMainWindowWhenRunning()
{
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, timer, [timer] {
        if (QThread::currentThread()->loopLevel() == 0)
            return;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (std::string(widget->metaObject()->className()) == "VLMainWindow" && widget->isVisible()) {
                timer->stop();
                timer->deleteLater();
                const QWidget* central = static_cast<QMainWindow*>(widget)->centralWidget();
                std::printf("central widget: %s\n", central != nullptr ? central->metaObject()->className() : "none");
                std::fflush(stdout);
                widget->close();
                return;
            }
        }
    });
    timer->start(50);
}

// Adds a sound output to the document once the event loop runs.
void addSoundOutputWhenRunning()
{
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, timer, [timer] {
        VLDocument* document = VLDocument::singleton();
        if (QThread::currentThread()->loopLevel() == 0 || document == nullptr)
            return;
        timer->stop();
        timer->deleteLater();
        document->patch().createContraption(Factory<SignalProcessor>::indexOf("SoundOut"));
        // As if the document had been opened with it: closing asks nothing.
        document->clearModified();
        std::printf("sound output added\n");
        std::fflush(stdout);
    });
    timer->start(20);
}

// Adds the plug-in once the main window shows, and runs its editor's idle
// call unguarded.
void callPluginEditorWhenShown(const std::string& id)
{
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, id] {
        VLDocument* document = VLDocument::singleton();
        if (QThread::currentThread()->loopLevel() == 0 || document == nullptr)
            return;
        bool shown = false;
        for (QWidget* widget : QApplication::topLevelWidgets())
            shown = shown || (std::string(widget->metaObject()->className()) == "VLMainWindow" && widget->isVisible());
        if (!shown)
            return;
        timer->stop();
        timer->deleteLater();
        VstSP* plugin = nullptr;
        try {
            plugin = dynamic_cast<VstSP*>(
                document->patch().createContraption(Factory<SignalProcessor>::indexOf(id.c_str())));
        } catch (const std::exception&) {
        }
        if (plugin == nullptr || plugin->effect() == nullptr) {
            std::printf("no plug-in %s\n", id.c_str());
            std::fflush(stdout);
            return;
        }
        std::printf("plug-in added: %s\n", plugin->name().c_str());
        std::fflush(stdout);
        AEffect* effect = plugin->effect();
        effect->dispatcher(effect, effEditIdle, 0, 0, nullptr, 0.0F);
        std::printf("plug-in returned\n");
        std::fflush(stdout);
    });
    timer->start(20);
}

void failingStep(VelmoraApplication::StartupStep step, int failing, bool standard)
{
    if (static_cast<int>(step) != failing)
        return;
    RealTimeEngine* engine = RealTimeEngine::instance();
    VLDocument* document = VLDocument::singleton();
    if (engine != nullptr && document != nullptr) {
        engine->setPatch(&document->patch());
        document->patch().createContraption(Factory<SignalProcessor>::indexOf("SoundOut"));
        engine->startAudio();
        std::printf("ports while failing: %d\n", portsOfThisProgram());
        std::fflush(stdout);
    }
    if (standard)
        throw std::runtime_error("injected start-up fault");
    throw InjectedFault();
}

const bool installed = [] {
    std::atexit(reportAtExit);
    VLMessageBox::setAnswerer([](const VLMessageBox::Request& request) {
        std::printf("box: %s|%s\n", request.title.toUtf8().constData(), request.text.toUtf8().constData());
        std::fflush(stdout);
        for (int bit = 0; bit < 32; ++bit)
            if (request.buttons.testFlag(static_cast<QMessageBox::StandardButton>(1u << bit)))
                return static_cast<QMessageBox::StandardButton>(1u << bit);
        return QMessageBox::NoButton;
    });
    const char* fail = std::getenv("VELMORA_SEAM_FAIL_STEP");
    const char* kind = std::getenv("VELMORA_SEAM_THROW");
    const int failing = fail != nullptr ? std::atoi(fail) : -1;
    const bool standard = kind == nullptr || std::string(kind) != "other";
    VelmoraApplication::setBeforeStartupStepHook([failing, standard, first = true](
                                                     VelmoraApplication::StartupStep step) mutable {
        if (first) {
            first = false;
            std::printf("decimal point: %s\n", std::localeconv()->decimal_point);
            const QList<QSize> sizes = QApplication::windowIcon().availableSizes();
            if (sizes.isEmpty())
                std::printf("window icon: none\n");
            else
                std::printf("window icon: %dx%d\n", sizes.first().width(), sizes.first().height());
            std::fflush(stdout);
            if (std::getenv("VELMORA_SEAM_CLOSE_MAIN_WINDOW") != nullptr)
                closeMainWindowWhenRunning();
            if (std::getenv("VELMORA_SEAM_SOUND_OUTPUT") != nullptr)
                addSoundOutputWhenRunning();
            if (const char* plugin = std::getenv("VELMORA_SEAM_PLUGIN_EDITOR_CALL"))
                callPluginEditorWhenShown(plugin);
        }
        failingStep(step, failing, standard);
    });
    return true;
}();

} // namespace
