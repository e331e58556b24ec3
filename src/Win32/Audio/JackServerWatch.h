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
// JACK tells it when the server goes away.
class JackServerWatch
{
public:
    // Connects to the server. When none answers the watch reports it stopped
    // (a caller makes one only when the library found a server).
    JackServerWatch();
    // Closes the client; an error from a server already gone is ignored.
    ~JackServerWatch();

    JackServerWatch(const JackServerWatch&) = delete;
    JackServerWatch& operator=(const JackServerWatch&) = delete;

    // Once true, stays true. Any thread.
    bool serverStopped() const { return stopped_.load(std::memory_order_acquire); }

private:
    static void onShutdown(int status, const char* reason, void* watch);

    void* client_ = nullptr; // jack_client_t
    std::atomic<bool> stopped_{false};
};
