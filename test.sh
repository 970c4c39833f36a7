#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test twice: in a Release build,
# and in a build with AddressSanitizer and UndefinedBehaviorSanitizer. Tests of what a
# person sees also run in a real X server (Xvfb).
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
jobs=${PELUX_JOBS:-$(nproc)}

# Xvfb picks a free display itself and writes its number once it accepts clients, so
# parallel runs never race for a display and the window tests never start without one.
start_xvfb() {
    local number_file
    number_file=$(mktemp)
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3> "$number_file" > /dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 100); do
        if [ -s "$number_file" ] || ! kill -0 "$xvfb_pid" 2> /dev/null; then
            break
        fi
        sleep 0.1
    done
    local number
    number=$(tr -dc '0-9' < "$number_file")
    rm -f "$number_file"
    if [ -z "$number" ] || ! kill -0 "$xvfb_pid" 2> /dev/null; then
        echo "test.sh: Xvfb did not come up, so the window tests cannot run; stopping." >&2
        echo "test.sh: try 'Xvfb -displayfd 1' by hand to see why." >&2
        exit 1
    fi
    export DISPLAY=":$number"
}
xvfb_pid=""
trap '[ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2> /dev/null || true' EXIT
start_xvfb

run_suite() {
    local dir=$1; shift
    cmake -S . -B "$dir" -G Ninja "$@" > /dev/null
    cmake --build "$dir" --parallel "$jobs"
    ctest --test-dir "$dir" --output-on-failure --parallel "$jobs" --timeout 300
}

echo "== Release build =="
run_suite build/test-release -DCMAKE_BUILD_TYPE=Release -DPELUX_WERROR=ON

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build =="
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
run_suite build/test-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELUX_SANITIZE=ON -DPELUX_WERROR=ON
