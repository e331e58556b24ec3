#pragma once

#include <functional>

#include <QtGui/QCursor>
#include <QtGui/QGuiApplication>

class RealTimeEngine;
class RealTimeEngineException;

// The wait cursor for as long as the scope lasts, however it ends.
class WaitCursor
{
public:
    WaitCursor() { QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// The window's one way of switching the real-time engine's devices: the
// operation runs under the wait cursor, and an engine failure becomes a
// critical box ("A problem was encountered while <activity>:" and the
// engine's text on the next line) instead of leaving the caller. The caller
// then reads the devices' real state back from the engine, so that an action
// never claims a device that failed to start. GUI thread; the engine
// (RealTimeEngine::instance) exists.

// The operation's answer, or false after the box when the engine threw.
bool runEngineOperation(const std::function<bool(RealTimeEngine&)>& operation, const char* activity);

// The box for an engine failure during activity; no parent, one OK button.
void reportEngineProblem(const RealTimeEngineException& problem, const char* activity);

bool activateAudio();
bool deactivateAudio();
bool activateMidi();
bool deactivateMidi();
bool activateChaseMidiSync();
bool deactivateChaseMidiSync();
bool activateGenerateMidiSync();
bool deactivateGenerateMidiSync();
bool activateChaseNetworkSync();
bool deactivateChaseNetworkSync();
bool activateGenerateNetworkSync();
bool deactivateGenerateNetworkSync();
