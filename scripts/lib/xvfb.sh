# Sourced by the scripts that need a display: without DISPLAY, starts a private Xvfb on a free
# display number, exports DISPLAY and stops the server when the calling script exits.
xvfb_pid=""
stop_private_xvfb() { if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi; }
trap stop_private_xvfb EXIT

if [ -z "${DISPLAY:-}" ]; then
  # The server picks a free display number itself and writes it once it accepts connections:
  # choosing one by looking for free lock files raced when several scripts started at once (two
  # servers on one number, and a program started on a server that then went away).
  display_file="$(mktemp)"
  Xvfb -displayfd 9 -screen 0 1920x1080x24 -nolisten tcp -noreset 9>"$display_file" >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 1 100); do
    if [ -s "$display_file" ]; then break; fi
    sleep 0.1
  done
  export DISPLAY=":$(head -n 1 "$display_file")"
  rm -f "$display_file"
  for _ in $(seq 1 50); do
    if xdpyinfo >/dev/null 2>&1; then break; fi
    sleep 0.1
  done
fi
