#pragma once

#include <cstdint>
#include <thread>

// The kinds of thread that calls into plug-ins are told apart by: plug-ins
// ask which kind calls them (audioMasterGetCurrentProcessLevel) and crash
// records name it.
enum class VstThreadKind : int32_t
{
    other = -1,
    gui = 1,
    audio = 2,
};

// The GUI thread's identity, recorded by main (and by tests that stand in for
// it) before any plug-in is loaded. A plain atomic word; any thread reads it.
std::thread::id guiThreadIdentity();
void setGuiThreadIdentity(std::thread::id id);

// The calling thread's kind: gui when it is the recorded GUI thread, audio
// when it is the thread that currently plays the audio role
// (audioThreadIdentity, recorded at every audio callback), other otherwise.
// Any thread; no locks, no allocation.
VstThreadKind currentVstThreadKind();

// The system's id of the calling thread (gettid), as crash records keep it.
uint32_t currentSystemThreadId();
