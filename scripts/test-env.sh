# Sourced by test.sh and scripts/suite-loop.sh: what a run of the suites needs around it.
# Sourcing it sets nothing; each function does one thing when called.

# The sanitizers' options the suites are run with: a leak or undefined behaviour fails
# the test, and the known leaks of the system's own libraries are suppressed. Options
# already set in the environment are kept.
export_sanitizer_options() {
    local root=$1
    : "${ASAN_OPTIONS:=detect_leaks=1:abort_on_error=0:halt_on_error=1}"
    : "${LSAN_OPTIONS:=suppressions=$root/scripts/lsan.supp:print_suppressions=0}"
    : "${UBSAN_OPTIONS:=halt_on_error=1:print_stacktrace=1}"
    export ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS
}

# Starts an Xvfb of the caller's own and exports its DISPLAY; its process id goes into
# xvfb_pid, for the caller's exit trap. Xvfb picks a free display itself and writes its
# number once it accepts clients, so parallel runs never race for a display and the
# window tests never start without one. Returns 1 when no X server comes up.
start_xvfb() {
    local number_file number
    number_file=$(mktemp)
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3> "$number_file" > /dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 100); do
        if [ -s "$number_file" ] || ! kill -0 "$xvfb_pid" 2> /dev/null; then
            break
        fi
        sleep 0.1
    done
    number=$(tr -dc '0-9' < "$number_file")
    rm -f "$number_file"
    if [ -z "$number" ] || ! kill -0 "$xvfb_pid" 2> /dev/null; then
        echo "Xvfb did not come up, so the window tests cannot run; try 'Xvfb -displayfd 1' by hand to see why." >&2
        return 1
    fi
    export DISPLAY=":$number"
}
