#!/usr/bin/env bash
# Installs what is missing, builds the standalone program and starts it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh" Harmolux_Standalone
build_dir="${BUILD_DIR:-$root/build}"
exec "$(find "$build_dir" -type f -name Harmolux -path '*Standalone*' | head -n 1)" "$@"
