# Sourced by the scripts that drive the program under xvfb-run: waiting for
# its windows and its end. The program's process id is in $pid.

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

# Stops the program if it still runs and prints its exit status.
end_program() {
    kill "$pid" 2>/dev/null
    wait "$pid"
    echo "status: $?"
}

# A window that never showed: says what is missing, ends the program and the
# script.
give_up() {
    echo "$1"
    end_program
    exit 0
}
