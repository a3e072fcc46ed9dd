#!/usr/bin/env bash
# Starts the standalone program with an empty HOME, waits for its window and start line, takes a
# screenshot, closes the window like a window manager would and checks the logged shutdown order.
set -euo pipefail
app="$1"; closer="$2"; out_dir="$3"
mkdir -p "$out_dir"
fail() { echo "FAIL: $*"; echo "--- log:"; cat "$log" 2>/dev/null || true; echo "--- output:"; tail -n 40 "$home/stdout.txt"; [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null || true; exit 1; }
source "$(dirname "$0")/standalone_lib.sh"
use_fresh_home harmolux-standalone
trap 'rm -rf "$home"' EXIT

"$closer" --prepare || true
launch_and_wait "first start" "$home/stdout.txt"

sleep 1
if command -v import >/dev/null 2>&1; then
  import -window root "$out_dir/standalone-first-start.png" 2>/dev/null || true
fi

close_and_wait "first start"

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
