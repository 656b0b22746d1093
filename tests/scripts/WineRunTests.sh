#!/usr/bin/env bash
# Checks scripts/wine-run.sh against fake Wine programs: each prints a recorded output (GoogleTest
# under Wine writes CRLF lines) and ends with an exit status or a signal sent to itself.
# Usage: WineRunTests.sh <path of wine-run.sh>
set -uo pipefail
wine_run="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# fake-wine <output file> <ending> <silent launches>: the first <silent launches> launches print
# nothing and are killed (Wine ending a program before it started); later ones print the file and
# end with <ending>: an exit status, or a signal name sent to itself.
cat >"$work/fake-wine" <<'EOF'
#!/usr/bin/env bash
launches=$(( $(cat "$(dirname "$0")/launches") + 1 ))
echo "$launches" >"$(dirname "$0")/launches"
[ "$launches" -gt "$3" ] || kill -s KILL $$
cat "$1"
case "$2" in
    [0-9]*) exit "$2" ;;
    *) kill -s "$2" $$ ;;
esac
EOF
chmod +x "$work/fake-wine"

# <CR> stands for a CR inside a line.
crlf() { sed 's/<CR>/\r/g; s/$/\r/' >"$work/$1"; }

crlf passed <<'EOF'
Note: Google Test filter = ValueSections.ValueButtonsRaiseTheirDialogRequests
[==========] Running 1 test from 1 test suite.
[----------] Global test environment set-up.
[----------] 1 test from ValueSections
[ RUN      ] ValueSections.ValueButtonsRaiseTheirDialogRequests
[       OK ] ValueSections.ValueButtonsRaiseTheirDialogRequests (48600 ms)
[----------] 1 test from ValueSections (48600 ms total)

[----------] Global test environment tear-down
[==========] 1 test from 1 test suite ran. (48600 ms total)
[  PASSED  ] 1 test.
EOF

crlf passed-three <<'EOF'
[==========] Running 3 tests from 2 test suites.
[----------] Global test environment set-up.
[----------] 2 tests from Chop
[ RUN      ] Chop.A
[       OK ] Chop.A (1 ms)
[ RUN      ] Chop.B
[       OK ] Chop.B (2 ms)
[----------] 2 tests from Chop (3 ms total)

[----------] 1 test from Limiter
[ RUN      ] Limiter.C
[       OK ] Limiter.C (1 ms)
[----------] 1 test from Limiter (1 ms total)

[----------] Global test environment tear-down
[==========] 3 tests from 2 test suites ran. (4 ms total)
[  PASSED  ] 3 tests.

  YOU HAVE 1 DISABLED TEST

EOF

crlf failed <<'EOF'
[==========] Running 1 test from 1 test suite.
[----------] Global test environment set-up.
[----------] 1 test from ValueSections
[ RUN      ] ValueSections.ValueButtonsRaiseTheirDialogRequests
tests/ValueSectionTests.cpp(210): error: Value of: requested
  Actual: false
Expected: true
[  FAILED  ] ValueSections.ValueButtonsRaiseTheirDialogRequests (48600 ms)
[----------] 1 test from ValueSections (48600 ms total)

[----------] Global test environment tear-down
[==========] 1 test from 1 test suite ran. (48600 ms total)
[  PASSED  ] 0 tests.
[  FAILED  ] 1 test, listed below:
[  FAILED  ] ValueSections.ValueButtonsRaiseTheirDialogRequests

 1 FAILED TEST
EOF

# Every test passed, but the suite's tear-down failed.
crlf suite-failed <<'EOF'
[==========] Running 1 test from 1 test suite.
[----------] 1 test from ValueSections
[ RUN      ] ValueSections.ValueButtonsRaiseTheirDialogRequests
[       OK ] ValueSections.ValueButtonsRaiseTheirDialogRequests (48600 ms)
tests/ValueSectionTests.cpp(40): error: Failed
[----------] 1 test from ValueSections (48600 ms total)

[==========] 1 test from 1 test suite ran. (48600 ms total)
[  PASSED  ] 1 test.
[  FAILED  ] 0 tests, listed below:

 0 FAILED TESTS
[  FAILED  ] ValueSections: SetUpTestSuite or TearDownTestSuite

 1 FAILED TEST SUITE
EOF

crlf skipped <<'EOF'
[==========] Running 1 test from 1 test suite.
[----------] 1 test from WebRequests
[ RUN      ] WebRequests.A
[  SKIPPED ] WebRequests.A (0 ms)
[----------] 1 test from WebRequests (0 ms total)

