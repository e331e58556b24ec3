#!/bin/sh
# Run under xvfb-run by the crash dialog's clipboard test: $1 the peer, $2 the
# folder for the results. The peer copies the report; xclip reads it.
set -u
peer="$1"
out="$2"
. "$(dirname "$0")/../../Support/xvfb_helpers.sh"

read_what_the_peer_copies "$out" "$peer" "$out/report.txt"
exit 0
