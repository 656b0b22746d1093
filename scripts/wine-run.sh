#!/usr/bin/env bash
# Runs a Windows program under Wine for CTest. Now and then Wine ends a program before it has
# started, with no output at all and a failure status; only such a launch is tried again (at most
# twice). A program that printed anything is never rerun, so a real failure stays a failure.
#
# Wine's server kills a program (SIGKILL, status 137) whose Unix side has not exited within about a
# second after its last Windows thread ended, which happens on a loaded machine. Such a status
# counts as a pass only when the output holds GoogleTest's summary of a finished run in which every
# test passed; any other status or output keeps its status.
wine="$1"
shift
out="$(mktemp)"
trap 'rm -f "$out"' EXIT

# Succeeds when the file's last GoogleTest summary reports N > 0 tests run and the same N passed,
# no run began after it, and nothing failed anywhere. Lines may end in CR (Windows text output).
every_test_passed() {
    awk '
        { sub(/\r$/, "") }
        /^\[  FAILED  \]/ || / FAILED TESTS?( SUITES?)?$/ { failed = 1 }
        expected != "" { passed = ($0 == "[  PASSED  ] " expected "."); expected = ""; next }
        /^\[==========\] Running / { passed = 0 }
        /^\[==========\] [0-9]+ tests? from [0-9]+ test suites? ran\./ {
            passed = 0
            if ($2 > 0)
                expected = $2 " test" ($2 == 1 ? "" : "s")
        }
        END { exit !(passed && !failed) }
    ' "$1"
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