[==========] 1 test from 1 test suite ran. (0 ms total)
[  PASSED  ] 0 tests.
[  SKIPPED ] 1 test, listed below:
[  SKIPPED ] WebRequests.A
EOF

crlf skipped-some <<'EOF'
[==========] Running 3 tests from 1 test suite.
[----------] 3 tests from WebRequests
[ RUN      ] WebRequests.A
[       OK ] WebRequests.A (1 ms)
[ RUN      ] WebRequests.B
[  SKIPPED ] WebRequests.B (0 ms)
[ RUN      ] WebRequests.C
[       OK ] WebRequests.C (2 ms)
[----------] 3 tests from WebRequests (3 ms total)

[==========] 3 tests from 1 test suite ran. (3 ms total)
[  PASSED  ] 2 tests.
[  SKIPPED ] 1 test, listed below:
[  SKIPPED ] WebRequests.B
EOF

# Wine's messages that are no crash report, and a test's progress line that ends in a CR.
crlf noisy <<'EOF'
[==========] Running 1 test from 1 test suite.
0124:fixme:ntdll:NtQuerySystemInformation info_class SYSTEM_PERFORMANCE_INFORMATION
[----------] 1 test from Meter
[ RUN      ] Meter.Draws
drawing 3/3<CR>[       OK ] Meter.Draws (5 ms)
0130:err:ole:CoGetClassObject class {00000000-0000-0000-0000-000000000000} not registered
[----------] 1 test from Meter (5 ms total)

[==========] 1 test from 1 test suite ran. (5 ms total)
0124:fixme:ntdll:NtQuerySystemInformation info_class SYSTEM_PERFORMANCE_INFORMATION
[  PASSED  ] 1 test.
EOF

# A failure put mid-line by a CR, then a summary that reads as a pass.
crlf failed-mid-line <<'EOF'
[==========] Running 1 test from 1 test suite.
[ RUN      ] Meter.Draws
drawing 3/3<CR>[  FAILED  ] Meter.Draws (3 ms)
[==========] 1 test from 1 test suite ran. (3 ms total)
[  PASSED  ] 1 test.
EOF

# A test that prints a summary of its own; the run is killed in the next test.
crlf summary-in-test <<'EOF'
[==========] Running 2 tests from 1 test suite.
[----------] 2 tests from Runner
[ RUN      ] Runner.PrintsASummary
[==========] 2 tests from 1 test suite ran. (1 ms total)
[  PASSED  ] 2 tests.
[       OK ] Runner.PrintsASummary (1 ms)
[ RUN      ] Runner.Next
EOF

# A summary printed by the global set-up, before any test ran.
crlf summary-in-set-up <<'EOF'
[==========] Running 2 tests from 1 test suite.
[----------] Global test environment set-up.
[==========] 1 test from 1 test suite ran. (0 ms total)
[  PASSED  ] 1 test.
EOF

crlf none-ran <<'EOF'
Note: Google Test filter = NoSuchSuite.*
[==========] Running 0 tests from 0 test suites.
[==========] 0 tests from 0 test suites ran. (0 ms total)
[  PASSED  ] 0 tests.
EOF

# What gtest_discover_tests reads (--gtest_list_tests): no summary at all.
crlf test-list <<'EOF'
ValueSections.
  ValueButtonsRaiseTheirDialogRequests
EOF

# The start of a second run (--gtest_repeat).
crlf second-run <<'EOF'

Repeating all tests (iteration 2) . . .

[==========] Running 1 test from 1 test suite.
[----------] Global test environment set-up.
[----------] 1 test from ValueSections
[ RUN      ] ValueSections.ValueButtonsRaiseTheirDialogRequests
EOF

head -n -1 "$work/passed" >"$work/cut-before-passed"
head -n -1 "$work/summary-in-test" >"$work/cut-after-summary-in-test"
head -n -2 "$work/summary-in-test" >"$work/cut-in-summary-in-test"
sed 's/PASSED  \] 1 test\./PASSED  ] 0 tests./' "$work/passed" >"$work/fewer-passed"
cat "$work/passed" "$work/second-run" >"$work/cut-in-second-run"
head -c -7 "$work/passed" >"$work/cut-inside-passed"
: >"$work/empty"

# Wine's crash reports (a crash while the program ended), each after a complete passing summary.
crash_reports=(
    "wine: Unhandled page fault on read access to 0000000000000000 at address 000000014000ABCD (thread 0124), starting debugger..."
    "0124:err:seh:setup_exception stack overflow 1760 bytes addr 0x7b012345 stub 0x7b054321 stack 0x21f8e0"
    "Backtrace:"
    "=>0 0x000000014000abcd in dunmoore_tests (+0xabcd) (0x000000000021fd40)"
    "  1 0x000000014000b123 in dunmoore_tests (+0xb123) (0x000000000021fd90)"
)

