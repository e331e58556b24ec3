#!/bin/sh
# Runs one test program with a memory file system of its own on /dev/shm.
#
# JACK keeps all it shares there: the servers' sockets and segments, the
# registry of segments and the metadata database that every client opens.
# A server that exits deletes that database, and a client opening it at that
# moment (a dialog that lists JACK's ports, say) dies of a bus error. Tests
# start and stop private servers while other tests open clients, so each
# program gets a /dev/shm nobody else sees, where the machine allows a mount
# namespace; where it does not, the program runs as it is.
if unshare --mount true 2>/dev/null; then
    exec unshare --mount sh -c 'mount -t tmpfs -o mode=1777 velmora-test-shm /dev/shm 2>/dev/null; exec "$@"' sh "$@"
fi
exec "$@"
