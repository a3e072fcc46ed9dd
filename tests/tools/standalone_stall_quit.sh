#!/usr/bin/env bash
# Quits the standalone program (its window's close button, as a window manager sends it) 0.1, 0.2
# and 0.6 s after its sound server stopped (SIGSTOP), with the audio input off and on, playing on
# a private PulseAudio daemon and on a private dummy jackd: each time the program must end within
# 2 s, with exit status 0 and its state saved (the window, moved a moment before the stop, is
# where the settings file says). The server is resumed after each
# quit. Arguments: the program, the close tool, and optionally the rows to run ("pulse jack").
set -euo pipefail
app="$1"; closer="$2"; kinds="${3:-pulse jack}"
pulse_pid=""; jack_pid=""
stop_servers() {
  for server in "$pulse_pid" "$jack_pid"; do
    [ -n "$server" ] || continue
    kill -CONT "$server" 2>/dev/null || true
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  done
}
fail() {
  echo "FAIL: $*"
  echo "--- log:"; tail -n 60 "$log" 2>/dev/null || true
  echo "--- output:"; tail -n 20 "$home"/stdout-*.txt 2>/dev/null || true
  [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null || true
  stop_servers
  exit 1
}
source "$(dirname "$0")/standalone_lib.sh"
use_fresh_home harmolux-stall-quit
trap 'stop_servers; rm -rf "$home"' EXIT
settings="$home/.config/Harmolux.settings"
prefs="$home/.config/Harmolux/prefs.xml"
layout="$home/.config/Harmolux/layout.xml"

# Private servers: a runtime folder of our own for PulseAudio, a server name of our own for JACK.
# PulseAudio runs in every row (the input tap and ALSA's default device use it); in the JACK rows
# only jackd is stopped.
export XDG_RUNTIME_DIR="$home/pulse-runtime" JACK_DEFAULT_SERVER="harmolux-stall-quit-$$" JACK_NO_AUDIO_RESERVATION=1
unset PULSE_SERVER PULSE_RUNTIME_PATH
mkdir -m 700 "$XDG_RUNTIME_DIR"
pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --use-pid-file=no --log-target=stderr \
  --load=module-native-protocol-unix --load="module-null-sink sink_name=harmolux_test rate=48000 channels=2" \
  >"$home/pulseaudio.log" 2>&1 &
pulse_pid=$!
deadline=$((SECONDS + 30))
until pactl info >/dev/null 2>&1; do
  [ "$SECONDS" -lt "$deadline" ] || fail "pulseaudio did not answer: $(cat "$home/pulseaudio.log")"
  sleep 0.1
done
if [[ " $kinds " == *" jack "* ]]; then
  jackd --no-realtime -d dummy -r 48000 -p 512 >"$home/jackd.log" 2>&1 &
  jack_pid=$!
  deadline=$((SECONDS + 30))
  until jack_lsp 2>/dev/null | grep -q "system:playback"; do
    [ "$SECONDS" -lt "$deadline" ] || fail "jackd did not answer: $(cat "$home/jackd.log")"
    sleep 0.1
  done
fi

"$closer" --prepare || true

# The output the rows play on: the system default (ALSA's default device is the PulseAudio plug-in)
# or JACK's "system" ports, pinned in the preferences as the options page pins them.
use_output() {
  if [ "$1" = jack ]; then
    sed -i -e 's/audioOutputDevicePin="[^"]*"/audioOutputDevicePin="system"/' \
           -e 's/audioOutputDeviceType="[^"]*"/audioOutputDeviceType="JACK"/' "$prefs"
  else
    sed -i -e 's/audioOutputDevicePin="[^"]*"/audioOutputDevicePin=""/' \
           -e 's/audioOutputDeviceType="[^"]*"/audioOutputDeviceType=""/' "$prefs"
  fi
}
use_input() { sed -i -e "s/inputOn=\"[^\"]*\"/inputOn=\"$1\"/" "$layout"; }

# A first start writes the preferences and the layout the rows edit.
launch_and_wait "first start" "$home/stdout-first.txt"
sleep 1
close_and_wait "first start"
[ -f "$prefs" ] && [ -f "$layout" ] || fail "the first start wrote no preferences or layout"
grep -q 'audioOutputDevicePin=' "$prefs" || fail "prefs.xml names no output pin"
grep -q 'inputOn=' "$layout" || fail "layout.xml has no inputOn"

now_ms() { date +%s%3N; }

# row KIND INPUT DELAY: starts the program, waits until it plays on the server, stops the server,
# quits DELAY seconds later and measures how long the program takes to end.
row() {
  local kind="$1" input="$2" delay="$3" label="$kind, input $2, quit $3 s into the stall"
  local server="$pulse_pid"
  [ "$kind" = jack ] && server="$jack_pid"
  use_output "$kind"
  use_input "$input"
  launch_and_wait "$label" "$home/stdout-$kind-$input-$delay.txt"
  if [ "$kind" = jack ]; then
    wait_for_log "$label" "Audio output: system @ 48000 Hz"
    deadline=$((SECONDS + 60))
    until jack_lsp 2>/dev/null | grep -qv '^system:'; do
      [ "$SECONDS" -lt "$deadline" ] || fail "$label: the program's ports never showed on jackd"
      sleep 0.1
    done
  else
    wait_for_log "$label" "Audio output: .* @ [0-9]+ Hz"
    deadline=$((SECONDS + 60))
    until pactl list short sink-inputs 2>/dev/null | grep -q .; do
      [ "$SECONDS" -lt "$deadline" ] || fail "$label: the program's stream never showed on the server"
      sleep 0.1
    done
  fi
  sleep 1.5 # playing steadily
  # A change only the quit's save can keep: the window moved a moment before the stop.
  local x=$((40 + RANDOM % 200)) y=$((40 + RANDOM % 100))
  "$closer" --move "$pid" "$x" "$y" || fail "$label: could not move the window"
  sleep 0.3
  kill -STOP "$server"
  sleep "$delay"
  local asked ended status=0
  asked=$(now_ms)
  "$closer" "$pid" || fail "$label: could not ask the window to close"
  local deadline_ms=$((asked + 20000))
  while kill -0 "$pid" 2>/dev/null; do
    if [ "$(now_ms)" -gt "$deadline_ms" ]; then
      kill -CONT "$server"
      fail "$label: still running 20 s after the close"
    fi
    sleep 0.02
  done
  ended=$(now_ms)
  wait "$pid" || status=$?
  pid=""
  kill -CONT "$server"
  local took=$((ended - asked))
  echo "$label: ended $took ms after the close, status $status"
  [ "$status" -eq 0 ] || fail "$label: exit status $status"
  [ "$took" -le 2000 ] || fail "$label: took $took ms to end (over 2 s)"
  grep -q 'name="filterState"' "$settings" 2>/dev/null || fail "$label: no state in $settings after the quit"
  grep -q "name=\"windowX\" val=\"$x\"" "$settings" && grep -q "name=\"windowY\" val=\"$y\"" "$settings" \
    || fail "$label: the window's place at the quit ($x, $y) is not in the settings: $(grep -o 'name="window[XY]" val="[^"]*"' "$settings" | tr '\n' ' ')"
  # The server was stopped until now: a client left behind ends with the program.
  sleep 0.5
}

for kind in $kinds; do
  for input in 0 1; do
    for delay in 0.1 0.2 0.6; do
      row "$kind" "$input" "$delay"
    done
  done
done
echo "standalone: every quit during a stall ended within 2 s"
