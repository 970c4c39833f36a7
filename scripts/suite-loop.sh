#!/usr/bin/env bash
# scripts/suite-loop.sh BUILD_DIR ROUNDS [CONDITION] [CTEST_ARGS...]
#
# Runs the CTest suite of an already built BUILD_DIR (build/test-release or
# build/test-sanitize, as ./test.sh leaves them) ROUNDS times in a row, on an Xvfb of its
# own, under one of these conditions (each has hidden a race before):
#   plain        nothing beside the suite (the default)
#   busy         a busy loop on every core beside the suite: everything slower at once
#   slow-server  the stand-in server waits KESTAL_STAND_IN_START_DELAY_MS (300 unless set)
#                after it starts, before it records itself or writes anything
#   two-cores    the suite pinned to two cores, two tests at a time: a small CI machine
#   crowded      three loops per core beside the suite, each starting a short program over
#                and over (fork, exec, exit, as a build does): the CPU and the kernel's
#                process bookkeeping both crowded
# Further arguments go to ctest (for example -R tst_server_process).
# Prints one line per round with the tests that failed; each round's ctest output is in
# ${TMPDIR:-/tmp}/suite-loop-<condition>-<round>.log. Exits 1 when a round was red.
set -euo pipefail
if [ $# -lt 2 ]; then
    sed -n '2,17s/^# \{0,1\}//p' "$0" >&2
    exit 2
fi
rounds=$2; condition=${3:-plain}
if [ ! -f "$1/CTestTestfile.cmake" ]; then
    echo "suite-loop.sh: $1 holds no built suite; run ./test.sh first." >&2
    exit 2
fi
dir=$(cd "$1" && pwd)
shift $(( $# < 3 ? $# : 3 ))
cd "$(dirname "$0")/.."
. scripts/test-env.sh
export_sanitizer_options "$PWD"

jobs=$(nproc)
pin=()
loads=()
xvfb_pid=""
end_loads() {
    for pid in "${loads[@]}"; do kill "$pid" 2> /dev/null || true; done
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2> /dev/null || true
}
trap end_loads EXIT
trap 'exit 130' INT TERM

case "$condition" in
    plain) ;;
    busy) for _ in $(seq "$(nproc)"); do (while :; do :; done) & loads+=($!); done ;;
    slow-server) export KESTAL_STAND_IN_START_DELAY_MS=${KESTAL_STAND_IN_START_DELAY_MS:-300} ;;
    two-cores) jobs=2; pin=(taskset -c 0,1) ;;
    crowded) for _ in $(seq $((3 * $(nproc)))); do (while :; do /bin/true; done) & loads+=($!); done ;;
    *) echo "suite-loop.sh: unknown condition '$condition' (plain, busy, slow-server, two-cores, crowded)" >&2; exit 2 ;;
esac
start_xvfb

red=0
logs=${TMPDIR:-/tmp}
for round in $(seq 1 "$rounds"); do
    log="$logs/suite-loop-$condition-$round.log"
    if "${pin[@]}" ctest --test-dir "$dir" --parallel "$jobs" --timeout 300 --output-on-failure "$@" > "$log" 2>&1; then
        echo "round $round: $(grep -E 'tests passed' "$log")"
    else
        red=$((red + 1))
        failed=$(grep -E '^\s+[0-9]+ - ' "$log" | awk '{print $3}' | tr '\n' ' ' || true)
        echo "round $round: $(grep -E 'tests passed' "$log" || echo 'ctest did not finish') :: ${failed:-see $log}"
    fi
done
echo "$condition: red in $red of $rounds rounds"
[ "$red" -eq 0 ]
