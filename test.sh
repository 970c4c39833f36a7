#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test twice: in a Release build,
# and in a build with AddressSanitizer and UndefinedBehaviorSanitizer. Tests of what a
# person sees also run in a real X server (Xvfb).
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
jobs=${PELUX_JOBS:-$(nproc)}

start_xvfb() {
    for display in $(seq 90 140); do
        if [ ! -e "/tmp/.X11-unix/X$display" ] && [ ! -e "/tmp/.X$display-lock" ]; then
            Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp > /dev/null 2>&1 &
            xvfb_pid=$!
            for _ in $(seq 50); do
                [ -e "/tmp/.X11-unix/X$display" ] && break
                sleep 0.1
            done
            export DISPLAY=":$display"
            return 0
        fi
    done
    echo "No free X display for Xvfb" >&2
    return 1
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
run_suite build/test-release -DCMAKE_BUILD_TYPE=Release

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build =="
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
run_suite build/test-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELUX_SANITIZE=ON
