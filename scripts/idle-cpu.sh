#!/usr/bin/env bash
# Measures the standalone program at rest (by hand; never part of the tests): starts it with a
# fresh home folder and the frame-time probe on, lets it settle, then reports the CPU it and the
# X server used over the measured seconds, as a share of one core, the threads that used it, and
# the probe's last lines. Runs on a private Xvfb when DISPLAY is unset.
#   scripts/idle-cpu.sh [seconds, default 30] [settle seconds, default 5]
# REST_LAYOUT: the layout it starts on: a factory layout's name ("Wide Layout", the default,
#   "Meter Layout", ...) or a layout file (tests/editor/fixtures/EverythingLayout.xml has one
#   widget of each type), which it installs as a preset and starts on.
# REST_JACK=1: a private jackd with the dummy backend (48 kHz, 512 frames) as the audio output;
#   otherwise there is no audio device at all.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-30}"
settle="${2:-5}"
source "$root/scripts/lib/measure.sh"
source "$root/scripts/lib/xvfb.sh"
home="$(mktemp -d)"
app_pid=""
jack_pid=""
finish() {
  if [ -n "$app_pid" ]; then kill "$app_pid" 2>/dev/null || true; wait "$app_pid" 2>/dev/null || true; fi
  if [ -n "$jack_pid" ]; then kill "$jack_pid" 2>/dev/null || true; wait "$jack_pid" 2>/dev/null || true; fi
  rm -rf "$home"
  stop_private_xvfb
}
trap finish EXIT

config="$home/.config/Harmolux"
mkdir -p "$config/presets"
layout="${REST_LAYOUT:-Wide Layout}"
if [ -f "$layout" ]; then
  name="$(basename "$layout" .xml)"
  cp "$layout" "$config/presets/$name.xml"
  layout="$name"
fi
printf '%s\n' "$layout" >"$config/default-preset.txt"

if [ "${REST_JACK:-0}" = 1 ]; then
  export JACK_DEFAULT_SERVER="harmolux-rest-$$" JACK_NO_AUDIO_RESERVATION=1
  jackd --no-realtime -d dummy -r 48000 -p 512 >"$home/jackd.log" 2>&1 &
  jack_pid=$!
  sleep 1
  printf '<?xml version="1.0" encoding="UTF-8"?>\n<HarmoluxPrefs audioOutputDeviceType="JACK" audioOutputDevicePin="system"/>\n' \
    >"$config/prefs.xml"
fi

HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" HARMOLUX_FRAME_STATS=1 \
  "$program" >"$home/stdout.txt" 2>&1 &
app_pid=$!
sleep "$settle"

threads_before="$(thread_ticks "$app_pid")"
app_before="$(cpu_ticks "$app_pid")"
x_before=0
if [ -n "$xvfb_pid" ]; then x_before="$(cpu_ticks "$xvfb_pid")"; fi
load_before="$(cut -d' ' -f1-3 /proc/loadavg)"
start="$(date +%s.%N)"
sleep "$seconds"
app_after="$(cpu_ticks "$app_pid")"
threads_after="$(thread_ticks "$app_pid")"
x_after=0
if [ -n "$xvfb_pid" ]; then x_after="$(cpu_ticks "$xvfb_pid")"; fi
elapsed="$(echo "$(date +%s.%N) - $start" | bc -l)"

percent() { echo "scale=2; 100 * $1 / $ticks_per_second / $elapsed" | bc -l; }
echo "Layout: $layout; audio: $([ -n "$jack_pid" ] && echo "JACK dummy backend" || echo "no device")"
echo "Standalone at rest over ${elapsed%.*} s: $(percent $((app_after - app_before))) % of one core"
if [ -n "$xvfb_pid" ]; then
  echo "X server (private Xvfb): $(percent $((x_after - x_before))) % of one core"
else
  echo "X server: not measured (DISPLAY was set: not our server)"
fi
echo "Load average: $load_before at the start, $(cut -d' ' -f1-3 /proc/loadavg) at the end"
echo "Threads that used CPU or woke (clock ticks of 1/$ticks_per_second s, wakes a second):"
busiest_threads "$threads_before" "$threads_after" "$elapsed"
log="$config/Harmolux.log"
if [ -f "$log" ]; then
  echo "Log:"
  grep -i -E "frame|tick|audio output|preset|layout" "$log" | tail -n 5
fi
