#!/usr/bin/env bash
# Runs a Windows program under Wine for CTest. Now and then Wine ends a program before it has
# started, with no output at all and a failure status; only such a launch is tried again (at most
# twice). A program that printed anything is never rerun, so a real failure stays a failure.
wine="$1"
shift
out="$(mktemp)"
trap 'rm -f "$out"' EXIT
for attempt in 1 2 3; do
    status=0
    "$wine" "$@" >"$out" 2>&1 || status=$?
    if [ "$status" = 0 ] || [ -s "$out" ]; then
        break
    fi
    echo "wine-run: Wine ended the program before it started (status $status, attempt $attempt)" >&2
done
cat "$out"
exit "$status"
