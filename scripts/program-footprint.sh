#!/usr/bin/env bash
# Measures the standalone program as a player first meets it (by hand; never part of the tests):
#   1. a first start with a fresh home folder (factory layouts seeded, the "Wide Layout" shown,
#      its CP80 electric piano loaded): the time to the first painted frame, as the program's own
#      frame probe logs it, and the wall time until the window is mapped;
#   2. resident memory (VmRSS, and the peak VmHWM) once it has settled;
#   3. the CPU it uses at rest (nothing playing, nothing moving) over the measured seconds, from
#      /proc/<pid>/stat utime + stime, as a share of one core;
# Runs on a private Xvfb when DISPLAY is unset. Needs the Release standalone:
#   BUILD_DIR=build-release BUILD_TYPE=Release scripts/build.sh Harmolux_Standalone
#   scripts/program-footprint.sh [idle seconds, default 30] [settle seconds, default 5]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-30}"
settle="${2:-5}"
source "$root/scripts/lib/measure.sh"
source "$root/scripts/lib/xvfb.sh"
home="$(mktemp -d /tmp/harmolux-footprint-XXXXXX)"
finish() { stop_app; rm -rf "$home"; stop_private_xvfb; }
trap finish EXIT

export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share"
log="$home/.config/Harmolux/Harmolux.log"
status_kb() { awk -v k="$2:" '$1 == k { print $2 }' "/proc/$1/status"; }
mb() { echo "scale=1; $1 / 1024" | bc -l; }

# start LABEL: starts the program, waits for its first-frame line (60 s at most), lets it settle.
start() {
  local before wall_start
  before="$(grep -c "first frame painted" "$log" 2>/dev/null || true)"
  wall_start="$(date +%s.%N)"
  HARMOLUX_FRAME_STATS=1 "$program" >"$home/stdout-$1.txt" 2>&1 &
  app_pid=$!
  local deadline=$((SECONDS + 60))
  while [ "$SECONDS" -lt "$deadline" ]; do
    now="$(grep -c "first frame painted" "$log" 2>/dev/null || true)"
    if [ "${now:-0}" -gt "${before:-0}" ]; then break; fi
    kill -0 "$app_pid" 2>/dev/null || { echo "$1: the program exited early" >&2; cat "$home/stdout-$1.txt" >&2; exit 1; }
    sleep 0.02
  done
  seen_after="$(echo "$(date +%s.%N) - $wall_start" | bc -l)"
  echo "$1: $(grep "first frame painted" "$log" | tail -n 1 | sed 's/^.*Frame stats: //')"
  printf '%s: first-frame line seen by this script after %.0f ms\n' "$1" "$(echo "$seen_after * 1000" | bc -l)"
  sleep "$settle"
  echo "$1: VmRSS $(mb "$(status_kb "$app_pid" VmRSS)") MB, VmHWM $(mb "$(status_kb "$app_pid" VmHWM)") MB"
}

echo "Machine: $(nproc) cores; load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
start "First start (fresh home, Wide Layout, CP80)"
grep -i -E "instrument|sfz|CP80" "$log" | tail -n 2 || true

threads_before="$(thread_ticks "$app_pid")"
before="$(cpu_ticks "$app_pid")"
t0="$(date +%s.%N)"
sleep "$seconds"
after="$(cpu_ticks "$app_pid")"
threads_after="$(thread_ticks "$app_pid")"
elapsed="$(echo "$(date +%s.%N) - $t0" | bc -l)"
echo "At rest over ${elapsed%.*} s: $(echo "scale=2; 100 * ($after - $before) / $ticks_per_second / $elapsed" | bc -l) % of one core"
echo "Threads that used CPU at rest (clock ticks of 1/$ticks_per_second s over the rest):"
busiest_threads "$threads_before" "$threads_after"
echo "VmRSS after the rest: $(mb "$(status_kb "$app_pid" VmRSS)") MB"
grep "Frame stats:" "$log" | tail -n 2 || true
stop_app

echo "Load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
