#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test twice: in a Release build,
# and in a build with AddressSanitizer and UndefinedBehaviorSanitizer. Tests of what a
# person sees also run in a real X server (Xvfb).
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
jobs=${PELUX_JOBS:-$(nproc)}

. scripts/test-env.sh
xvfb_pid=""
trap '[ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2> /dev/null || true' EXIT
start_xvfb || { echo "test.sh: stopping." >&2; exit 1; }

run_suite() {
    local dir=$1; shift
    cmake -S . -B "$dir" -G Ninja "$@" > /dev/null
    cmake --build "$dir" --parallel "$jobs"
    ctest --test-dir "$dir" --output-on-failure --parallel "$jobs" --timeout 300
}

echo "== Release build =="
run_suite build/test-release -DCMAKE_BUILD_TYPE=Release -DPELUX_WERROR=ON

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build =="
export_sanitizer_options "$PWD"
run_suite build/test-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELUX_SANITIZE=ON -DPELUX_WERROR=ON
