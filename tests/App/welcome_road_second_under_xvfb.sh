#!/bin/sh
# Runs under xvfb-run: the second start of the program, which opens the
# example as its start-up document with MIDI and network sync generation
# on; Space plays. No welcome screen shows (xwininfo lists every window);
# jack_rec records the program's output for six seconds while the
# control-change source sends controller 7 as 0 and, three seconds later,
# as 127; File > Exit ends the program.
#
# Arguments: program cc-source-program recording.wav work-folder
program="$1"
ccsource="$2"
recording="$3"
cd "$4" || exit 1

. "$(dirname "$0")/../Support/xvfb_helpers.sh"

start_cc_source "$ccsource"

"$program" &
pid=$!
window=$(find_shown_window 'Level.vlh' 1200)
[ -z "$window" ] && give_up "no main window on the example"
echo "second window: $(xdotool getwindowname "$window")"
focus_window "$window" 0.5
xdotool key space
# The program's two output ports (the source's port is an output too).
end=$(($(date +%s) + 60))
outputs=""
while [ "$(date +%s)" -le $end ] && [ -z "$outputs" ]; do
    outputs=$(timeout 10 stdbuf -oL jack_lsp 2>/dev/null | grep -v -e '^system:' -e '^velmora-cc:' | grep ':out' | head -n 2)
    [ -z "$outputs" ] && sleep 0.1
done
outputs=$(echo $outputs)
[ -z "$outputs" ] && give_up "no output ports"
# The start-up steps ran before the ports showed; the welcome screen would
# be among the windows by now.
echo "welcome windows: $(xwininfo -root -tree | grep -c 'Welcome to Velmora')"

# Controller 7 at 0 from the start of the recording, at 127 after three
# seconds.
(
    echo "7 0" >&3
    sleep 3
    echo "7 127" >&3
) &
sender=$!
timeout 20 jack_rec -f "$recording" -d 6 -b 16 $outputs > jack_rec.log 2>&1
echo "jack_rec: $? $(tr '\n' ' ' < jack_rec.log)"
wait $sender
tries=0
while [ "$(grep -c sent cc.log)" -lt 2 ] && [ $tries -lt 100 ]; do
    sleep 0.1
    tries=$((tries + 1))
done
echo "recorded ports: $(echo $outputs | wc -w)"
echo "cc source: $(grep -c sent cc.log) sent"
exec 3>&-
focus_window "$window" 0.2
xdotool key space
exit_through_file_menu
