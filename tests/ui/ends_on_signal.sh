#!/bin/sh
# Starts the program, lets it come up, sends it a termination signal and
# expects it to close its window and exit with code 0 within a few seconds.
program="$1"
signal="$2"

"$program" &
pid=$!
sleep 1
# A program that has ended is a zombie until waited for.
state=$(cut -d' ' -f3 "/proc/$pid/stat" 2>/dev/null)
if [ -z "$state" ] || [ "$state" = Z ]; then
    wait "$pid"
    echo "the program ended by itself before the signal (exit code $?)"
    exit 1
fi
kill -"$signal" "$pid"
# A watchdog ends a program that ignores the signal.
(sleep 5 && kill -KILL "$pid") >/dev/null 2>&1 &
watchdog=$!
wait "$pid"
code=$?
kill "$watchdog" 2>/dev/null
if [ "$code" -eq 137 ]; then
    echo "the program did not end within 5 s of SIG$signal"
    exit 1
fi
if [ "$code" -ne 0 ]; then
    echo "the program ended with exit code $code after SIG$signal"
    exit 1
fi
