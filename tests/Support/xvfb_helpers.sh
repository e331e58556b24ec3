# Sourced by the scripts that run the program, or a peer, under xvfb-run:
# waiting for windows, the clipboard and the program's end; widgets found by
# name through the accessibility bus; the control-change source. The program's
# process id is in $pid. However a script ends (at its end, on give_up, or
# stopped by a signal when its test runs out of time), the program and the
# processes named with end_on_exit are ended with it; xvfb-run then ends its
# X server.

pid=""
ended_on_exit=""

# Ends the process too when the script ends, if it still runs then.
end_on_exit() {
    ended_on_exit="$ended_on_exit $1"
}

end_leftovers() {
    for leftover in $pid $ended_on_exit; do
        kill "$leftover" 2>/dev/null
    done
}

trap end_leftovers EXIT
# A signal ends the script through its EXIT trap (dash runs none for a
# signal it does not trap).
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# Launches the accessibility bus, through which the roads find widgets by
# name, and has the program answer on it; however the road ends, the bus
# launcher goes with it.
start_accessibility_bus() {
    /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
    end_on_exit $!
    export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
}

# The centre of a widget found by name ("X Y") through the accessibility
# helper script in $helper, or nothing.
centre_of() {
    /usr/bin/python3 "$helper" find "$@" | awk 'NF == 4 { printf "%d %d", $1 + $3 / 2, $2 + $4 / 2 }'
}

# Clicks the widget found by name; without one, prints what shows and
# gives up with the message.
click_on() {
    local at message="$1"
    shift
    at=$(centre_of "$@")
    if [ -z "$at" ]; then
        /usr/bin/python3 "$helper" dump
        give_up "$message"
    fi
    xdotool mousemove $at click 1
    sleep 0.3
}

# The centre of the cell of the showing table ("X Y"), by row and column.
cell_at() {
    /usr/bin/python3 "$helper" cells | awk -v r="$1" -v c="$2" '$2 == r && $3 == c { printf "%d %d", $4 + $6 / 2, $5 + $7 / 2 }'
}

# How many windows show: a combo box's open list is one of its own.
shown_windows() {
    xdotool search --onlyvisible --name '' 2>/dev/null | wc -l
}

# Waits until as many windows show as given, at most 20 s.
wait_for_windows() {
    local tries=0
    while [ "$(shown_windows)" != "$1" ] && [ $tries -lt 200 ]; do
        sleep 0.1
        tries=$((tries + 1))
    done
    [ "$(shown_windows)" = "$1" ]
}

# Starts the control-change source program given as velmora-cc, its process
# id in $cc, reading what to send from cc.fifo in the current folder, whose
# writing end is descriptor 3; waits (a minute at most) until its port is
# there. Without it, says so and ends the script.
start_cc_source() {
    local fifo tries=0
    fifo="$(pwd)/cc.fifo"
    rm -f "$fifo"
    mkfifo "$fifo"
    "$1" velmora-cc < "$fifo" > cc.log 2>&1 &
    cc=$!
    end_on_exit $cc
    exec 3> "$fifo"
    until grep -q ready cc.log 2>/dev/null || [ $tries -gt 600 ]; do
        sleep 0.1
        tries=$((tries + 1))
    done
    grep -q ready cc.log || give_up "no control-change source: $(cat cc.log)"
}

# How long find_shown_window looks for a program's main window, in its
# 0.05 s steps: two minutes. The program's start reads its settings, lists
# the MIDI devices and starts audio on the JACK server, each of which a
# machine busy with the rest of the suite slows down many times over.
main_window_steps=2400

# Prints the id of the first shown window whose name matches the pattern,
# looking every 0.05 s at most the given number of times; nothing when none
# shows.
find_shown_window() {
    local pattern="$1" tries=0 found=""
    while [ $tries -lt "$2" ] && [ -z "$found" ]; do
        found=$(xdotool search --onlyvisible --name "$pattern" 2>/dev/null | head -n 1)
        [ -z "$found" ] && sleep 0.05
        tries=$((tries + 1))
    done
    echo "$found"
}

# Gives the window the keyboard focus, then lets it settle for the given
# seconds before keys are pressed.
focus_window() {
    timeout 5 xdotool windowfocus --sync "$1"
    sleep "$2"
}

# The crash dialog's copy button (Alt+C) puts the report on the clipboard;
# prints its first line.
print_copied_report() {
    xdotool key alt+c
    sleep 0.3
    echo "clipboard: $(timeout 5 xclip -o -selection clipboard 2>/dev/null | head -n 1)"
}

# Waits until the program has ended, at most the given number of 0.05 s
# steps.
wait_for_exit() {
    local tries=0
    while kill -0 "$pid" 2>/dev/null && [ $tries -lt "$1" ]; do
        sleep 0.05
        tries=$((tries + 1))
    done
}

# Stops the program if it still runs and prints its exit status. A program
# that is still there first has gdb print where each of its threads waits,
# so that a hang tells its cause.
end_program() {
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
        echo "the program still runs; its threads:"
        timeout 60 gdb -p "$pid" -batch -ex "thread apply all bt" 2>&1 |
            grep -E '^(Thread |#)|ptrace|attach'
    fi
    kill "$pid" 2>/dev/null
    wait "$pid"
    echo "status: $?"
    pid=""
}

