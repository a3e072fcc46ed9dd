#!/usr/bin/env bash
# Runs the chord-change benchmark on one core under perf and tells, for every frame over 4 ms,
# how much of it the core stood still (by hand; never part of the tests).
#
# A virtual machine that reports no steal time (here /proc/stat's steal column stays 0) charges
# the time its host stops the virtual CPU to whichever thread was running: a frame that did
# 1.5 ms of work can read 12 ms of CPU. perf's 10 kHz timer on that core shows such stops as
# gaps with no interrupt while the frame's thread held the core (scripts/lib/frame-stops.awk).
#   scripts/frame-stops.sh [runs, default 3] [benchmark arguments, default 1265/821/1/0]
# Needs root, or kernel.perf_event_paranoid at -1 (the scheduler's switches of one core).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
runs="${1:-3}"
args="${2:-1265/821/1/0}"

if [ "$(id -u)" -ne 0 ] && [ "$(cat /proc/sys/kernel/perf_event_paranoid)" -gt -1 ]; then
  echo "frame-stops: perf must record one core's scheduler switches: run as root, or set kernel.perf_event_paranoid to -1" >&2
  exit 1
fi

"$root/scripts/setup.sh" linux-perf
BUILD_DIR="$root/build-release" BUILD_TYPE=Release "$root/scripts/build.sh" harmolux_bench
bench="$root/build-release/benchmarks/harmolux_bench"

unset DISPLAY
# shellcheck source=lib/xvfb.sh
source "$root/scripts/lib/xvfb.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"; stop_private_xvfb' EXIT

# The benchmark gets the last core; the display server one of the others, so that its work is
# not charged to the frames' core.
cores="$(nproc)"
core=$((cores - 1))
if [ -n "$xvfb_pid" ] && [ "$cores" -gt 1 ]; then taskset -cp 0 "$xvfb_pid" >/dev/null; fi

for run in $(seq 1 "$runs"); do
  perf record -q -e cpu-clock -F 10000 -e sched:sched_switch -C "$core" -k CLOCK_MONOTONIC -o "$work/perf.data" >/dev/null 2>&1 &
  perf_pid=$!
  sleep 0.5
  HARMOLUX_BENCH_FRAME_LOG="$work/frames.txt" taskset -c "$core" "$bench" \
    --benchmark_filter="EditorChordChange/$args/" 2>/dev/null | grep '^EditorChordChange' || true
  kill -INT "$perf_pid"
  wait "$perf_pid" || true
  if [ ! -s "$work/frames.txt" ]; then
    echo "frame-stops: the benchmark wrote no frames (no display, or no benchmark matched $args)" >&2
    exit 1
  fi
  perf script -i "$work/perf.data" -F tid,time,event,trace 2>/dev/null > "$work/events.txt"
  echo "run $run:"
  awk -v limit=4 -v summary="$work/summary.txt" -f "$root/scripts/lib/frame-stops.awk" "$work/frames.txt" "$work/events.txt"
done

awk '{ frames += $1; over += $2; without += $3; if ($4 > worst) worst = $4 }
     END { printf "all %d runs: %d frames, %d over 4 ms, %d of them still over once the stops are taken out; worst frame without its stops %.2f ms\n", NR, frames, over, without, worst }' \
  "$work/summary.txt"
