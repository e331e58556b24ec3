// Linked into the test programs that talk to a JACK server. libjack and
// RtMidi are not built with ThreadSanitizer: their lock-free ring buffers
// synchronise with barriers of their own that it cannot see, and it would
// report every message that crosses them. Reports whose stack runs through
// either library are therefore suppressed; races in our own code that do not
// involve them are still reported. Only read by ThreadSanitizer builds.

extern "C" const char* __tsan_default_suppressions();

extern "C" const char* __tsan_default_suppressions()
{
    return "race:libjack.so\n"
           "race:librtmidi.so\n";
}
