/*
 * Resets the floating-point control word before Qt handles each native event.
 */
#include "Qt/Startup/FloatingPointResetEventFilter.h"

#include "Win32/Win32Process.h"

bool FloatingPointResetEventFilter::nativeEventFilter(const QByteArray&, void*, qintptr*)
{
    resetFpuControlWord();
    return false;
}
