#!/usr/bin/env bash
# What the GPU effect device costs a machine that has no GPU (by hand; never part of the tests):
# the standalone program on the "Wide Layout" (a first start with a fresh home folder) with no
# environment, against the same start with HARMOLUX_GPUFX=0, which never builds the device. Eight
# seconds after the window's first frame it compares resident memory (VmRSS), the number of
# threads, and whether a software GL driver (Mesa's swrast_dri.so, libLLVM) is mapped.
# Exits 1 when the refused device keeps more than 5 MB, any thread, or a driver.
# Runs on a private Xvfb when DISPLAY is unset. Needs the Release standalone:
#   BUILD_DIR=build-release BUILD_TYPE=Release scripts/build.sh Harmolux_Standalone
#   scripts/gpu-refusal-footprint.sh [seconds after the first frame, default 8]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
settle="${1:-8}"
source "$root/scripts/lib/measure.sh"
source "$root/scripts/lib/xvfb.sh"
work="$(mktemp -d /tmp/harmolux-gpu-refusal-XXXXXX)"
finish() { stop_app; rm -rf "$work"; stop_private_xvfb; }
trap finish EXIT

# measure LABEL [VAR=VALUE]: a first start in a home folder of its own; sets rss (kB), threads
# and drivers (software GL driver mappings) after the settle time.
measure() {
  local label="$1" home="$work/$1"
  shift
  mkdir -p "$home"
  local log="$home/.config/Harmolux/Harmolux.log"
  env -u HARMOLUX_GPUFX HARMOLUX_FRAME_STATS=1 HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" "$@" \
    "$program" >"$home/stdout.txt" 2>&1 &
  app_pid=$!
  local deadline=$((SECONDS + 60))
  until grep -q "first frame painted" "$log" 2>/dev/null; do
    kill -0 "$app_pid" 2>/dev/null || { echo "$label: the program exited early" >&2; cat "$home/stdout.txt" >&2; exit 1; }
    [ "$SECONDS" -lt "$deadline" ] || { echo "$label: no first frame within 60 s" >&2; exit 1; }
    sleep 0.05
  done
  sleep "$settle"
  rss="$(awk '$1 == "VmRSS:" { print $2 }' "/proc/$app_pid/status")"
  threads="$(awk '$1 == "Threads:" { print $2 }' "/proc/$app_pid/status")"
  drivers="$(grep -c -E 'swrast_dri|libLLVM' "/proc/$app_pid/maps" || true)"
  grep -h "GpuFx:" "$log" | sed "s/^/  $label log: /" >&2 || true
  stop_app
}

echo "Machine: $(nproc) cores; load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
measure off HARMOLUX_GPUFX=0
off_rss="$rss" off_threads="$threads" off_drivers="$drivers"
measure default
on_rss="$rss" on_threads="$threads" on_drivers="$drivers"
mb() { echo "scale=1; $1 / 1024" | bc -l; }
echo "HARMOLUX_GPUFX=0: VmRSS $(mb "$off_rss") MB, $off_threads threads, software GL driver mappings: $off_drivers"
echo "no environment:   VmRSS $(mb "$on_rss") MB, $on_threads threads, software GL driver mappings: $on_drivers"
extra=$((on_rss - off_rss))
echo "The refused device keeps $(mb "$extra") MB and $((on_threads - off_threads)) threads more"
status=0
if [ "$extra" -gt 5120 ]; then echo "FAIL: more than 5 MB" >&2; status=1; fi
if [ "$on_threads" -gt "$off_threads" ]; then echo "FAIL: more threads" >&2; status=1; fi
if [ "$on_drivers" -gt 0 ]; then echo "FAIL: a software GL driver is mapped" >&2; status=1; fi
echo "Load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
exit "$status"
