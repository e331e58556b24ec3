#pragma once

#include <QtCore/QObject>
#include <QtCore/QTimer>

#include <functional>
#include <string>

class VstCrashQueue;

// Shows, on the GUI thread, the dialog of every plug-in instance whose crash
// was queued: polls the queue, and for an instance that still exists shows
// its crash dialog; one deleted meanwhile is dropped silently. A crash queued
// while a dialog is open opens its own on top.
class VstCrashErrorDisplayer : public QObject
{
    Q_OBJECT

public:
    static constexpr int pollMilliseconds = 50;

    explicit VstCrashErrorDisplayer(VstCrashQueue& queue);
    // Shows what is queued now (the timer calls it).
    void drain();

private:
    VstCrashQueue& queue_;
    QTimer timer_;
};

// What the program does when a plug-in's code faults on the GUI thread
// outside the guarded calls, before it ends.
struct VstCrashRecoveryHooks
{
    // Stops the real-time side (the core's emergency shutdown).
    std::function<void()> emergencyShutdown;
    // The open document's path; empty when it is untitled.
    std::function<std::string()> documentPath;
    // Saves the document to the path given; true when it was written.
    std::function<bool(const std::string& path)> saveEmergencyCopy;
    // The program's data folder, for the copy of an untitled document.
    std::string dataFolder;
    // The program started with "--show-crash-report" and the report file to
    // show the module dialog; empty: none is shown.
    std::string boxProgram;
};

// Where the emergency copy goes: "<name> (recovered).vlh" beside the
// document, or in the data folder for an untitled one ("Untitled
// (recovered).vlh"); never over an existing file (" (recovered 2)" and so
// on).
std::string vstEmergencyCopyPath(const std::string& documentPath, const std::string& dataFolder);

// The first line of a report file written after a fault outside the guarded
// calls; "--show-crash-report" shows such a file with showVstModuleCrashReportFile.
constexpr const char* vstModuleCrashReportMarker = "Velmora plug-in fault outside a guarded call";
bool isVstModuleCrashReportFile(const std::string& path);

// Runs the event loop with the crash notification installed: the displayer
// and the listener exist from just before the loop starts until it returns.
// main's last step: return runApplicationWithVstCrashGuard(hooks).
int runApplicationWithVstCrashGuard(const VstCrashRecoveryHooks& hooks);

// The event loop behind the recovery point. When it returns normally, its
// result. When a plug-in's code faults on the GUI thread outside the guarded
// calls: the plug-in's instances are marked, and then emergencyShutdown, the
// emergency copy, the report (crash-report.txt in the data folder), the
// module dialog in a process of its own, and the end of the program with the
// signal's status. It does not return then.
int execWithVstCrashRecovery(const VstCrashRecoveryHooks& hooks);
