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
