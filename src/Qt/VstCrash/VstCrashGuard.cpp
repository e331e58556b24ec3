#include "Qt/VstCrash/VstCrashGuard.h"

#include "Qt/VstCrash/VstCrashDialogs.h"
#include "VST/VstCrashNotification.h"
#include "VST/VstCrashReport.h"
#include "VST/VstSP.h"
#include "Win32/CrashReporter.h"

#include <QtWidgets/QApplication>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

VstCrashErrorDisplayer::VstCrashErrorDisplayer(VstCrashQueue& queue) : queue_(queue)
{
    connect(&timer_, &QTimer::timeout, this, &VstCrashErrorDisplayer::drain);
    timer_.start(pollMilliseconds);
}

void VstCrashErrorDisplayer::drain()
{
    while (AEffect* effect = queue_.pop()) {
        // Gone when its contraption was deleted before this turn came. One
        // taken out of a patch that plays lives on until the audio thread
        // has let go of it, deactivated: it is gone for the user already.
        VstSP* instance = vstSpForEffect(effect);
        if (instance != nullptr && instance->activated.load(std::memory_order_acquire))
            showVstCrashInformationDialog(*instance);
    }
}

std::string vstEmergencyCopyPath(const std::string& documentPath, const std::string& dataFolder)
{
    namespace fs = std::filesystem;
    fs::path folder;
    std::string name;
    if (documentPath.empty()) {
        folder = dataFolder;
        name = "Untitled";
    } else {
        const fs::path document(documentPath);
        folder = document.parent_path();
        name = document.stem().string();
    }
    for (int number = 1;; ++number) {
        const std::string suffix = number == 1 ? " (recovered).vlh" : " (recovered " + std::to_string(number) + ").vlh";
        const fs::path candidate = folder / (name + suffix);
        std::error_code error;
        const fs::file_status status = fs::symlink_status(candidate, error);
        if (status.type() == fs::file_type::not_found)
            return candidate.string();
        // The folder cannot be searched: no copy.
        if (status.type() == fs::file_type::none)
            return std::string();
    }
}

bool isVstModuleCrashReportFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::string first;
    return std::getline(file, first) && first == vstModuleCrashReportMarker;
}

namespace {

// The faulting code's frames are abandoned, and whatever locks they held
// stay held: each step is a best effort, in the order that saves the most
// (sound stopped, the user's work, the report, the message).
[[noreturn]] void endAfterModuleFault(int signalNumber, const VstCrashRecoveryHooks& hooks)
{
    if (hooks.emergencyShutdown)
        hooks.emergencyShutdown();

    std::string copyPath;
    if (hooks.saveEmergencyCopy) {
        const std::string document = hooks.documentPath ? hooks.documentPath() : std::string();
        const std::string candidate = vstEmergencyCopyPath(document, hooks.dataFolder);
        if (!candidate.empty() && hooks.saveEmergencyCopy(candidate))
            copyPath = candidate;
        // The document's folder may take no file (read-only, or gone since
        // the document was opened): the copy, under the document's name, goes
        // where an untitled document's would, rather than nowhere.
        if (copyPath.empty() && !document.empty() && !hooks.dataFolder.empty()) {
            const std::string name = std::filesystem::path(document).filename().string();
            const std::string inDataFolder =
                vstEmergencyCopyPath(hooks.dataFolder + "/" + name, hooks.dataFolder);
            if (!inDataFolder.empty() && inDataFolder != candidate && hooks.saveEmergencyCopy(inDataFolder))
                copyPath = inDataFolder;
        }
    }

    std::string reportPath = crashReportFilePath();
    if (reportPath.empty() && !hooks.dataFolder.empty())
        reportPath = hooks.dataFolder + "/crash-report.txt";
    bool reportWritten = false;
    if (!reportPath.empty()) {
        std::ofstream report(reportPath, std::ios::binary | std::ios::trunc);
        report << vstModuleCrashReportMarker << '\n' << vstModuleCrashTypeName << '\n' << copyPath << '\n';
        vstCrashReportText(messageHandlerCrashRecord, report);
        report.flush();
        reportWritten = static_cast<bool>(report);
    }
    std::fprintf(stderr, "Velmora: the plug-in %s faulted outside a guarded call; Velmora must close now.\n",
                 vstModuleCrashTypeName);

    if (reportWritten && !hooks.boxProgram.empty()) {
        const pid_t child = ::fork();
        if (child == 0) {
            const char* arguments[] = {hooks.boxProgram.c_str(), "--show-crash-report", reportPath.c_str(), nullptr};
            ::execv(hooks.boxProgram.c_str(), const_cast<char* const*>(arguments));
            ::_exit(127);
        }
        int status = 0;
        while (child > 0 && ::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }

    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
    std::_Exit(128 + signalNumber);
}

} // namespace

int execWithVstCrashRecovery(const VstCrashRecoveryHooks& hooks)
{
    int result = 0;
    int signalNumber = 0;
    if (runWithVstModuleFaultRecovery([&] { result = QApplication::exec(); }, signalNumber))
        return result;
    endAfterModuleFault(signalNumber, hooks);
}

int runApplicationWithVstCrashGuard(const VstCrashRecoveryHooks& hooks)
{
    VstCrashQueue queue;
    int result = 0;
    {
        VstCrashErrorDisplayer displayer(queue);
        VstCrashNotificationAdapter adapter(queue);
        vstCrashListener.store(&adapter, std::memory_order_release);
        result = execWithVstCrashRecovery(hooks);
        vstCrashListener.store(nullptr, std::memory_order_release);
    }
    return result;
}