# A window that never showed: says what is missing, ends the program and the
# script.
give_up() {
    echo "$1"
    end_program
    exit 0
}

# The first automation lane's rectangle ("X Y W H"), as the accessibility
# helper in $helper finds it, into $lane, and printed; without one, prints
# what the helper sees and ends the program and the script.
find_lane() {
    lane=$(/usr/bin/python3 "$helper" lane)
    if [ -z "$lane" ] || [ "$lane" = "none" ]; then
        /usr/bin/python3 "$helper" dump
        give_up "no lane"
    fi
    echo "lane $lane"
}

# Starts the program on the file and waits for its main window, named for
# the file, into $window; without one, says so and ends the script. The
# program is in $program.
start_on() {
    "$program" "$1" &
    pid=$!
    window=$(find_shown_window "$(basename "$1")" $main_window_steps)
    [ -z "$window" ] && give_up "$2"
}

# Prints the program's first two output ports once they show, looking for
# at most a minute (audio starts in the program's own time, which a busy
# machine slows down); nothing when none shows. A jack_lsp that hangs in the
# JACK library's close is stopped after what it printed.
output_ports() {
    local end outputs=""
    end=$(($(date +%s) + 60))
    while [ "$(date +%s)" -le $end ] && [ -z "$outputs" ]; do
        outputs=$(timeout 10 stdbuf -oL jack_lsp 2>/dev/null | grep -v '^system:' | grep ':out' | head -n 2)
        [ -z "$outputs" ] && sleep 0.1
    done
    echo $outputs
}

# In the Save As dialog the keys just asked for, types the path and saves;
# prints what it saw.
save_through_dialog() {
    local dialog renamed
    dialog=$(find_shown_window '^Save As$' 100)
    if [ -z "$dialog" ]; then
        echo "no save dialog"
        return
    fi
    echo "save dialog shown"
    focus_window "$dialog" 0.3
    xdotool key ctrl+a
    xdotool type --delay 20 "$1"
    sleep 0.3
    xdotool key Return
    renamed=$(find_shown_window "$(basename "$1")" 100)
    [ -n "$renamed" ] && echo "window after saving: $(xdotool getwindowname "$renamed")"
}

# File > Export in $window, the export dialog's settings taken as they stand
# (Return), the path typed into the save dialog and taken; prints what it
# saw and gives up when a dialog does not show.
export_through_dialogs() {
    local dialog chooser
    focus_window "$window" 0.3
    xdotool key alt+f
    sleep 0.5
    xdotool key e
    dialog=$(find_shown_window '^Export to Sound File$' 200)
    [ -z "$dialog" ] && give_up "no export dialog"
    echo "export dialog shown"
    focus_window "$dialog" 0.3
    xdotool key Return

    chooser=$(find_shown_window '^Save Sound File As$' 200)
    [ -z "$chooser" ] && give_up "no save dialog"
    echo "save dialog shown"
    focus_window "$chooser" 0.3
    xdotool key ctrl+a
    xdotool type --delay 20 "$1"
    sleep 0.3
    xdotool key Return
}

# File > Exit, as a user chooses it in $window; whether the program asked
# to save the document first (answered with the box's default), and the exit
# status once the program ends.
exit_through_file_menu() {
    local box="" tries=0 shown
    focus_window "$window" 0.3
    xdotool key alt+f
    sleep 0.5
    xdotool key x
    # The program ends, or first shows the box that asks; however long
    # either takes on a busy machine.
    while kill -0 "$pid" 2>/dev/null && [ -z "$box" ] && [ $tries -lt 200 ]; do
        box=$(xdotool search --onlyvisible --name '^Velmora$' 2>/dev/null | head -n 1)
        [ -z "$box" ] && sleep 0.05
        tries=$((tries + 1))
    done
    if kill -0 "$pid" 2>/dev/null && [ -n "$box" ]; then
        echo "asked on exit"
        focus_window "$box" 0.2
        xdotool key Return
    fi
    wait_for_exit 200
    if kill -0 "$pid" 2>/dev/null; then
        echo "still running after Exit"
        for shown in $(xdotool search --onlyvisible --name '.' 2>/dev/null); do
            echo "shown: $(xdotool getwindowname "$shown")"
        done
    fi
    end_program
}

# Starts the peer command, whose output goes to copy.log in the results
# folder, and waits until it says it has copied (ten seconds at most); then
# xclip reads the clipboard into copied.txt there, and the peer is ended.
# Arguments: the results folder, then the peer command.
read_what_the_peer_copies() {
    local out="$1" tries=0
    shift
    "$@" > "$out/copy.log" 2>&1 &
    pid=$!
    until grep -q copied "$out/copy.log" 2>/dev/null; do
        tries=$((tries + 1))
        [ "$tries" -gt 100 ] && break
        sleep 0.1
    done
    # A peer that holds the clipboard without answering would keep xclip
    # waiting for good.
    timeout 10 xclip -o -selection clipboard > "$out/copied.txt" 2> "$out/xclip-out.log"
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    pid=""
}
