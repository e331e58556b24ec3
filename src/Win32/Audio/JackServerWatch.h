#pragma once

#include <atomic>

// Tells whether the JACK server that the audio library's JACK host API
// connected to is still there. The library (PortAudio 19.6) cannot survive
// losing its server: stopping or closing a stream of it then waits ten
// minutes for a callback that never comes, and closing its client or a port
// fails an assertion that ends the process. So the stream controller must
// know when that has happened and leave the library's JACK side alone.
//
// The watch is a JACK client of its own, without ports (so it is no device),
// opened right after the library's initialisation on the server
// JACK_DEFAULT_SERVER names, as the library's is; it never starts a server.
// JACK tells it when the server goes away. When the JACK library has closed
// every client of the process by itself (jackClientsClosedByLibrary), the
// watch's client is gone with the others: the watch reports the server
// stopped, and the audio library's client is as gone as its own.
class JackServerWatch
{
public:
    // Connects to the server. When none answers the watch reports it stopped
    // (a caller makes one only when the library found a server).
    JackServerWatch();
    // Closes the client, unless the library has already; an error from a
    // server already gone is ignored.
    ~JackServerWatch();

    JackServerWatch(const JackServerWatch&) = delete;
    JackServerWatch& operator=(const JackServerWatch&) = delete;

    // Once true, stays true. Any thread.
    bool serverStopped() const;

    // Asks the server itself, rather than waiting for its notice, which
    // comes on the library's thread milliseconds after the server died:
    // false (and stopped from then on) when it no longer answers a request.
    // For the moment before the audio library's JACK side is used. Not on
    // the audio thread.
    bool serverAnswers();

private:
    static void onShutdown(int status, const char* reason, void* watch);

    bool clientClosedByLibrary() const;

    void* client_ = nullptr; // jack_client_t
    unsigned libraryClosesAtOpen_ = 0;
    std::atomic<bool> stopped_{false};
};
