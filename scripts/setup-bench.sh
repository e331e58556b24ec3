#!/usr/bin/env bash
# Installs the Debian packages that only `make bench` needs, only those that
# are missing. Everything else is in setup.sh.
set -euo pipefail

packages=(
  # GNU time: the peak memory of the peer tools the benchmarks run
  time
  # Pure Data in batch mode, the peer of the schedule and generator benchmarks
  puredata-core
  # jack_midi_clock, the peer of the MIDI timing benchmark (beside jackd2's
  # jack_midiseq and jack_midi_dump, which setup.sh installs for the tests)
  jack-midi-clock
  # The X server's damage reports, through which the first-paint benchmark
  # sees a window's pixels arrive
  libx11-dev
  libxdamage-dev
)

source "$(dirname "${BASH_SOURCE[0]}")/install-missing.sh"
install_missing setup-bench "${packages[@]}"
