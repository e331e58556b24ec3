// Only read by sanitizer builds.
//
// RtMidi's JACK classes leak their ring buffer when no JACK server answers,
// which is how the program starts on a machine without one; the message bus
// library keeps a buffer of the connection Qt opens to the session bus, which
// is never closed before exit. Both leaks are theirs and happen once;
// everything else the program leaks is reported.
//
// Under ThreadSanitizer the program is the widget tests' case and the JACK
// tests' case at once (tests/Support/QtSanitizerSuppressions.cpp and
// tests/Support/JackSanitizerSuppressions.cpp say why each line is there).
// Qt's core, GUI and message bus code and GLib hand memory between threads
// (posted events, the pooled painting of the splash screen, the bus messages
// and events Qt's bus thread makes for the GUI thread, a main context's
// wake-up descriptor) under locks of their own that the sanitizer cannot see,
// so only the C library calls they make themselves are left unchecked. Kept
// out by their library's name, which is in no stack of ours: the X11 events
// libxcb allocates; the nodes of the X11 plug-in's own event queue, made on
// its reader thread and freed on the GUI thread after a hand-over through
// atomics the sanitizer cannot see; the message bus library's locks and
// connection, made on Qt's bus thread and handed to the GUI thread under Qt's
// lock (its recursive use of its own locks, which the sanitizer takes for a
// second lock of one mutex, too). libjack's ring buffer copies are named by
// their frames, and the thread libjack makes for a client whose server
// stopped is never joined. Every access of the program's own code is checked.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_options();
extern "C" const char* __tsan_default_suppressions();

extern "C" const char* __lsan_default_suppressions()
{
    return "leak:jack_ringbuffer_create\n"
           "leak:libdbus-1.so.3\n";
}

// The leak checker lists the suppressions it used after the program's own
// last words; the tests that run the program read those words to the end.
extern "C" const char* __lsan_default_options()
{
    return "print_suppressions=0";
}

extern "C" const char* __tsan_default_suppressions()
{
    return "called_from_lib:libQt6Gui.so\n"
           "called_from_lib:libQt6Core.so\n"
           "called_from_lib:libQt6DBus.so\n"
           "called_from_lib:libglib-2.0.so\n"
           "race:libxcb.so.1\n"
           "mutex:libxcb.so\n"
           "race:libQt6XcbQpa.so\n"
           "race:libdbus-1.so.3\n"
           "deadlock:libdbus-1.so.3\n"
           "mutex:libdbus-1.so.3\n"
           "race:jack_ringbuffer_read\n"
           "race:jack_ringbuffer_peek\n"
           "thread:libjack.so\n";
}
