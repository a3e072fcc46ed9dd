# Sourced by the scripts that need a display: without DISPLAY, starts a private Xvfb, exports
# DISPLAY and stops the server when the calling script exits.
xvfb_pid=""
stop_private_xvfb() { if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi; }
trap stop_private_xvfb EXIT

if [ -z "${DISPLAY:-}" ]; then
  # Xvfb picks a free display number itself and writes it to descriptor 3 once it accepts
  # connections (-displayfd): a number looked up here could be taken by another run before the
  # server claimed it. The pipe is a FIFO, so the read below waits exactly until the server is
  # ready, and ends empty when the server exits without a display.
  xvfb_fifo_dir="$(mktemp -d)"
  mkfifo "$xvfb_fifo_dir/display"
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$xvfb_fifo_dir/display" >/dev/null 2>&1 &
  xvfb_pid=$!
  xvfb_number=""
  read -r xvfb_number <"$xvfb_fifo_dir/display" || true
  rm -rf "$xvfb_fifo_dir"
  if [ -n "$xvfb_number" ]; then
    export DISPLAY=":$xvfb_number"
  else
    echo "Xvfb did not start: the tests that need a display will be skipped or fail." >&2
  fi
fi
