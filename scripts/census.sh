#!/usr/bin/env bash
# Runs each row (each single GoogleTest test) of the test programs that start
# the application on a display many times, several at once, with busy loops
# beside them, and lists the rows that failed, how often, and how.
#
#   scripts/census.sh [-b build-dir] [-n times] [-k at-once] [-l busy-loops] [-N niceness] [-p program]... [-f gtest-filter]
#
#   -b  build directory whose test programs are run (default: build)
#   -n  runs of each row (default: 20)
#   -k  runs at once (default: 6)
#   -l  busy loops (one shell spinning each) beside the runs (default: 4)
#   -N  run the rows (and the X server they share) at this niceness, 0 to 19,
#       while the busy loops keep the script's own (default: 10, or the
#       script's own when that is higher)
#   -p  a test program whose rows are run; may be given more than once
#       (default: test_alarmwindow_app, test_vantrel_app, test_commtray_app)
#   -f  only the rows this filter takes, in --gtest_filter's form
#       ("A.*:B.c-A.d"; default: every row)
#
# Each row is run as ctest runs it: its program alone with the row's
# --gtest_filter, in the test's working directory, with its environment and
# its ceiling (a run that passes the ceiling is ended and counts as failed,
# "timed out"), at a desktop's limit of 1024 open files. The output of run i
# of a row is kept in <build-dir>/census/<row>/<i>.log.
# Exit status: 0 when no run failed, 1 when one did, 2 on bad use.
set -uo pipefail

usage() { sed -n '6,25p' "$0" | sed 's/^# \{0,1\}//'; }

# One run of one row, in a job of the pool: "--run <row number> <i>" (the
# script calling itself, under the X server it started).
if [[ "${1:-}" == --run ]]; then
    IFS=$'\t' read -r row ceiling words < <(sed -n "${2}p" "$CENSUS_ROWS")
    cmd=()
    eval "cmd=($words)"
    log="$CENSUS_LOGS/$row/$3.log"
    SECONDS=0
    # timeout ends the run and what it started (its process group) at the
    # ceiling, or when the census is ended.
    timeout -k 10 "$ceiling" "${cmd[@]}" >"$log" 2>&1 &
    run=$!
    trap 'kill -TERM "$run" 2>/dev/null; wait "$run"; exit 143' INT TERM
    wait "$run" 2>/dev/null
    rc=$?
    outcome=passed
    if ((rc == 124 || (rc == 137 && SECONDS >= ceiling))); then
        outcome="timed out"
    elif ((rc != 0)); then
        outcome=failed
    fi
    [[ $outcome == passed ]] || echo "census: $row, run $3: $outcome ($log)"
    printf '%s\t%s\t%s\t%s\n' "$row" "$3" "$outcome" "$rc" >>"$CENSUS_LOGS/outcomes"
    exit 0
fi

BUILD=build
TIMES=20
AT_ONCE=6
LOOPS=4
NICENESS=
PROGRAMS=()
FILTER='*'
while getopts "b:n:k:l:N:p:f:h" opt; do
    case "$opt" in
    b) BUILD=$OPTARG ;;
    n) TIMES=$OPTARG ;;
    k) AT_ONCE=$OPTARG ;;
    l) LOOPS=$OPTARG ;;
    N) NICENESS=$OPTARG ;;
    p) PROGRAMS+=("$OPTARG") ;;
    f) FILTER=$OPTARG ;;
    h) usage; exit 0 ;;
    *) usage >&2; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
