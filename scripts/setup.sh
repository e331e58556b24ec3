#!/usr/bin/env bash
# Installs the Debian packages the project needs, only those that are missing.
# This is the one list of the project's dependencies.
set -euo pipefail

packages=(
  # toolchain and build
  build-essential g++ cmake ninja-build ccache pkg-config python3
  # clang for the fuzz targets (libFuzzer runtime ships with libclang-rt)
  clang-14 libclang-rt-14-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  # XML cross-checks
  libxml2-utils
  # Debian's own XML for the round-trip tests: keyboard layout rules, the MIME
  # database, AppStream metadata with mixed content, the Vulkan API registry
  # (large, spaces between elements in mixed content), the DocBook XSL
  # stylesheets (line breaks and tabs in attribute values)
  xkb-data shared-mime-info appstream libvulkan-dev docbook-xsl
  # signal kernel cross-checks (a numpy model of the recurrences)
  python3-numpy
  # sound-file cross-checks
  sox
  # MIDI ports (RtMidi over the ALSA sequencer and JACK) and OSC clock sync
  librtmidi-dev liboscpack-dev
  # real audio, MIDI and OSC peers for the tests: a private JACK server
  # (dummy backend) with its jack_midi_dump, jack_rec and jack_lsp, and
  # liblo's oscdump
  jackd2 liblo-tools
  # a MIDI clock source on JACK, for the chase tests
  jack-midi-clock
  # formatting
  clang-format
  # audio: PortAudio (ALSA and JACK host APIs), the JACK client library and
  # ALSA's library (whose reports go into the program's log)
  portaudio19-dev libjack-jackd2-dev libasound2-dev
  # the GUI: Qt 6 Widgets (and its test library), with metric-compatible fonts
  # for Arial (Liberation Sans) and Verdana (DejaVu Sans)
  qt6-base-dev fonts-liberation fonts-dejavu-core
  # the X protocol library through which plug-in editors are embedded
  libxcb1-dev
  # the help viewer the program starts, and the tool that builds its help
  # collection
  assistant-qt6 qt6-documentation-tools
  # a private message bus standing in for the system bus, and its sender,
  # for the standby signal's test
  dbus-daemon dbus-bin
  # the system clipboard as other programs see it: an X server of its own
  # (Xvfb) and xclip, for the clipboard tests
  xvfb xclip
  # the program on an X server of its own: windows listed and keys typed
  # (the crash box), and the desktop's file-type tools that check and read
  # the registered document types
  xdotool x11-utils desktop-file-utils xdg-utils libfile-mimeinfo-perl
  # the program's widgets found by name on its accessibility bus, for the
  # first patch's road
  at-spi2-core python3-dbus
  # real VST 2 plug-ins (Linux shared objects) for the plug-in host's tests
  dpf-plugins-vst
)

source "$(dirname "${BASH_SOURCE[0]}")/install-missing.sh"
install_missing setup "${packages[@]}"
