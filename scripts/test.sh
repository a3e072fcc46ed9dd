#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test through ctest under Xvfb.
#   scripts/test.sh [ctest arguments]   e.g. scripts/test.sh -R Chord
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
build_dir="${BUILD_DIR:-$root/build}"

# Without a display, a private X server for the GUI checks.
source "$root/scripts/lib/xvfb.sh"

(cd "$build_dir" && ctest --output-on-failure -j "${TEST_JOBS:-$(nproc)}" "$@")

# A second pass under AddressSanitizer over the canvas and layout tests (frames, pop-out windows,
# widgets and the hosted plug-in's editor window deleted while shown), in its own build folder
# holding only the test program. It runs when no ctest arguments were given (CI);
# HARMOLUX_ASAN_TESTS=1 forces it, =0 skips it.
if [ "${HARMOLUX_ASAN_TESTS:-$([ $# -eq 0 ] && echo 1 || echo 0)}" = "1" ]; then
  asan_dir="${ASAN_BUILD_DIR:-$root/build-asan}"
  BUILD_DIR="$asan_dir" CMAKE_EXTRA_ARGS="-DHARMOLUX_ASAN=ON" "$root/scripts/build.sh" harmolux_tests
  # JUCE's process-wide singletons live until exit: leaks are not what this pass looks for.
  (cd "$asan_dir" && ASAN_OPTIONS="detect_leaks=0:abort_on_error=1" \
     ctest --output-on-failure -j "${TEST_JOBS:-$(nproc)}" \
       -R "^($(tr -d '[:space:]' < "$root/tests/SanitizerSuites.txt"))")
  # The VST3 validation host's checks, with the host and a bundle of its own both instrumented.
  BUILD_DIR="$asan_dir" CMAKE_EXTRA_ARGS="-DHARMOLUX_ASAN=ON" "$root/scripts/build.sh" harmolux_vst3_validator
  (cd "$asan_dir" && ASAN_OPTIONS="detect_leaks=0:abort_on_error=1" ctest --output-on-failure -R '^Vst3Validation$')
fi
