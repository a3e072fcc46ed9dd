# Shared by the by-hand measurement scripts (idle-cpu.sh, program-footprint.sh): the Release
# standalone program, a fresh home folder for it, and a process's CPU time.
#   source "$root/scripts/lib/measure.sh"   (needs $root; sets $program and $ticks_per_second)

build_dir="${BUILD_DIR:-$root/build-release}"
program="$(find "$build_dir" -type f -name Harmolux -path '*Standalone*' | head -n 1)"
if [ -z "$program" ]; then
  echo "No standalone program under $build_dir: build Harmolux_Standalone first." >&2
  exit 1
fi
ticks_per_second="$(getconf CLK_TCK)"

# utime + stime of a process, in clock ticks (the fields after the command name, which may hold
# blanks).
cpu_ticks() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"; }

# thread_ticks PID: "tid name ticks" (utime + stime) for every thread of a process.
thread_ticks() {
  for t in /proc/"$1"/task/*; do
    [ -r "$t/stat" ] || continue
    printf '%s %s %s\n' "${t##*/}" "$(tr ' ' '_' <"$t/comm")" "$(awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "$t/stat")"
  done
}

# busiest_threads BEFORE AFTER: the eight threads that used most CPU between two thread_ticks
# readings, as "  name (tid): ticks".
busiest_threads() {
  join <(echo "$1" | sort) <(echo "$2" | sort) \
    | awk '{ d = $5 - $3; if (d > 0) print "  " $2 " (" $1 "): " d }' | sort -t: -k2 -n -r | head -n 8
}
