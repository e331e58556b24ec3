"""Plays an OSC clock with liblo's oscsend: "/t_start" with pulse 0, then
"/t_pulse" 1, 2, ... every SPACING seconds (on absolute deadlines, so that the
rate holds on average however long one oscsend takes), each with the float 0
and, as the offset in seconds until the pulse, minus how late the pulse is
being sent: a busy machine delays the message, not the pulse it stands for
(up to a second; beyond that the pulses go on from where the sender is).

Usage: osc_pulses.py PORT PULSES SPACING
"""

import subprocess
import sys
import time


def send(port, address, *arguments):
    subprocess.run(["oscsend", "127.0.0.1", str(port), address, "iff", *[str(a) for a in arguments]], check=True)


def main():
    port, pulses, spacing = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])
    begin = time.monotonic()
    send(port, "/t_start", 0, 0.0, 0.0)
    for pulse in range(1, pulses + 1):
        deadline = begin + pulse * spacing
        delay = deadline - time.monotonic()
        if delay > 0:
            time.sleep(delay)
        late = max(0.0, time.monotonic() - deadline)
        if late > 1.0:
            # A machine so busy that the clock fell a second behind: a real
            # clock source would have moved on, and a receiver rightly takes
            # a pulse seconds old for a stray one. Resume from here.
            begin += late
            late = 0.0
        send(port, "/t_pulse", pulse, 0.0, -late)
    print(pulses)


main()
