#!/bin/sh
# Runs under xvfb-run, inside a session bus of its own with the
# accessibility bus launched: JACK brought into use through the settings
# dialog as a user does it, in two starts on one X server.
#   1. The program starts on the document named on the command line, with
#      the JACK slot out of use. Edit > "Settings..." opens the dialog; on
#      "Audio Driver" the driver type "JACK" is chosen, which offers "Enable
#      JACK Support"; the wizard runs (Next, then Finish once the probe is
#      done). The JACK page's device is set to the server's; on "Audio
#      Output" the first row's device is set to it too and its channels to
#      the device's first and second; OK. Space plays while jack_rec
#      records the program's output ports; File > Exit ends it.
#   2. The program starts on the document again; Space plays it at once
#      into the second recording; File > Exit ends it.
# Widgets are found by name through the accessibility tree, the channel
# table's cells by their place. Each step prints what it saw.
#
# Arguments: program helper.py document first.wav second.wav device
program="$1"
helper="$2"
document="$3"
first="$4"
second="$5"
device="$6"

. "$(dirname "$0")/../Support/xvfb_helpers.sh"

start_accessibility_bus

# Starts the program on the document and waits for its main window into
# $window, for up to a minute: on a busy machine the JACK server answers the
# program's clients slowly. Without one, says so and ends the script.
start_on_document() {
    "$program" "$document" &
    pid=$!
    window=$(find_shown_window "$(basename "$document")" 1200)
    [ -z "$window" ] && give_up "$1"
}

# Opens the list of the combo box found by name and chooses the entry that
# starts with the text: typed into the list once it shows (typed before,
# Return would reach the dialog's default button). Without a list, gives up
# with the message.
choose_in_combo() {
    local before message="$1" text="$2"
    shift 2
    before=$(shown_windows)
    click_on "$message" "$@"
    wait_for_windows $((before + 1)) || give_up "$message: no list"
    xdotool type --delay 50 "$text"
    xdotool key Return
    wait_for_windows "$before" || give_up "$message: the list stays"
}

# The names of the first row's cells.
first_row() {
    /usr/bin/python3 "$helper" cells | awk '$2 == 0' | cut -d' ' -f8- | tr '\n' '|'
}

# Waits (up to two minutes: the wizard's probe restarts the audio library)
# until a widget of that name and role shows; its centre, or nothing.
wait_for_widget() {
    local end at=""
    end=$(($(date +%s) + 120))
    while [ "$(date +%s)" -le $end ] && [ -z "$at" ]; do
        at=$(centre_of "$1" "$2")
    done
    echo "$at"
}

# Records the program's output ports for two seconds into the file.
record() {
    local outputs
    outputs=$(output_ports)
    if [ -z "$outputs" ]; then
        echo "no output ports"
        /usr/bin/python3 "$helper" dump | grep -E "dialog|label '.+'"
        return
    fi
    echo "output ports: $outputs"
    timeout 15 jack_rec -f "$1" -d 2 -b 16 $outputs >/dev/null 2>&1
    echo "recorded ports: $(echo $outputs | wc -w)"
}

# ---- First start: JACK is out of use
start_on_document "no main window"
echo "first window: $(xdotool getwindowname "$window")"
focus_window "$window" 0.5

focus_window "$window" 0.2
xdotool key alt+e
sleep 0.4
click_on "no Settings... in the Edit menu" "Settings..." "menu item"
dialog=$(find_shown_window '^Settings$' 400)
[ -z "$dialog" ] && give_up "no settings dialog"
echo "settings shown"
focus_window "$dialog" 0.3

click_on "no Audio Driver page" "Audio Driver" "tree item"
# The driver type: its list opens, "JACK" is typed and chosen.
choose_in_combo "no driver type" JACK "Driver type:" "combo box" right
click_on "no Enable JACK Support button" "Enable JACK Support" "push button"
wizard=$(find_shown_window '^Enable JACK Support$' 200)
[ -z "$wizard" ] && give_up "no wizard"
echo "wizard shown"
click_on "no Next button" "Next >" "push button"
finish=$(wait_for_widget "Finish" "push button")
[ -z "$finish" ] && give_up "the wizard never finished"
/usr/bin/python3 "$helper" dump | grep -q "successfully enabled" && echo "wizard succeeded"
xdotool mousemove $finish click 1
sleep 0.5
echo "wizard finished"

# The JACK page's device.
focus_window "$dialog" 0.3
choose_in_combo "no JACK device" "$device" "Device:" "combo box" right

# The output table's first row: emptied ("(None)"), then given the device
# and its first two channels. A selected cell shows its editor, which takes
# the keys: a typed name chooses a device, Home and Down a channel. The
# table starts with the first cell selected, so the second row's is
# selected first.
click_on "no Audio Output page" "Audio Output" "tree item"
select_cell() {
    local tries=0
    at=$(cell_at $1 $2)
    # The page shows in the program's own time.
    while [ -z "$at" ] && [ $tries -lt 20 ]; do
        sleep 0.5
        at=$(cell_at $1 $2)
        tries=$((tries + 1))
    done
    if [ -z "$at" ]; then
        /usr/bin/python3 "$helper" dump
        give_up "no output table cell $1 $2"
    fi
    xdotool mousemove $at click 1
    sleep 0.5
}
select_cell 1 0
select_cell 0 0
xdotool type --delay 50 "(None)"
sleep 0.3
select_cell 1 0
echo "first output row emptied: $(first_row)"
select_cell 0 0
xdotool type --delay 50 "$device"
sleep 0.3
for column in 1 2; do
    select_cell 0 $column
    xdotool key Home
    [ $column = 2 ] && xdotool key Down
    sleep 0.3
done
# Away from the editors, so that the cells show what was chosen.
select_cell 1 0
echo "first output row: $(first_row)"

click_on "no OK button" "OK" "push button"
wait_gone=0
while [ -n "$(xdotool search --onlyvisible --name '^Settings$' 2>/dev/null | head -n 1)" ] && [ $wait_gone -lt 400 ]; do
    sleep 0.05
    wait_gone=$((wait_gone + 1))
done
echo "settings closed"
[ -n "$(xdotool search --onlyvisible --name '^Velmora$' 2>/dev/null | head -n 1)" ] && echo "box shown after OK"

focus_window "$window" 0.3
xdotool key space
record "$first"
focus_window "$window" 0.2
xdotool key space
exit_through_file_menu

# ---- Second start: on JACK at once
start_on_document "no second window"
echo "second window: $(xdotool getwindowname "$window")"
focus_window "$window" 0.5
xdotool key space
record "$second"
focus_window "$window" 0.2
xdotool key space
exit_through_file_menu
