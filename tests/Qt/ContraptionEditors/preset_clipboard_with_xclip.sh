#!/bin/sh
# Run under xvfb-run by the preset window's clipboard test: $1 the preset
# clipboard peer, $2 the folder for the results. The peer copies a preset
# and xclip reads it; then xclip sets each case file ($2/case-*.txt, and
# "own", the copied text) and the peer pastes it, its report going to
# $2/pasted-<case>.txt.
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
# What the peer copied comes back as another program's text.
cp "$out/copied.txt" "$out/case-own.txt"

for file in "$out"/case-*.txt; do
  name=$(basename "$file" .txt)
  name=${name#case-}
  xclip -i -selection clipboard < "$file"
  "$peer" paste > "$out/pasted-$name.txt" 2>> "$out/paste.log"
done
exit 0
