#!/usr/bin/env bash
# Runs a Windows program under Wine for CTest. Now and then Wine ends a program before it has
# started, with no output at all and a failure status; only such a launch is tried again (at most
# twice). A program that printed anything is never rerun, so a real failure stays a failure.
#
# Wine's server kills a program (SIGKILL, status 137) whose Unix side has not exited within about a
# second after its last Windows thread ended, which happens on a loaded machine. Such a status
# counts as a pass only when the output shows GoogleTest's last run complete, with every test
# passed or skipped, and holds no failure and no crash report of Wine's; any other status or output
# keeps its status.
wine="$1"
shift
out="$(mktemp)"
trap 'rm -f "$out"' EXIT

# A failure of GoogleTest's anywhere in a line (a CR may have put it mid-line), or a crash report of
# Wine's: an unhandled exception, a fault seen by its exception handling, or a backtrace.
failure_or_crash='\[  FAILED  \]|FAILED TEST|Unhandled|err:seh|Backtrace:|^(=>| +)[0-9]+ 0x[0-9a-fA-F]+'

# Reads the output with every CR made a line break (a CR starts the line again) and succeeds when
# the last run ("Running N tests") is complete: each test it started has ended, and its summary
# comes last, says N tests ran and that all of them passed or were skipped, with N > 0. Wine's own
# messages (fixme:, err:, ...) may come between any lines.
last_run_complete() {
    tr '\r' '\n' | awk '
        BEGIN { ran = -1; passed = -1 }
        NF == 0 || /^([0-9a-fA-F]+:)*(fixme|err|warn|trace):/ { next }
        /^\[==========\] Running [0-9]+ tests? from [0-9]+ test suites?\.$/ {
            running = $3; ran = -1; unfinished = 0; split("", open); next
        }
        ran >= 0 && passed < 0 {
            if (/^\[  PASSED  \] [0-9]+ tests?\.$/) { passed = $4; next }
            ran = -1
        }
        ran >= 0 && !skipped && /^\[  SKIPPED \] [0-9]+ tests?(, listed below:|\.)$/ {
            skipped = listed = $4; next
        }
        ran >= 0 && listed > 0 && /^\[  SKIPPED \] [^ ]+$/ { listed--; next }
        # More of GoogleTest after a summary: a test printed that summary itself.
        /^\[/ { ran = -1 }
        /^\[ RUN      \] / && !($4 in open) { open[$4] = 1; unfinished++ }
        /^\[(       OK |  SKIPPED |  FAILED  )\] / && ($4 in open) { delete open[$4]; unfinished-- }
        /^\[==========\] [0-9]+ tests? from [0-9]+ test suites? ran\./ {
            ran = $2; passed = -1; skipped = listed = 0
        }
        END { exit !(running > 0 && ran == running && passed >= 0 && passed + skipped == ran && !unfinished) }
    '
}

every_test_passed() {
    ! LC_ALL=C grep -a -q -E "$failure_or_crash" "$1" && LC_ALL=C last_run_complete <"$1"
}

for attempt in 1 2 3; do
    status=0
    "$wine" "$@" >"$out" 2>&1 || status=$?
    if [ "$status" = 0 ] || [ -s "$out" ]; then
        break
    fi
    echo "wine-run: Wine ended the program before it started (status $status, attempt $attempt)" >&2
done
cat "$out"

if [ "$status" = 137 ] && every_test_passed "$out"; then
    echo "wine-run: Wine killed the program (status 137) after it had finished and every test passed; counted as a pass" >&2
    status=0
fi
exit "$status"
