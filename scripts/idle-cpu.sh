#!/usr/bin/env bash
# Measures the standalone program at rest (by hand; never part of the tests): starts it with a
# fresh home folder (so it shows the factory Wide Layout) and the frame-time probe on, lets it
# settle, then reports the CPU it and the X server used over the measured seconds, as a share of
# one core, and the probe's last lines. Runs on a private Xvfb when DISPLAY is unset.
#   scripts/idle-cpu.sh [seconds, default 30] [settle seconds, default 5]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-30}"
settle="${2:-5}"
source "$root/scripts/lib/measure.sh"
source "$root/scripts/lib/xvfb.sh"
home="$(mktemp -d)"
app_pid=""
finish() {
  if [ -n "$app_pid" ]; then kill "$app_pid" 2>/dev/null || true; wait "$app_pid" 2>/dev/null || true; fi
  rm -rf "$home"
  stop_private_xvfb
}
trap finish EXIT

HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" HARMOLUX_FRAME_STATS=1 \
  "$program" >"$home/stdout.txt" 2>&1 &
app_pid=$!
sleep "$settle"

app_before="$(cpu_ticks "$app_pid")"
x_before=0
if [ -n "$xvfb_pid" ]; then x_before="$(cpu_ticks "$xvfb_pid")"; fi
start="$(date +%s.%N)"
sleep "$seconds"
app_after="$(cpu_ticks "$app_pid")"
x_after=0
if [ -n "$xvfb_pid" ]; then x_after="$(cpu_ticks "$xvfb_pid")"; fi
elapsed="$(echo "$(date +%s.%N) - $start" | bc -l)"

percent() { echo "scale=2; 100 * $1 / $ticks_per_second / $elapsed" | bc -l; }
echo "Standalone at rest over ${elapsed%.*} s: $(percent $((app_after - app_before))) % of one core"
if [ -n "$xvfb_pid" ]; then
  echo "X server (private Xvfb): $(percent $((x_after - x_before))) % of one core"
else
  echo "X server: not measured (DISPLAY was set: not our server)"
fi
echo "Load average: $(cut -d' ' -f1-3 /proc/loadavg)"
log="$home/.config/Harmolux/Harmolux.log"
if [ -f "$log" ]; then
  echo "Frame probe:"
  grep -i -E "frame|tick" "$log" | tail -n 4
fi
