#!/usr/bin/env bash
# Runs the whole test suite of a build several times with busy loops beside
# it, at a desktop's limit of 1024 open files, and lists the tests that
# failed in each run. A test that needs a fast or idle machine shows here.
#
#   scripts/suite-under-load.sh [-b build-dir] [-n runs] [-k busy-loops] [-j ctest-jobs] [-N niceness]
#
#   -b  build directory whose suite is run (default: build)
#   -n  number of whole-suite runs (default: 10)
#   -k  busy loops (one shell spinning each) beside the suite (default: 6)
#   -j  tests ctest runs at once (default: number of cores)
#   -N  run the suite (ctest, the X server and every test) at this niceness,
#       0 to 19, while the busy loops keep the script's own (0 when it was
#       started as usual): the tests get less of the machine than the loops,
#       as beside other work on a desktop (default: the script's own)
#
# The output of each run is kept in <build-dir>/suite-under-load/run-<i>.log.
# Exit status: 0 when every run passed, 1 when a test failed, 2 on bad use.
set -uo pipefail

usage() { sed -n '5,17p' "$0" | sed 's/^# \{0,1\}//'; }

BUILD=build
RUNS=10
LOOPS=6
JOBS=$(nproc)
NICENESS=
while getopts "b:n:k:j:N:h" opt; do
    case "$opt" in
    b) BUILD=$OPTARG ;;
    n) RUNS=$OPTARG ;;
    k) LOOPS=$OPTARG ;;
    j) JOBS=$OPTARG ;;
    N) NICENESS=$OPTARG ;;
    h) usage; exit 0 ;;
    *) usage >&2; exit 2 ;;
    esac
done
for v in "$RUNS" "$LOOPS" "$JOBS"; do
    [[ "$v" =~ ^[0-9]+$ ]] || { echo "suite-under-load: not a number: $v" >&2; exit 2; }
done
LOAD_NAME=suite-under-load
. "$(dirname "$0")/load.sh"
NICE_CMD=()
if [[ -n "$NICENESS" ]]; then
    check_niceness "$NICENESS"
    NICE_CMD=(nice -n $((NICENESS - OWN_NICE)))
fi
if [[ ! -f "$BUILD/CTestTestfile.cmake" ]]; then
    echo "suite-under-load: $BUILD is not a configured build directory (no CTestTestfile.cmake)" >&2
    exit 2
fi
BUILD=$(cd "$BUILD" && pwd)
# Each test's ceiling (ctest's time-out) is set in CMake for its build.
if [[ "$(basename "$BUILD")" == *asan* ]]; then
    export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1}
    export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
fi
LOGS="$BUILD/suite-under-load"
mkdir -p "$LOGS"

# The busy loops, every one ended when this script ends, however it ends.
trap stop_busy_loops EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
start_busy_loops "$LOOPS"

# Window tests need a display: one virtual X server (XVFB) serves each run.

declare -a FAILED_IN
TOTAL=0
RUNS_FAILED=0
echo "suite-under-load: $RUNS run(s) of $BUILD, $LOOPS busy loop(s) at nice $OWN_NICE, suite at nice ${NICENESS:-$OWN_NICE}, ctest -j$JOBS, $(nproc) cores, ulimit -n 1024"
for ((run = 1; run <= RUNS; run++)); do
    log="$LOGS/run-$run.log"
    start=$(date +%s)
    (cd "$BUILD" && ulimit -n 1024 && "${NICE_CMD[@]}" "${XVFB[@]}" ctest -j"$JOBS" --output-on-failure) >"$log" 2>&1
    rc=$?
    secs=$(($(date +%s) - start))
    # ctest's list of failed tests: "  <n> - <name> (Failed)" after "The following tests FAILED:"
    failed=$(sed -n '/The following tests FAILED:/,$p' "$log" | sed -n 's/^[[:space:]]*[0-9]\{1,\} - \(.*\)$/\1/p')
    summary=$(grep -E '^[0-9]+% tests passed' "$log" | tail -1)
    if [[ $rc -eq 0 ]]; then
        echo "run $run: passed (${secs} s) ${summary}"
    else
        RUNS_FAILED=$((RUNS_FAILED + 1))
        [[ -z "$failed" ]] && failed="(ctest ended with status $rc and named no test: see the log)"
        echo "run $run: FAILED (${secs} s) ${summary}; log: $log"
        while IFS= read -r t; do
            [[ -n "$t" ]] || continue
            echo "    $t"
            TOTAL=$((TOTAL + 1))
        done <<<"$failed"
    fi
    FAILED_IN[$run]=$failed
done

echo
echo "== failed tests by run"
for ((run = 1; run <= RUNS; run++)); do
    if [[ -z "${FAILED_IN[$run]}" ]]; then
        echo "run $run: none"
    else
        echo "run $run:"
        sed 's/^/    /' <<<"${FAILED_IN[$run]}"
    fi
done
echo "== total: $TOTAL failed test(s) in $RUNS_FAILED of $RUNS run(s) ($LOOPS busy loops, suite at nice ${NICENESS:-$OWN_NICE}, ctest -j$JOBS)"
[[ $RUNS_FAILED -eq 0 ]]