[[ $# -eq 0 ]] || { echo "census: unexpected argument: $1" >&2; usage >&2; exit 2; }
((${#PROGRAMS[@]})) || PROGRAMS=(test_alarmwindow_app test_vantrel_app test_commtray_app)
for v in "$TIMES" "$AT_ONCE" "$LOOPS"; do
    [[ "$v" =~ ^[0-9]+$ ]] || { echo "census: not a number: $v" >&2; exit 2; }
done
((TIMES > 0 && AT_ONCE > 0)) || { echo "census: -n and -k take at least 1" >&2; exit 2; }
LOAD_NAME=census
. "$(dirname "$0")/load.sh"
if [[ -z "$NICENESS" ]]; then
    NICENESS=$((OWN_NICE > 10 ? OWN_NICE : 10))
else
    check_niceness "$NICENESS"
fi
if [[ ! -f "$BUILD/CTestTestfile.cmake" ]]; then
    echo "census: $BUILD is not a configured build directory (no CTestTestfile.cmake)" >&2
    exit 2
fi
BUILD=$(cd "$BUILD" && pwd)
SELF=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
if [[ "$(basename "$BUILD")" == *asan* ]]; then
    export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1}
    export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
fi
export CENSUS_LOGS="$BUILD/census"
export CENSUS_ROWS="$CENSUS_LOGS/rows"
mkdir -p "$CENSUS_LOGS"

# The rows as ctest has them (gtest_discover_tests adds one ctest test per
# row), one a line: name, ceiling, and the command in shell words, run in
# the test's working directory with its environment.
LIST='
import json, os, shlex, sys
from fnmatch import fnmatchcase
build, filt, programs = sys.argv[1], sys.argv[2], sys.argv[3:]
take, _, leave = filt.partition("-")
def matches(name, patterns):
    return any(fnmatchcase(name, p) for p in patterns.split(":") if p)
seen = set()
for t in json.load(sys.stdin)["tests"]:
    cmd = t.get("command") or [""]
    program = os.path.basename(cmd[0])
    props = {p["name"]: p["value"] for p in t.get("properties", [])}
    if program not in programs or props.get("DISABLED"):
        continue
    seen.add(program)
    # The name of the row itself: ctest may add the value of its parameter
    # ("  # GetParam() = ...").
    name = next((a[len("--gtest_filter="):] for a in cmd if a.startswith("--gtest_filter=")), t["name"])
    if matches(name, take or "*") and not matches(name, leave):
        env = ["env", "-C", props.get("WORKING_DIRECTORY", build), *props.get("ENVIRONMENT", [])]
        print(name, int(props.get("TIMEOUT", 1500)), shlex.join(env + cmd), sep="\t")
for p in programs:
    if p not in seen:
        print("census: " + p + ": no rows in " + build + " (not built?)", file=sys.stderr)
sys.exit(0 if seen == set(programs) else 3)
'
(cd "$BUILD" && ctest --show-only=json-v1) | python3 -c "$LIST" "$BUILD" "$FILTER" "${PROGRAMS[@]}" >"$CENSUS_ROWS" || exit 2
ROWS=$(wc -l <"$CENSUS_ROWS")
((ROWS > 0)) || { echo "census: no row of ${PROGRAMS[*]} matches $FILTER" >&2; exit 2; }
# This census's logs replace any earlier ones of the same rows.
while IFS=$'\t' read -r row _; do
    rm -rf "${CENSUS_LOGS:?}/$row"
    mkdir -p "$CENSUS_LOGS/$row"
done <"$CENSUS_ROWS"
: >"$CENSUS_LOGS/outcomes"

# The busy loops: each a shell of its own spinning; every one is ended when
# this script ends, however it ends. So is the pool of runs, a process group
# of its own led by xvfb-run: every process of it but the leader is ended (a
# run ends its test program), and xvfb-run then ends its X server and cleans
# up as after a whole census.
POOL=
stop() {
    local p
    if [[ -n "$POOL" ]]; then
        for p in $(pgrep -g "$POOL"); do ((p == POOL)) || kill -TERM "$p" 2>/dev/null; done
        wait "$POOL" 2>/dev/null
    fi
    stop_busy_loops
}
trap stop EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
start_busy_loops "$LOOPS"

# A row whose application stays on the shared screen needs a display: one
# virtual X server (XVFB) serves the census, as ctest's run has one.

echo "census: $ROWS row(s) of ${PROGRAMS[*]} in $BUILD, $TIMES time(s) each, $AT_ONCE at once," \
    "$LOOPS busy loop(s) at nice $OWN_NICE, rows at nice $NICENESS, $(nproc) cores, ulimit -n 1024"
# Round after round: every row's run i before any row's run i+1.
for ((i = 1; i <= TIMES; i++)); do
    for ((r = 1; r <= ROWS; r++)); do echo "$r $i"; done
done >"$CENSUS_LOGS/runs"
set -m
(ulimit -n 1024 && exec nice -n $((NICENESS - OWN_NICE)) "${XVFB[@]}" xargs -P "$AT_ONCE" -L 1 bash "$SELF" --run) <"$CENSUS_LOGS/runs" &
POOL=$!
set +m
wait "$POOL"
POOL=

# The first failing check of a run's log: gtest's first "file:line: Failure"
# and its message (to a blank line or gtest's next line, at most 6 lines),
# else a sanitizer's report, else how the program ended.
first_check() {
    local log=$1 rc=$2 check
    check=$(awk '/: Failure$/ { on = 1 } on && (/^$/ || /^\[[-= A-Z]+\] /) { exit } on { print; if (++n == 6) exit }' "$log")
    [[ -n "$check" ]] || check=$(grep -m1 -E 'ERROR: [A-Za-z]+Sanitizer|runtime error:' "$log")
    if [[ -z "$check" ]]; then
        check="ended with status $rc, no failure reported"
        ((rc > 128)) && check="ended by signal SIG$(kill -l $((rc - 128)) 2>/dev/null || echo $((rc - 128)))"
    fi
    printf '%s\n' "$check"
}

echo
echo "== rows that failed"
FAILED_ROWS=0
FAILED_RUNS=0
while IFS=$'\t' read -r row _; do
    failed=$(awk -F'\t' -v row="$row" '$1 == row && $3 != "passed"' "$CENSUS_LOGS/outcomes" | sort -t$'\t' -k2,2n)
    [[ -n "$failed" ]] || continue
    count=$(wc -l <<<"$failed")
    FAILED_ROWS=$((FAILED_ROWS + 1))
    FAILED_RUNS=$((FAILED_RUNS + count))
    echo "$row: $count of $TIMES (runs $(cut -f2 <<<"$failed" | paste -sd' '); logs: $CENSUS_LOGS/$row/)"
    IFS=$'\t' read -r _ i outcome rc <<<"$(head -1 <<<"$failed")"
    if [[ $outcome == "timed out" ]]; then
        echo "    timed out"
    else
        first_check "$CENSUS_LOGS/$row/$i.log" "$rc" | sed 's/^/    /'
    fi
done <"$CENSUS_ROWS"
((FAILED_ROWS)) || echo "none"
RUNS_DONE=$(wc -l <"$CENSUS_LOGS/outcomes")
echo "== total: $FAILED_ROWS of $ROWS row(s) failed, $FAILED_RUNS of $RUNS_DONE run(s)" \
    "($TIMES each, $AT_ONCE at once, $LOOPS busy loops, rows at nice $NICENESS)"
((RUNS_DONE == ROWS * TIMES)) || { echo "census: only $RUNS_DONE of $((ROWS * TIMES)) runs ended" >&2; exit 1; }
((FAILED_ROWS == 0))