# Note: kill = wine-run says the exit kill counted as a pass. A launch tried again is always noted.
cases=(
#   output                    ending  silent  status  note   case
    "passed                    KILL    0       0       kill   a complete passing summary, then the exit kill"
    "passed-three              KILL    0       0       kill   three tests in two suites passed, then the exit kill"
    "failed                    KILL    0       137     -      a failed test, then the exit kill"
    "suite-failed              KILL    0       137     -      every test passed but a suite failed, then the exit kill"
    "cut-before-passed         KILL    0       137     -      a summary cut off before its PASSED line, then the exit kill"
    "cut-inside-passed         KILL    0       137     -      a summary cut off inside its PASSED line, then the exit kill"
    "cut-in-second-run         KILL    0       137     -      a finished run, then a second one (--gtest_repeat) killed part-way"
    "skipped                   KILL    0       0       kill   a skipped test (GoogleTest exits 0), then the exit kill"
    "skipped-some              KILL    0       0       kill   two tests passed and one skipped, then the exit kill"
    "noisy                     KILL    0       0       kill   Wine's fixme/err lines (one inside the summary) and a CR in a test's output, then the exit kill"
    "fewer-passed              KILL    0       137     -      a summary with fewer passed than ran and nothing skipped, then the exit kill"
    "failed-mid-line           KILL    0       137     -      a failure after a CR mid-line, then a summary and the exit kill"
    "summary-in-test           KILL    0       137     -      a test printed a summary, then the next test was killed"
    "cut-after-summary-in-test KILL    0       137     -      a test printed a summary and ended, then the kill before the real summary"
    "cut-in-summary-in-test    KILL    0       137     -      the last test printed a summary and was killed before it ended"
    "summary-in-set-up         KILL    0       137     -      a summary for fewer tests than the run, printed before any test, then the kill"
    "none-ran                  KILL    0       137     -      no test ran, then the exit kill"
    "test-list                 KILL    0       137     -      a test list (not a run), then the exit kill"
    "passed                    SEGV    0       139     -      a complete passing summary, then a crash"
    "passed                    0       0       0       -      a complete passing summary and a normal exit"
    "failed                    1       0       1       -      a failed test and a normal exit"
    "passed                    0       1       0       -      a launch that printed nothing, then a pass"
    "passed                    KILL    2       0       kill   two launches that printed nothing, then a passing summary and the exit kill"
    "empty                     KILL    3       137     -      every launch killed before it printed anything"
)
for i in "${!crash_reports[@]}"; do
    { cat "$work/passed"; printf '%s\r\n' "${crash_reports[i]}"; } >"$work/crash-$i"
    cases+=("crash-$i KILL 0 137 - a passing summary, then Wine's crash report \"${crash_reports[i]}\" and the exit kill")
done

failures=0
for row in "${cases[@]}"; do
    read -r output ending silent expected note name <<<"$row"
    echo 0 >"$work/launches"
    status=0
    bash "$wine_run" "$work/fake-wine" "$work/$output" "$ending" "$silent" >"$work/stdout" 2>"$work/stderr" || status=$?

    problems=()
    [ "$status" = "$expected" ] || problems+=("status $status, expected $expected")
    cmp -s "$work/stdout" "$work/$output" || problems+=("the program's output was not passed on unchanged")
    said_pass=no; grep -q '^wine-run: .*every test passed' "$work/stderr" && said_pass=yes
    said_retry=no; grep -q '^wine-run: .*before it started' "$work/stderr" && said_retry=yes
    [ "$said_pass" = "$([ "$note" = kill ] && echo yes || echo no)" ] \
        || problems+=("the note that the exit kill counted as a pass: $said_pass, expected the opposite")
    [ "$said_retry" = "$([ "$silent" -gt 0 ] && echo yes || echo no)" ] \
        || problems+=("the note about a launch tried again: $said_retry, expected the opposite")

    if [ ${#problems[@]} -eq 0 ]; then
        echo "ok      $name (status $status)"
    else
        failures=$((failures + 1))
        echo "FAILED  $name:"
        printf '          %s\n' "${problems[@]}"
        sed 's/^/          stderr: /' "$work/stderr"
    fi
done

if [ "$failures" -gt 0 ]; then
    echo "$failures of ${#cases[@]} cases failed"
    exit 1
fi
echo "all ${#cases[@]} cases passed"
