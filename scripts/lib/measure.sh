# Shared by the by-hand measurement scripts (idle-cpu.sh, program-footprint.sh,
# gpu-refusal-footprint.sh): the Release standalone program, a fresh home folder for it, a
# process's CPU time, and the end of the program a script started.
#   source "$root/scripts/lib/measure.sh"   (needs $root; sets $program and $ticks_per_second)

build_dir="${BUILD_DIR:-$root/build-release}"
program="$(find "$build_dir" -type f -name Harmolux -path '*Standalone*' | head -n 1)"
if [ -z "$program" ]; then
  echo "No standalone program under $build_dir: build Harmolux_Standalone first." >&2
  exit 1
fi
ticks_per_second="$(getconf CLK_TCK)"

# stop_app: ends the program a script started in the background (its pid in $app_pid), if any.
app_pid=""
stop_app() {
  if [ -n "$app_pid" ]; then kill "$app_pid" 2>/dev/null || true; wait "$app_pid" 2>/dev/null || true; fi
  app_pid=""
}

# utime + stime of a process, in clock ticks (the fields after the command name, which may hold
# blanks).
cpu_ticks() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"; }

# thread_ticks PID: "tid name ticks wakes" for every thread of a process: utime + stime, and the
# times it went to sleep of its own accord (voluntary context switches), each of which ends in a
# wake. Load hardly changes the wakes, unlike the ticks.
thread_ticks() {
  for t in /proc/"$1"/task/*; do
    [ -r "$t/stat" ] || continue
    printf '%s %s %s %s\n' "${t##*/}" "$(tr ' ' '_' <"$t/comm")" \
      "$(awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "$t/stat")" \
      "$(awk '/^voluntary_ctxt_switches/ { print $2 }' "$t/status")"
  done
}

# busiest_threads BEFORE AFTER SECONDS: the eight threads that used most CPU between two
# thread_ticks readings, as "  name (tid): ticks, wakes a second".
busiest_threads() {
  join <(echo "$1" | sort) <(echo "$2" | sort) \
    | awk -v s="${3:-1}" '{ d = $6 - $3; w = ($7 - $4) / s; if (d > 0 || w >= 1) printf "  %s (%s): %d, %.0f wakes/s\n", $2, $1, d, w }' \
    | sort -t: -k2 -n -r | head -n 8
}
