#!/usr/bin/env bash
# Closes the standalone program's window the moment it exists, while the program is still
# starting, like a user who changes their mind at once; ten runs, each with an empty HOME. Every
# run must exit cleanly through the editor's teardown.
set -euo pipefail
app="$1"; closer="$2"
runs="${HARMOLUX_EARLY_CLOSE_RUNS:-10}"

"$closer" --prepare || true
for run in $(seq 1 "$runs"); do
  home="$(mktemp -d /tmp/harmolux-early-close-XXXXXX)"
  log="$home/.config/Harmolux/Harmolux.log"
  HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" "$app" >"$home/stdout.txt" 2>&1 &
  pid=$!
  fail() { echo "FAIL (run $run): $*"; echo "--- log:"; cat "$log" 2>/dev/null || true; echo "--- output:"; tail -n 40 "$home/stdout.txt"; kill -9 "$pid" 2>/dev/null || true; rm -rf "$home"; exit 1; }

  # Deadlines, not fixed sleeps: generous for a loaded machine, left as soon as the state holds.
  deadline=$((SECONDS + 90))
  until "$closer" --exists "$pid"; do
    kill -0 "$pid" 2>/dev/null || fail "the program exited before its window appeared"
    [ "$SECONDS" -lt "$deadline" ] || fail "no window appeared"
    sleep 0.02
  done
  "$closer" "$pid" || fail "could not ask the window to close"

  deadline=$((SECONDS + 90))
  while kill -0 "$pid" 2>/dev/null; do
    [ "$SECONDS" -lt "$deadline" ] || fail "the program did not exit after its window was closed while starting"
    sleep 0.05
  done
  wait "$pid" || fail "the program exited with an error"
  grep -q -F "shutdown: editor teardown begin" "$log" || fail "no editor teardown in the log"
  rm -rf "$home"
done
echo "standalone: closed while starting $runs times, exited every time"
