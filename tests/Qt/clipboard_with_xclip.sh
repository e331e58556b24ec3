#!/bin/sh
# Run under xvfb-run by the clipboard test: $1 the clipboard peer, $2 the
# folder for the results. Copies with the peer and reads with xclip, then
# sets text with xclip and queries with the peer.
set -u
peer="$1"
out="$2"
. "$(dirname "$0")/../Support/xvfb_helpers.sh"

read_what_the_peer_copies "$out" "$peer" copy

printf 'Plain text from another program' | xclip -i -selection clipboard
"$peer" query > "$out/plain.txt" 2>> "$out/query.log"

printf '<!-- Velmora clipboard hwnd: 0 seed: 0 -->\n<?xml version="1.0" encoding="UTF-8" ?>\n<preset-clipping><preset-selection contraption-class="X"/></preset-clipping>' \
  | xclip -i -selection clipboard
"$peer" query > "$out/preset.txt" 2>> "$out/query.log"

printf '<!-- Velmora clipboard hwnd: 0 seed: 0 -->\n<?xml version="1.0" encoding="UTF-8" ?>\n<patcher-clipping><patch-sel' \
  | xclip -i -selection clipboard
"$peer" query > "$out/broken.txt" 2>> "$out/query.log"
exit 0
