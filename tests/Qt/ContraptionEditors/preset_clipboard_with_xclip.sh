#!/bin/sh
# Run under xvfb-run by the preset window's clipboard test: $1 the preset
# clipboard peer, $2 the folder for the results. The peer copies a preset
# and xclip reads it; then xclip sets each case file ($2/case-*.txt, and
# "own", the copied text) and the peer pastes it, its report going to
# $2/pasted-<case>.txt.
set -u
peer="$1"
out="$2"
. "$(dirname "$0")/../../Support/xvfb_helpers.sh"

read_what_the_peer_copies "$out" "$peer" copy
# What the peer copied comes back as another program's text.
cp "$out/copied.txt" "$out/case-own.txt"

for file in "$out"/case-*.txt; do
  name=$(basename "$file" .txt)
  name=${name#case-}
  xclip -i -selection clipboard < "$file"
  "$peer" paste > "$out/pasted-$name.txt" 2>> "$out/paste.log"
done
exit 0
