#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test through ctest under Xvfb.
#   scripts/test.sh [ctest arguments]   e.g. scripts/test.sh -R Chord
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
build_dir="${BUILD_DIR:-$root/build}"

xvfb_pid=""
cleanup() { if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi; }
trap cleanup EXIT

if [ -z "${DISPLAY:-}" ]; then
  # Pick a free display number and start a private X server for the GUI tests.
  for n in $(seq 90 140); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
      Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp -noreset >/dev/null 2>&1 &
      xvfb_pid=$!
      export DISPLAY=":$n"
      break
    fi
  done
  for _ in $(seq 1 50); do
    if xdpyinfo >/dev/null 2>&1; then break; fi
    sleep 0.1
  done
fi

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
       -R '^(Canvas|WidgetCanvas|WidgetFrame|WidgetPopOut|PopOutCanvas|Layout|MergeLayouts|Effects|InProcessPluginWindow)')
  # The VST3 validation host's checks, with the host and a bundle of its own both instrumented.
  BUILD_DIR="$asan_dir" CMAKE_EXTRA_ARGS="-DHARMOLUX_ASAN=ON" "$root/scripts/build.sh" harmolux_vst3_validator
  (cd "$asan_dir" && ASAN_OPTIONS="detect_leaks=0:abort_on_error=1" ctest --output-on-failure -R '^Vst3Validation$')
fi
