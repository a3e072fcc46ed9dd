#!/usr/bin/env bash
# Builds the test program with ThreadSanitizer into build-tsan/ (JUCE's modules instrumented too)
# and runs the audio output watchdog's suites under it (tests/ThreadSanitizerSuites.txt): the
# reopens with a scripted device and with a real PulseAudio daemon stopped and resumed, with the
# input tap on and an instrument change and a Record click during a reopen. By hand; CI does not.
#   scripts/tsan-watchdog.sh [ctest arguments]
# Any report fails its test (ThreadSanitizer's exit status).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="$root/build-tsan"

"$root/scripts/setup.sh"
CMAKE_EXTRA_ARGS="-DHARMOLUX_TSAN=ON" BUILD_DIR="$build_dir" "$root/scripts/build.sh" harmolux_tests

source "$root/scripts/lib/xvfb.sh"
suites="$(tr -d '[:space:]' <"$root/tests/ThreadSanitizerSuites.txt")"
export TSAN_OPTIONS="second_deadlock_stack=1 history_size=4 suppressions=$root/tests/ThreadSanitizerSuppressions.txt ${TSAN_OPTIONS:-}"
cd "$build_dir"
ctest --output-on-failure -R "$suites" "$@"
