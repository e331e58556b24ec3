// The sanitizer suppressions of every Qt program among the tests: the Qt test
// main's programs and the peer programs the tests start (a peer built from
// this folder's sources links this file too).

// Only read by a ThreadSanitizer build. Qt's raster engine shares a large
// fill or image conversion with its global thread pool and waits for the
// pooled threads on a semaphore of its own (a futex) before QPainter returns:
// what they wrote is ours to read afterwards. Qt is not built with the
// sanitizer, so that hand-over is invisible to it, and it reports each later
// read of the picture (and each job Qt frees on a pooled thread) as a race.
// The C library calls Qt's own code makes (memcpy, new and delete) are left
// unchecked; every access of our code is still checked.
//
// Two more hand-overs of the same kind, in libraries that are not built with
// the sanitizer either. GLib's slice allocator gives a finished pool thread's
// memory to the next one under a lock of its own (a futex), and the next one
// frees it; a main context's wake-up descriptor, made on one thread, is
// written from any other. Each of those calls comes from functions the
// library does not export (and taking the slices from malloc leaves the
// descriptor's), so only the C library calls GLib makes itself are left
// unchecked, as for Qt above. Qt's X11 plug-in reads events on a thread
// of its own and passes them to the GUI thread through a lock-free queue,
// where the plug-in frees them. libxcb allocates each event (in a function it
// does not export either), so the reports are kept out by the library that
// owns that memory: a race only where a libxcb call is one of the two
// accesses or made the block. The plug-in's own copies (of our pictures into
// its backing store, say) are still checked; libxcb never calls our code, so
// its name is in no stack of ours. The nodes of the plug-in's queue are its
// own: made on the reader thread, freed on the GUI thread after a hand-over
// through atomics of Qt's that the sanitizer cannot see, and kept out by the
// plug-in's name, which is likewise in no stack of ours.
//
// libdbus, under the message bus connection Qt's bus thread makes, allocates
// the connection's locks on that thread; Qt hands the connection to the GUI
// thread under a lock of its own (a futex), and libdbus takes its locks in
// an order of its own that the sanitizer, blind to the hand-over, counts as a
// cycle. Only reports where libdbus itself took the lock or made the memory
// are kept out by its name; libdbus calls our code only through Qt, so its
// name is in no stack of ours.
//
// libxcb destroys the lock of its extension cache when a test program on the
// X11 platform (a drag run under Xvfb) closes its display at exit, and the
// sanitizer, which sees the library's locking only from outside, counts that
// lock as still held then. The frame that destroys it has no exported name,
// hence the library's own name, for reports of lock misuse only.
//
// A Qt test program that also talks to JACK (VELMORA_QT_TEST_USES_JACK) adds
// what tests/Support/JackSanitizerSuppressions.cpp says for the others.
extern "C" const char* __tsan_default_suppressions();
extern "C" const char* __tsan_default_suppressions()
{
    return "called_from_lib:libQt6Gui.so\n"
           "called_from_lib:libQt6Core.so\n"
           "called_from_lib:libglib-2.0.so\n"
           "race:libxcb.so.1\n"
           "mutex:libxcb.so\n"
           "race:libQt6XcbQpa.so\n"
           "race:libdbus-1.so.3\n"
           "deadlock:libdbus-1.so.3\n"
#ifdef VELMORA_QT_TEST_USES_JACK
           "race:jack_ringbuffer_read\n"
           "race:jack_ringbuffer_peek\n"
           "thread:libjack.so\n"
#endif
        ;
}

// RtMidi's JACK classes leak their ring buffer when no JACK server answers,
// which is what every Qt program without a server of its own meets when a
// dialog lists the MIDI devices: for every Qt program, not only those that
// start a server. A program on the X11 platform (under Xvfb) also has Qt open
// a session bus connection, which is never closed before exit; the message
// bus library's buffer for it is the library's leak.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:jack_ringbuffer_create\n"
           "leak:libdbus-1.so.3\n";
}
