#pragma once

#include <QtCore/QAbstractNativeEventFilter>

// Sees every native event the GUI thread receives and puts the thread's
// floating-point state back where the program keeps it (resetFpuControlWord),
// since system libraries and plug-in editors running on that thread may
// leave it changed. It never consumes an event. Installed on the application
// object by main; GUI thread.
class FloatingPointResetEventFilter : public QAbstractNativeEventFilter
{
public:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
};
