#!/usr/bin/env bash
# Builds a Release tree and runs the benchmarks (by hand; never part of the tests).
#   scripts/bench.sh [benchmark filter regex]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
BUILD_DIR="$root/build-release" BUILD_TYPE=Release "$root/scripts/build.sh" harmolux_bench
exec "$root/build-release/benchmarks/harmolux_bench" --benchmark_filter="${1:-.}"
