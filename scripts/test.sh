#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test through ctest under Xvfb.
#   scripts/test.sh [ctest arguments]   e.g. scripts/test.sh -R Chord
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
# No include may climb the layers of source/Layers.txt: checked before anything is built.
"$root/scripts/check-layers.sh"
"$root/scripts/build.sh"
build_dir="${BUILD_DIR:-$root/build}"

# Without a display, a private X server for the GUI checks.
source "$root/scripts/lib/xvfb.sh"

run_asan="${HARMOLUX_ASAN_TESTS:-$([ $# -eq 0 ] && echo 1 || echo 0)}"
asan_dir="${ASAN_BUILD_DIR:-$root/build-asan}"
asan_build_pid=""
stop_everything() {
  if [ -n "$asan_build_pid" ]; then kill -- -"$asan_build_pid" 2>/dev/null || true; fi
  stop_private_xvfb
}
trap stop_everything EXIT

# The sanitizer tree (see below) is built while the main tests run, at the lowest priority, so it
# takes only the processor time the tests leave idle (most of them wait on windows, timers and
# child processes) instead of adding its whole build to the run.
if [ "$run_asan" = "1" ]; then
  mkdir -p "$asan_dir"
  set -m
  BUILD_DIR="$asan_dir" CMAKE_EXTRA_ARGS="-DHARMOLUX_ASAN=ON" \
    nice -n 19 "$root/scripts/build.sh" harmolux_tests harmolux_vst3_validator >"$asan_dir/build.log" 2>&1 &
  asan_build_pid=$!
  set +m
fi

(cd "$build_dir" && ctest --output-on-failure -j "${TEST_JOBS:-$(nproc)}" "$@")

# A second pass under AddressSanitizer over the canvas and layout tests (frames, pop-out windows,
# widgets and the hosted plug-in's editor window deleted while shown), in its own build folder
# holding only the test program. It runs when no ctest arguments were given (CI);
# HARMOLUX_ASAN_TESTS=1 forces it, =0 skips it.
if [ "$run_asan" = "1" ]; then
  if ! wait "$asan_build_pid"; then
    asan_build_pid=""
    tail -n 200 "$asan_dir/build.log"
    echo "The AddressSanitizer build failed (log: $asan_dir/build.log)." >&2
    exit 1
  fi
  asan_build_pid=""
  # JUCE's process-wide singletons live until exit: leaks are not what this pass looks for.
  (cd "$asan_dir" && ASAN_OPTIONS="detect_leaks=0:abort_on_error=1" \
     ctest --output-on-failure -j "${TEST_JOBS:-$(nproc)}" \
       -R "^($(tr -d '[:space:]' < "$root/tests/SanitizerSuites.txt"))")
  # The VST3 validation host's checks, with the host and a bundle of its own both instrumented.
  (cd "$asan_dir" && ASAN_OPTIONS="detect_leaks=0:abort_on_error=1" ctest --output-on-failure -R '^Vst3Validation$')
fi
