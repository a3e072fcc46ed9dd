#!/usr/bin/env bash
# Runs the standalone program twice in one empty HOME. Between the runs the processor state that
# JUCE's shell saved in ~/.config/Harmolux.settings is edited; the second run must read it through
# the processor (a clamp and a refused path show that it did) and save it back on closing.
set -euo pipefail
app="$1"; closer="$2"; tool="$3"
fail() {
  echo "FAIL: $*"
  echo "--- log:"; cat "$log" 2>/dev/null || true
  echo "--- settings:"; cat "$settings" 2>/dev/null || true
  echo "--- output:"; tail -n 40 "$home"/stdout-*.txt 2>/dev/null || true
  [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null || true
  exit 1
}
source "$(dirname "$0")/standalone_lib.sh"
use_fresh_home harmolux-standalone-state
trap 'rm -rf "$home"' EXIT
settings="$home/.config/Harmolux.settings"
prefs="$home/.config/Harmolux/prefs.xml"

# Starts the program, waits for its window, closes it like a window manager and waits for the exit.
run_once() {
  launch_and_wait "run $1" "$home/stdout-$1.txt"
  sleep 0.5
  close_and_wait "run $1"
}

get() { "$tool" get "$settings" "$1" || fail "no attribute $1 in the saved state"; }

"$closer" --prepare || true

run_once 1
[ -f "$settings" ] || fail "the shell wrote no settings file"
[ -f "$prefs" ] || fail "no prefs.xml after the first start"
grep -q "<HarmoluxPrefs" "$prefs" || fail "prefs.xml has no HarmoluxPrefs root"
[ "$(get metroBpm)" = "120.0" ] || fail "first run: metroBpm is $(get metroBpm), not the default 120.0"
default_folder="$(get recSaveDir)"
[ -n "$default_folder" ] || fail "first run: no recordings folder saved"

# Change the saved state as a host project would carry it.
"$tool" set "$settings" metroBpm 97.5 || fail "could not edit the settings file"
"$tool" set "$settings" metroNum 0
"$tool" set "$settings" videoFps 30
"$tool" set "$settings" recSaveDir 'C:\Users\someone\Music'

run_once 2
[ "$(get metroBpm)" = "97.5" ] || fail "second run: metroBpm came back as $(get metroBpm)"
[ "$(get videoFps)" = "30" ] || fail "second run: videoFps came back as $(get videoFps)"
[ "$(get metroNum)" = "1" ] || fail "second run: metroNum 0 was not clamped to 1 (got $(get metroNum))"
[ "$(get recSaveDir)" = "$default_folder" ] || fail "second run: a Windows recordings folder replaced the default"
grep -qF "State: ignoring a non-absolute saved path 'C:\Users\someone\Music' (written on another platform?)" "$log" \
  || fail "second run: the refused path was not logged"
echo "standalone: state kept across a restart in $(basename "$settings")"
