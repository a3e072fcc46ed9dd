#!/usr/bin/env bash
# Starts the standalone program with an empty HOME, waits for its window and start line, takes a
# screenshot, closes the window like a window manager would and checks the logged shutdown order.
set -euo pipefail
app="$1"; closer="$2"; out_dir="$3"
mkdir -p "$out_dir"
home="$(mktemp -d /tmp/harmolux-standalone-XXXXXX)"
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share"
log="$home/.config/Harmolux/Harmolux.log"

"$closer" --prepare || true
"$app" >"$home/stdout.txt" 2>&1 &
pid=$!

fail() { echo "FAIL: $*"; echo "--- log:"; cat "$log" 2>/dev/null || true; echo "--- output:"; tail -n 40 "$home/stdout.txt"; kill -9 "$pid" 2>/dev/null || true; exit 1; }

# Waits are deadlines, not fixed sleeps: each loop ends as soon as its condition holds, and the
# limits are generous, for a slow machine running many tests at once.
deadline=$((SECONDS + 90))
while [ "$SECONDS" -lt "$deadline" ]; do
  if grep -q "(format: Standalone)" "$log" 2>/dev/null && "$closer" --exists "$pid"; then break; fi
  kill -0 "$pid" 2>/dev/null || fail "the program exited early"
  sleep 0.1
done
grep -q -- "--- Harmolux starting (format: Standalone) ---" "$log" || fail "no start line"
"$closer" --exists "$pid" || fail "no window appeared"

sleep 1
if command -v import >/dev/null 2>&1; then
  import -window root "$out_dir/standalone-first-start.png" 2>/dev/null || true
fi

"$closer" "$pid" || fail "could not ask the window to close"
deadline=$((SECONDS + 90))
while [ "$SECONDS" -lt "$deadline" ]; do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$pid" 2>/dev/null && fail "the program did not exit after its window was closed"
wait "$pid" || fail "the program exited with an error"

expected=(
  "shutdown: editor teardown begin"
  "shutdown: editor teardown done"
  "shutdown: processor teardown begin"
  "shutdown: auto-updater begin"
  "shutdown: auto-updater done"
  "shutdown: processor teardown body done (members destruct after this line)"
)
last=0
for line in "${expected[@]}"; do
  at=$(grep -n -F -- "$line" "$log" | head -n 1 | cut -d: -f1)
  [ -n "$at" ] || fail "missing log line: $line"
  [ "$at" -gt "$last" ] || fail "out of order: $line"
  last=$at
done
echo "standalone: started, logged and shut down in order"
