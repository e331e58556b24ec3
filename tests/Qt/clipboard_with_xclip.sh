#!/bin/sh
# Run under xvfb-run by the clipboard test: $1 the clipboard peer, $2 the
# folder for the results. Copies with the peer and reads with xclip, then
# sets text with xclip and queries with the peer.
set -u
peer="$1"
out="$2"

"$peer" copy > "$out/copy.log" 2>&1 &
pid=$!
tries=0
until grep -q copied "$out/copy.log" 2>/dev/null; do
  tries=$((tries + 1))
  [ "$tries" -gt 100 ] && break
  sleep 0.1
done
xclip -o -selection clipboard > "$out/copied.txt" 2> "$out/xclip-out.log"
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null

printf 'Plain text from another program' | xclip -i -selection clipboard
"$peer" query > "$out/plain.txt" 2>> "$out/query.log"

printf '<!-- Velmora clipboard hwnd: 0 seed: 0 -->\n<?xml version="1.0" encoding="UTF-8" ?>\n<preset-clipping><preset-selection contraption-class="X"/></preset-clipping>' \
  | xclip -i -selection clipboard
"$peer" query > "$out/preset.txt" 2>> "$out/query.log"

printf '<!-- Velmora clipboard hwnd: 0 seed: 0 -->\n<?xml version="1.0" encoding="UTF-8" ?>\n<patcher-clipping><patch-sel' \
  | xclip -i -selection clipboard
"$peer" query > "$out/broken.txt" 2>> "$out/query.log"
exit 0
