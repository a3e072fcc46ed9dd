#!/usr/bin/env bash
# Runs the built standalone program three times, each in a fresh HOME with a private PulseAudio
# daemon (one null sink) as its audio output, and screenshots its window 2 s after its instrument
# has loaded: once plain (the reference), once with
# HARMOLUX_FX_STRESS=2000 and HARMOLUX_FX_STRESS_AREA=bottom, whose particles must stay in the
# window's lower part (emitted in its bottom third, rising a little), and once with
# HARMOLUX_FX_DEMO=1 and HARMOLUX_FX_STYLE=5, which must show the demo playing.
set -euo pipefail
app="$1"; closer="$2"; out_dir="$3"
mkdir -p "$out_dir"
# The screenshots are of the whole screen, so the runs get an X server of their own: on the shared
# one, windows of tests running alongside would show in them.
unset DISPLAY
source "$(dirname "$0")/../../scripts/lib/xvfb.sh"
work="$(mktemp -d /tmp/harmolux-standalone-particles-XXXXXX)"
pulse_pid=""
stop_pulse() { if [ -n "$pulse_pid" ]; then kill "$pulse_pid" 2>/dev/null || true; wait "$pulse_pid" 2>/dev/null || true; fi; }
trap 'stop_pulse; rm -rf "$work"; stop_private_xvfb' EXIT

fail() {
  echo "FAIL: $*"
  tail -n 30 "$work"/*/stdout.txt 2>/dev/null || true
  [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null || true
  exit 1
}
source "$(dirname "$0")/standalone_lib.sh"

command -v import >/dev/null || fail "ImageMagick's import is missing (scripts/setup.sh installs it)"
command -v pulseaudio >/dev/null || fail "pulseaudio is missing (scripts/setup.sh installs it)"
"$closer" --prepare || true

# Without an audio output the program shows a notice for 6 s from its start, and whether a
# screenshot still caught it depended on how long the machine took to load the instrument: the
# notice then counted as particles in the top half. With an output open there is none. The
# daemon's runtime folder is this run's own, so runs side by side never share one (private jackd
# servers side by side were no use: JACK's clients then fail to connect now and then).
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset PULSE_SERVER PULSE_RUNTIME_PATH
pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --use-pid-file=no --log-target=stderr \
  --load=module-native-protocol-unix "--load=module-null-sink sink_name=harmolux_particles rate=48000 channels=2" \
  >"$work/pulseaudio.log" 2>&1 &
pulse_pid=$!
pulse_deadline=$((SECONDS + 60))
until pactl info >/dev/null 2>&1; do
  kill -0 "$pulse_pid" 2>/dev/null && [ "$SECONDS" -lt "$pulse_deadline" ] \
    || { cat "$work/pulseaudio.log"; fail "the private PulseAudio daemon did not start"; }
  sleep 0.1
done

# read_window NAME: sets win_w, win_h, win_x and win_y to the window's rectangle on the screen in
# run NAME.
read_window() {
  local size abs rest
  read -r size abs < "$work/$1.geometry"
  win_w="${size%%x*}"; rest="${size#*x}"; win_h="${rest%%+*}"
  abs="${abs#+}"; win_x="${abs%%+*}"; win_y="${abs#*+}"
}

# shoot NAME: notes the window's geometry and screenshots the screen into $work/NAME.png once the
# window in it shows a picture. A loaded machine can keep the program from painting its window
# for seconds after mapping it (a run at 32 tests beside eight busy loops logged a 7.3 s stall),
# and an unpainted window is black.
shoot() {
  local name="$1" crop deadline=$((SECONDS + 90))
  xwininfo -root -tree | grep -m1 -E '^ *0x[0-9a-f]+ "Harmolux":' | grep -oE '[0-9]+x[0-9]+\+-?[0-9]+\+-?[0-9]+ +\+-?[0-9]+\+-?[0-9]+' \
    > "$work/$name.geometry" || fail "$name: no window named Harmolux"
  read_window "$name"
  crop="${win_w}x${win_h}+${win_x}+${win_y}"
  while [ "$SECONDS" -lt "$deadline" ]; do
    import -window root "$work/$name.png" || fail "$name: no screenshot"
    [ "$(convert "$work/$name.png" -crop "$crop" +repage -format '%[fx:mean > 0.05]' info:)" = 1 ] && return 0
    sleep 0.5
  done
  fail "$name: the window stayed black"
}

# run NAME [VAR=VALUE ...]: starts the program in a fresh HOME with the variables, waits for its
# window and its instrument, waits 2 s, screenshots it (shoot) and closes it.
run() {
  local name="$1"; shift
  local run_home="$work/$name"
  mkdir -p "$run_home"
  log="$run_home/.config/Harmolux/Harmolux.log"
  launch_and_wait "$name" "$run_home/stdout.txt" \
    HOME="$run_home" XDG_CONFIG_HOME="$run_home/.config" XDG_DATA_HOME="$run_home/.local/share" "$@"
  # The first start's instrument is sampled: until its samples are read the toolbar names it with
  # a trailing ellipsis, and on a busy machine the particle runs, which work the processor harder,
  # were still reading after 2 s while the reference was not.
  wait_for_log "$name" "Sampled instrument: (loaded|could not load) "
  sleep 2
  ! grep -q "No audio output could be opened" "$log" || fail "$name: no audio output opened on the private PulseAudio daemon"
  shoot "$name"
  close_and_wait "$name"
  cp "$work/$name.png" "$out_dir/standalone-particles-$name.png"
}

# Pixels of the window's rows [top, bottom) that differ from the reference run.
differing() {
  local shot="$1" top="$2" bottom="$3"
  convert "$work/plain.png" "$work/$shot.png" -compose difference -composite -colorspace gray -threshold 6% \
    -crop "${win_w}x$((bottom - top))+${win_x}+$((win_y + top))" +repage -format '%[fx:round(mean*w*h)]' info:
}

run plain
run stress HARMOLUX_FX_STRESS=2000 HARMOLUX_FX_STRESS_AREA=bottom
run demo HARMOLUX_FX_DEMO=1 HARMOLUX_FX_STYLE=5

read_window plain
[ "$win_w" -gt 300 ] && [ "$win_h" -gt 300 ] || fail "an unexpected window size ${win_w}x${win_h}"
third=$((win_h - win_h / 3))

top_half=$(differing stress 0 $((win_h / 2)))
bottom_third=$(differing stress "$third" "$win_h")
echo "stress: $bottom_third changed pixels in the bottom third, $top_half in the top half"
[ "$bottom_third" -gt 3000 ] || fail "stress: no particles in the bottom third ($bottom_third changed pixels)"
[ "$top_half" -lt 100 ] || fail "stress: particles in the top half ($top_half changed pixels)"

demo=$(differing demo 0 "$win_h")
echo "demo: $demo changed pixels"
[ "$demo" -gt 300 ] || fail "demo: the window shows nothing of the demo ($demo changed pixels)"
echo "standalone: stress particles stay low, the demo plays (screenshots in $out_dir)"
