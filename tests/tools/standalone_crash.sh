#!/usr/bin/env bash
# Starts the standalone program with an empty HOME, sends it SIGSEGV once its window is up, and
# checks what a crash leaves: the program dies of that signal, the crash marker names it and the
# log has the crash line. A second start in the same HOME turns the marker into the crash history
# and removes it, and closes normally.
set -euo pipefail
app="$1"; closer="$2"
fail() {
  echo "FAIL: $*"
  echo "--- log:"; cat "$log" 2>/dev/null || true
  echo "--- output:"; tail -n 40 "$home"/stdout-*.txt 2>/dev/null || true
  [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null || true
  exit 1
}
source "$(dirname "$0")/standalone_lib.sh"
use_fresh_home harmolux-standalone-crash
trap 'rm -rf "$home"' EXIT
marker="$home/.config/Harmolux/crash.marker"

"$closer" --prepare || true

launch_and_wait "run 1" "$home/stdout-1.txt"
sleep 0.5
kill -SEGV "$pid"
wait_for_exit "the program did not end (hung in its crash handler?)" 60
status=0; wait "$pid" || status=$?
pid=""
[ "$status" -eq $((128 + 11)) ] || fail "the program ended with status $status, not by SIGSEGV"
[ -f "$marker" ] || fail "no crash marker"
[ "$(cat "$marker")" = "0x0000000B 0.1.8" ] || fail "marker reads '$(cat "$marker")'"
grep -q -- "| !! CRASH: code 0xb (SIGSEGV) at " "$log" || fail "no crash line in the log"
[ "$(grep -c -- '!! CRASH: ' "$log")" -eq 1 ] || fail "more than one crash line"

launch_and_wait "run 2" "$home/stdout-2.txt"
[ -e "$marker" ] && fail "the second start left the crash marker"
close_and_wait "run 2"
[ -e "$marker" ] && fail "a clean exit left a crash marker"
echo "standalone: a crash left its marker and line; the next start cleared the marker"
