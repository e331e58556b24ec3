/*
 * Turns engine operations that may throw into a plain yes or no, with a message box for the
 * failures. Each activate or deactivate function hands a member function of the engine and a
 * phrase to a private helper, which wraps the pair for the general runner. The runner fetches the
 * engine, calls the operation and catches the engine's exception. The phrase ends up inside the
 * sentence the user reads.
 */
#include "Qt/MainWindow/EngineSwitches.h"

#include "Portable/Application/RealTimeEngine.h"
#include "Portable/Foundation/Assert.h"
#include "Qt/VLMessageBox.h"

#include <QtGui/QCursor>
#include <QtGui/QGuiApplication>

namespace {

// Fits engine members that take no arguments and return bool; anything else goes to
// runEngineOperation as a lambda.
bool runSwitch(bool (RealTimeEngine::*operation)(), const char* activity)
{
    return runEngineOperation([operation](RealTimeEngine& engine) { return (engine.*operation)(); },
                              activity);
}

} // namespace

bool runEngineOperation(const std::function<bool(RealTimeEngine&)>& operation, const char* activity)
{
    RealTimeEngine* engine = RealTimeEngine::instance();
    VL_ASSERT(engine != nullptr);
    // Only the engine's own exception type is handled; any other passes on to the caller, with the
    // cursor still restored.
    try {
        // Declared inside the try block so that unwinding destroys it before the handler runs.
        WaitCursor cursor;
        return operation(*engine);
    } catch (const RealTimeEngineException& problem) {
        // The cursor is back before the box asks anything.
        reportEngineProblem(problem, activity);
        // The same answer as an operation that itself returns false, but in that case no box is
        // shown here.
        return false;
    }
}

void reportEngineProblem(const RealTimeEngineException& problem, const char* activity)
{
    // The activity must read on from "while": "activating a MIDI device" gives "A problem was
    // encountered while activating a MIDI device:".
    VLMessageBox::critical(nullptr, QStringLiteral("A problem was encountered while ") +
                                        QString::fromUtf8(activity) + QStringLiteral(":\r\n") +
                                        QString::fromUtf8(problem.what()));
}

bool activateAudio()
{
    return runSwitch(&RealTimeEngine::startAudio, "activating an audio device");
}

bool deactivateAudio()
{
    return runSwitch(&RealTimeEngine::stopAudio, "deactivating an audio device");
}

bool activateMidi()
{
    return runSwitch(&RealTimeEngine::enableMidi, "activating a MIDI device");
}

bool deactivateMidi()
{
    return runSwitch(&RealTimeEngine::disableMidi, "deactivating a MIDI device");
}

bool activateChaseMidiSync()
{
    return runSwitch(&RealTimeEngine::enableChaseMidiSync, "activating the chase MIDI sync device");
}

bool deactivateChaseMidiSync()
{
    return runSwitch(&RealTimeEngine::disableChaseMidiSync, "deactivating the chase MIDI sync device");
}

bool activateGenerateMidiSync()
{
    return runSwitch(&RealTimeEngine::enableGenerateMidiSync, "activating the generate MIDI sync device");
}

bool deactivateGenerateMidiSync()
{
    return runSwitch(&RealTimeEngine::disableGenerateMidiSync, "deactivating the generate MIDI sync device");
}

bool activateChaseNetworkSync()
{
    return runSwitch(&RealTimeEngine::enableChaseNetworkSync, "activating chase network sync");
}

bool deactivateChaseNetworkSync()
{
    return runSwitch(&RealTimeEngine::disableChaseNetworkSync, "deactivating chase network sync");
}

bool activateGenerateNetworkSync()
{
    return runSwitch(&RealTimeEngine::enableGenerateNetworkSync, "activating generate network sync");
}

bool deactivateGenerateNetworkSync()
{
    return runSwitch(&RealTimeEngine::disableGenerateNetworkSync, "deactivating generate network sync");
}
