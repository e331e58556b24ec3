#!/bin/sh
# Run under xvfb-run by the preset table's drag test: $1 the preset window
# peer, $2 the folder for the results, $3 the key held while the row is
# dragged ("none" for none). The peer shows its table and says where rows 2
# and 5 are; xdotool drags row 5 onto row 2 as a user does, the key held
# from before the press to after the release; the peer's report goes to
# $2/drag.txt.
set -u
peer="$1"
out="$2"
key="$3"
. "$(dirname "$0")/../../Support/xvfb_helpers.sh"

"$peer" drag > "$out/drag.txt" 2> "$out/drag.log" &
pid=$!
tries=0
until grep -q ready "$out/drag.txt" 2>/dev/null; do
    tries=$((tries + 1))
    [ "$tries" -gt 200 ] && give_up "the peer never got ready"
    sleep 0.1
done
set -- $(awk '$1 == "row" && $2 == 5 { print $3, $4 }' "$out/drag.txt") \
    $(awk '$1 == "row" && $2 == 2 { print $3, $4 }' "$out/drag.txt")
[ "$key" != none ] && xdotool keydown "$key"
xdotool mousemove "$1" "$2"
sleep 0.2
xdotool mousedown 1
sleep 0.2
i=1
while [ $i -le 8 ]; do
    xdotool mousemove "$1" $(($2 + ($4 - $2) * i / 8))
    sleep 0.08
    i=$((i + 1))
done
sleep 0.3
xdotool mouseup 1
[ "$key" != none ] && xdotool keyup "$key"
wait_for_exit 400
end_program >> "$out/drag.log"
exit 0
