#pragma once

#include "VST/VstAbi.h"

// The one host callback every hosted plug-in calls back into (audioMaster):
// parameter changes from its editor, time and transport, the MIDI it sends,
// questions about the host and its pins, requests for idle calls, display
// refreshes and window sizes. Plug-ins call it from any thread, and while
// they are being built (vstConstructionState). It takes no lock, saves the
// caller's floating-point control words on entry and restores them on return.
intptr_t vstHostCallback(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                         float opt);

// The answers to audioMasterGetVendorString, GetProductString and
// GetVendorVersion.
constexpr const char* kVstHostVendorString = "Orvendel";
constexpr const char* kVstHostProductString = "Velmora";
constexpr intptr_t kVstHostVendorVersion = 220300;
// The block size the host promises (audioMasterGetBlockSize).
constexpr intptr_t kVstHostBlockSize = 64;
// The capability texts that switch the plug-in's pin answers to the real
// connections, or back.
constexpr const char* kVstDynamicPinsOn = "Velmora.dynamicAudioMasterPinConnected=true";
constexpr const char* kVstDynamicPinsOff = "Velmora.dynamicAudioMasterPinConnected=false";
