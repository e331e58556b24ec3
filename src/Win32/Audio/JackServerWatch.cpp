#include "Win32/Audio/JackServerWatch.h"

#include "Win32/AudioLibraryMessages/AudioLibraryMessages.h"

#include <jack/jack.h>

JackServerWatch::JackServerWatch()
{
    jack_status_t status{};
    jack_client_t* client = jack_client_open("Velmora watch", JackNoStartServer, &status);
    if (client == nullptr) {
        stopped_.store(true, std::memory_order_release);
        return;
    }
    // The notice comes on a thread of the JACK library, also for a client
    // that was never activated.
    jack_on_info_shutdown(
        client,
        [](jack_status_t code, const char* reason, void* watch) {
            onShutdown(static_cast<int>(code), reason, watch);
        },
        this);
    client_ = client;
    // After the open: an open that made the library close the others has
    // already counted.
    libraryClosesAtOpen_ = jackClientsClosedByLibrary();
}

JackServerWatch::~JackServerWatch()
{
    if (client_ != nullptr && !clientClosedByLibrary())
        jack_client_close(static_cast<jack_client_t*>(client_));
}

bool JackServerWatch::serverStopped() const
{
    return stopped_.load(std::memory_order_acquire) || clientClosedByLibrary();
}

bool JackServerWatch::serverAnswers()
{
    if (serverStopped())
        return false;
    // A request that changes nothing the server keeps: it goes over the
    // client's request channel and fails once the server has gone.
    if (jack_recompute_total_latencies(static_cast<jack_client_t*>(client_)) != 0)
        stopped_.store(true, std::memory_order_release);
    return !serverStopped();
}

bool JackServerWatch::clientClosedByLibrary() const
{
    return client_ != nullptr && jackClientsClosedByLibrary() != libraryClosesAtOpen_;
}

void JackServerWatch::onShutdown(int, const char*, void* watch)
{
    static_cast<JackServerWatch*>(watch)->stopped_.store(true, std::memory_order_release);
}
