# Shared steps of the standalone program's script tests. A script sets `app` and `closer` and
# defines `fail MESSAGE` (which prints what it needs and exits) before sourcing this file.
#
# Waits are deadlines, not fixed sleeps: each loop ends as soon as its condition holds, and the
# limits are generous, for a slow machine running many tests at once.

start_line="--- Harmolux starting (format: Standalone) ---"
pid=""

# use_fresh_home PREFIX: makes an empty HOME under /tmp, points the XDG folders into it and sets
# `home` and `log`. The caller removes it (usually in its EXIT trap).
use_fresh_home() {
  home="$(mktemp -d "/tmp/$1-XXXXXX")"
  export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share"
  log="$home/.config/Harmolux/Harmolux.log"
}

count_start_lines() { grep -c -- "$start_line" "$log" 2>/dev/null || true; }

# launch_and_wait LABEL OUTPUT [VAR=VALUE ...]: starts the program with the variables, output to
# OUTPUT, and waits until it has logged a new start line and shows its window. Sets `pid`.
launch_and_wait() {
  local label="$1" output="$2"; shift 2
  local before now
  before=$(count_start_lines)
  env "$@" "$app" >"$output" 2>&1 &
  pid=$!
  local deadline=$((SECONDS + 90))
  while [ "$SECONDS" -lt "$deadline" ]; do
    now=$(count_start_lines)
    if [ "${now:-0}" -gt "${before:-0}" ] && "$closer" --exists "$pid"; then return 0; fi
    kill -0 "$pid" 2>/dev/null || fail "$label: the program exited early"
    sleep 0.1
  done
  fail "$label: no start line or no window appeared"
}

# wait_for_log LABEL PATTERN: waits until the log has a line matching the extended regular
# expression PATTERN, else fails.
wait_for_log() {
  local label="$1" pattern="$2"
  local deadline=$((SECONDS + 90))
  while [ "$SECONDS" -lt "$deadline" ]; do
    grep -qE -- "$pattern" "$log" 2>/dev/null && return 0
    kill -0 "$pid" 2>/dev/null || fail "$label: the program exited early"
    sleep 0.1
  done
  fail "$label: the log never said /$pattern/"
}

# wait_for_exit MESSAGE [SECONDS]: waits until the program has ended, else fails with MESSAGE.
wait_for_exit() {
  local deadline=$((SECONDS + ${2:-90}))
  while [ "$SECONDS" -lt "$deadline" ]; do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  fail "$1"
}

# close_and_wait LABEL: asks the window to close as a window manager would, waits for the program
# to end and fails unless it ended cleanly.
close_and_wait() {
  local label="$1"
  "$closer" "$pid" || fail "$label: could not ask the window to close"
  wait_for_exit "$label: the program did not exit after its window was closed"
  wait "$pid" || fail "$label: the program exited with an error"
  pid=""
}
