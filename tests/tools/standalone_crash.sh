#!/usr/bin/env bash
# Starts the standalone program with an empty HOME, sends it SIGSEGV once its window is up, and
# checks what a crash leaves: the program dies of that signal, the crash marker names it and the
# log has the crash line. A second start in the same HOME turns the marker into the crash history
# and removes it, and closes normally.
set -euo pipefail
app="$1"; closer="$2"
home="$(mktemp -d /tmp/harmolux-standalone-crash-XXXXXX)"
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share"
log="$home/.config/Harmolux/Harmolux.log"
marker="$home/.config/Harmolux/crash.marker"
pid=""

fail() {
  echo "FAIL: $*"
  echo "--- log:"; cat "$log" 2>/dev/null || true
  echo "--- output:"; tail -n 40 "$home"/stdout-*.txt 2>/dev/null || true
  [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null || true
  exit 1
}

# Starts the program and waits (with a deadline) until it logged its start and shows its window.
start() {
  local run="$1" starts now
  starts=$(grep -c -- "--- Harmolux starting (format: Standalone) ---" "$log" 2>/dev/null || true)
  "$app" >"$home/stdout-$run.txt" 2>&1 &
  pid=$!
  local deadline=$((SECONDS + 90))
  while [ "$SECONDS" -lt "$deadline" ]; do
    now=$(grep -c -- "--- Harmolux starting (format: Standalone) ---" "$log" 2>/dev/null || true)
    if [ "${now:-0}" -gt "${starts:-0}" ] && "$closer" --exists "$pid"; then return 0; fi
    kill -0 "$pid" 2>/dev/null || fail "run $run: the program exited early"
    sleep 0.1
  done
  fail "run $run: no window appeared"
}

wait_for_exit() {
  local deadline=$((SECONDS + 60))
  while [ "$SECONDS" -lt "$deadline" ]; do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  fail "the program did not end (hung in its crash handler?)"
}

"$closer" --prepare || true

start 1
sleep 0.5
kill -SEGV "$pid"
wait_for_exit
status=0; wait "$pid" || status=$?
pid=""
[ "$status" -eq $((128 + 11)) ] || fail "the program ended with status $status, not by SIGSEGV"
[ -f "$marker" ] || fail "no crash marker"
[ "$(cat "$marker")" = "0x0000000B 0.1.8" ] || fail "marker reads '$(cat "$marker")'"
grep -q -- "| !! CRASH: code 0xb (SIGSEGV) at " "$log" || fail "no crash line in the log"
[ "$(grep -c -- '!! CRASH: ' "$log")" -eq 1 ] || fail "more than one crash line"

start 2
[ -e "$marker" ] && fail "the second start left the crash marker"
"$closer" "$pid" || fail "could not ask the window to close"
wait_for_exit
wait "$pid" || fail "the second run exited with an error"
pid=""
[ -e "$marker" ] && fail "a clean exit left a crash marker"
echo "standalone: a crash left its marker and line; the next start cleared the marker"
