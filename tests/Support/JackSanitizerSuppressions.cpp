// Linked into the test programs that talk to JACK (through RtMidi or
// PortAudio). Only read by sanitizer builds.
//
// libjack is not built with ThreadSanitizer: its lock-free ring buffer
// orders the reader after the writer with barriers of its own that the
// sanitizer cannot see, so it takes each copy out of the buffer (RtMidi's
// output queue to its JACK cycle) for a race with the copy in. Only those two
// frames are named: a suppression by library would also hide every race of
// our own callbacks that the library calls (RtMidi's input callback, which
// reads the port's consumer), since the library's calling frame is in the
// stack of each access they make.
//
// RtMidi's JACK classes leak their ring buffer when no JACK server answers
// (the tests that check an absent MIDI system make that happen on purpose).
//
// A JACK client whose server stopped is never closed (PortAudio's: closing it
// would end the process), so the thread libjack made for it is never joined;
// the tests that stop a server under a running stream make that happen. The
// library exports no name for the frame that makes the thread, hence the
// library's own name.

extern "C" const char* __tsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions();

extern "C" const char* __tsan_default_suppressions()
{
    return "race:jack_ringbuffer_read\n"
           "race:jack_ringbuffer_peek\n"
           "thread:libjack.so\n";
}

extern "C" const char* __lsan_default_suppressions()
{
    return "leak:jack_ringbuffer_create\n";
}
