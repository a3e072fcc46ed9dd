#!/usr/bin/env bash
# Builds the VST3 bundle and the validation host, then validates the bundle by hand, under a
# private X server when no display is set and with a fresh HOME for the plug-in's settings.
#   scripts/validate-vst3.sh [validator options]     e.g. --no-editor, --random-states 100
#   ASAN=1 scripts/validate-vst3.sh                  the AddressSanitizer bundle and host instead
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"

if [ "${ASAN:-0}" = "1" ]; then
  build_dir="${ASAN_BUILD_DIR:-$root/build-asan}"
  BUILD_DIR="$build_dir" CMAKE_EXTRA_ARGS="-DHARMOLUX_ASAN=ON" "$root/scripts/build.sh" harmolux_vst3_validator
  bundle="$build_dir/asan-vst3/Harmolux.vst3"
  export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1"
else
  build_dir="${BUILD_DIR:-$root/build}"
  BUILD_DIR="$build_dir" "$root/scripts/build.sh" harmolux_vst3_validator
  bundle="$(find "$build_dir/Harmolux_artefacts" -maxdepth 3 -name Harmolux.vst3 -type d | head -n 1)"
fi

# Without a display, a private X server for the GUI checks.
source "$root/scripts/lib/xvfb.sh"

# The same allowances as the ctest entry (see tests/tools/vst3_validator.cmake).
"$build_dir/tests/harmolux_vst3_validator" "$bundle" --fresh-home \
  --plugin-locks-idle 1 --plugin-locks-with-notes 5 "$@"
