#!/usr/bin/env bash
# Closes the standalone program's window the moment it exists, while the program is still
# starting, like a user who changes their mind at once; ten runs, each with an empty HOME. Every
# run must exit cleanly through the editor's teardown.
set -euo pipefail
app="$1"; closer="$2"
runs="${HARMOLUX_EARLY_CLOSE_RUNS:-10}"

fail() { echo "FAIL (run $run): $*"; echo "--- log:"; cat "$log" 2>/dev/null || true; echo "--- output:"; tail -n 40 "$home/stdout.txt"; [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null || true; rm -rf "$home"; exit 1; }
source "$(dirname "$0")/standalone_lib.sh"

"$closer" --prepare || true
for run in $(seq 1 "$runs"); do
  use_fresh_home harmolux-early-close
  "$app" >"$home/stdout.txt" 2>&1 &
  pid=$!

  # Polled quickly: the point is to close before the program has finished starting.
  deadline=$((SECONDS + 90))
  until "$closer" --exists "$pid"; do
    kill -0 "$pid" 2>/dev/null || fail "the program exited before its window appeared"
    [ "$SECONDS" -lt "$deadline" ] || fail "no window appeared"
    sleep 0.02
  done
  close_and_wait "closed while starting"
  grep -q -F "shutdown: editor teardown begin" "$log" || fail "no editor teardown in the log"
  rm -rf "$home"
done
echo "standalone: closed while starting $runs times, exited every time"
