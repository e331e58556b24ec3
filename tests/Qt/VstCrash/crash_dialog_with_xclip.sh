#!/bin/sh
# Run under xvfb-run by the crash dialog's clipboard test: $1 the peer, $2 the
# folder for the results. The peer copies the report; xclip reads it.
set -u
peer="$1"
out="$2"
"$peer" "$out/report.txt" > "$out/copy.log" 2>&1 &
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
exit 0
