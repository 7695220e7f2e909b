#!/bin/sh
# Starts the program (with any further arguments), waits until it has come up
# (its window exists and it catches the termination signals), sends it a
# termination signal and expects it to close its window and exit with code 0
# within a few seconds.
program="$1"
signal="$2"
shift 2

case "$signal" in
TERM) bit=15 ;;
INT) bit=2 ;;
*)
    echo "unknown signal $signal"
    exit 2
    ;;
esac

"$program" "$@" &
pid=$!

# The program catches the signals once its window is created; /proc shows
# the caught signals as a hexadecimal mask in which signal n is bit n-1.
caught() {
    mask=$(sed -n 's/^SigCgt:[[:space:]]*//p' "/proc/$pid/status" 2>/dev/null)
    [ -n "$mask" ] && [ $(((0x$mask >> (bit - 1)) & 1)) -eq 1 ]
}
tries=0
until caught; do
    state=$(cut -d' ' -f3 "/proc/$pid/stat" 2>/dev/null)
    # A program that has ended is a zombie until waited for.
    if [ -z "$state" ] || [ "$state" = Z ]; then
        wait "$pid"
        echo "the program ended by itself before the signal (exit code $?)"
        exit 1
    fi
    tries=$((tries + 1))
    if [ "$tries" -gt 200 ]; then
        kill -KILL "$pid"
        echo "the program did not come up within 20 s"
        exit 1
    fi
    sleep 0.1
done
# Let the event loop start as well; a signal before it is handled there too.
sleep 0.3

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
