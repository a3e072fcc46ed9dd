#!/usr/bin/env bash
# Starts the standalone program with no display at all (DISPLAY unset): it must say so in one
# line, end with status 1 and leave no crash marker (nor a crash in the log) for the next start.
set -euo pipefail
app="$1"
home="$(mktemp -d /tmp/harmolux-no-display-XXXXXX)"
trap 'rm -rf "$home"' EXIT
fail() { echo "FAIL: $*"; echo "--- output:"; cat "$home/output.txt" 2>/dev/null || true; exit 1; }

status=0
env -u DISPLAY -u WAYLAND_DISPLAY HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
    timeout 60 "$app" >"$home/output.txt" 2>&1 || status=$?
[ "$status" -eq 1 ] || fail "exit status $status, not 1"
[ "$(wc -l <"$home/output.txt")" -eq 1 ] || fail "not exactly one line of output"
grep -q "no display could be opened" "$home/output.txt" || fail "the line does not say that no display could be opened"
[ -e "$home/.config/Harmolux/crash.marker" ] && fail "a crash marker was left"
if [ -f "$home/.config/Harmolux/Harmolux.log" ] && grep -q -- "!! CRASH" "$home/.config/Harmolux/Harmolux.log"; then
    fail "the log records a crash"
fi
echo "standalone without a display: one line, status 1, no crash record"
