/*
 * Sorts a status byte by range into its message length; for example 0x45 is read as 0xC5 and gives
 * 2.
 */
#include "Win32/Midi/MidiMessageLength.h"

int32_t midiShortMessageLength(uint8_t status)
{
    const unsigned s = status | 0x80u;
    if (s < 0xC0 || (s >= 0xE0 && s < 0xF0))
        return 3;
    if (s < 0xE0)
        return 2;
    switch (s) {
    case 0xF0:
    case 0xF7:
        return 0;
    case 0xF1:
    case 0xF3:
        return 2;
    case 0xF2:
        return 3;
    default:
        return 1;
    }
}
