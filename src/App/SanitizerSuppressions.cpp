// Only read by sanitizer builds.
//
// RtMidi's JACK classes leak their ring buffer when no JACK server answers,
// which is how the program starts on a machine without one. The leak is
// theirs and happens once; everything else the program leaks is reported.
extern "C" const char* __lsan_default_suppressions();

extern "C" const char* __lsan_default_suppressions()
{
    return "leak:jack_ringbuffer_create\n";
}
