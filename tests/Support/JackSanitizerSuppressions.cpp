// Linked into the test programs that talk to JACK (through RtMidi or
// PortAudio). Only read by sanitizer builds.
//
// libjack and RtMidi are not built with ThreadSanitizer: their lock-free ring
// buffers synchronise with barriers of their own that it cannot see, and it
// would report every message that crosses them. Reports whose stack runs
// through either library are suppressed; races in our own code that do not
// involve them are still reported.
//
// RtMidi's JACK classes leak their ring buffer when no JACK server answers
// (the tests that check an absent MIDI system make that happen on purpose).
//
// A JACK client whose server stopped is never closed (PortAudio's: closing it
// would end the process), so the thread libjack made for it is never joined;
// the tests that stop a server under a running stream make that happen.

extern "C" const char* __tsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions();

extern "C" const char* __tsan_default_suppressions()
{
    return "race:libjack.so\n"
           "race:librtmidi.so\n"
           "thread:libjack.so\n";
}

extern "C" const char* __lsan_default_suppressions()
{
    return "leak:jack_ringbuffer_create\n";
}
