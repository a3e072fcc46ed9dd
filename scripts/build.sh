#!/usr/bin/env bash
# Configures and builds into one shared build folder. Builds are serialised with a lock so
# that several shells can ask for targets without corrupting the tree.
#   scripts/build.sh [target ...]      (default: everything)
#   BUILD_DIR=... BUILD_TYPE=... override the folder (default build) and type (default Debug)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build_dir="${BUILD_DIR:-$root/build}"
build_type="${BUILD_TYPE:-Debug}"
jobs="${JOBS:-$(nproc)}"
mkdir -p "$build_dir"

export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/harmolux-ccache}"
export CCACHE_BASEDIR="$root"
# Debug builds put the working directory into the hash (-g); without this a second checkout or
# a clean CI clone would find nothing in the cache.
export CCACHE_NOHASHDIR=true
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"

exec 9>"$build_dir/.build.lock"
flock 9

if [ ! -f "$build_dir/CMakeCache.txt" ] || [ ! -f "$build_dir/Makefile" ]; then
  cmake -S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE="$build_type" ${CMAKE_EXTRA_ARGS:-}
fi

if [ $# -eq 0 ]; then
  cmake --build "$build_dir" -j "$jobs"
else
  for t in "$@"; do cmake --build "$build_dir" -j "$jobs" --target "$t"; done
fi
