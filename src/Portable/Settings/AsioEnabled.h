#pragma once

// Whether the "ASIO" host-API slot (served by JACK on this platform) takes
// part in this run. The audio-driver crash guard switches it off after an
// initialisation that never returned, and the enable wizard switches it on
// again; while it is off the slot offers no devices and its settings section
// is neither read nor written. Off until the guard's launch check has run.
// Any thread may read it; it is written on the GUI thread.
bool asioEnabled();
void setAsioEnabled(bool enabled);
