#!/usr/bin/env bash
# Builds one document reader's libFuzzer target with clang (AddressSanitizer and UBSan) into
# build-fuzz/ and runs it for a while (by hand; never part of the tests).
#   scripts/fuzz.sh TARGET [SECONDS] [extra libFuzzer options]
#   TARGET: preferences, state, layout, chord_definitions, accent_paints, midi_file,
#           lesson_messages, analytics_queue, sfz (or "build" to build all)
# The corpus grows in build-fuzz/corpus/TARGET, seeded from the writers' own output, the
# factory layouts and the seeds kept in tests/*/fuzz-corpus/TARGET; findings land in
# build-fuzz/findings/TARGET.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
target="${1:?usage: scripts/fuzz.sh TARGET [SECONDS]}"
seconds="${2:-60}"
shift $(( $# >= 2 ? 2 : 1 ))
targets="preferences state layout chord_definitions accent_paints midi_file lesson_messages analytics_queue sfz"

# clang with its sanitizer and libFuzzer run-time libraries, installed by the set-up like every
# other package when missing.
"$root/scripts/setup.sh" clang libclang-rt-14-dev

build_dir="$root/build-fuzz"
export CMAKE_EXTRA_ARGS="-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DHARMOLUX_FUZZ=ON"
if [ "$target" = build ]; then
  for t in $targets; do BUILD_DIR="$build_dir" BUILD_TYPE=RelWithDebInfo "$root/scripts/build.sh" "fuzz_$t"; done
  exit 0
fi
case " $targets " in *" $target "*) ;; *) echo "unknown target: $target ($targets)" >&2; exit 2 ;; esac
BUILD_DIR="$build_dir" BUILD_TYPE=RelWithDebInfo "$root/scripts/build.sh" "fuzz_$target"

binary="$build_dir/fuzz/fuzz_$target"
corpus="$build_dir/corpus/$target"
findings="$build_dir/findings/$target"
mkdir -p "$corpus" "$findings"

# The editor's targets need an X server; a private one on a free display when none is set.
source "$root/scripts/lib/xvfb.sh"

# Seeds: the target writes its writers' output on start-up; kept seeds are copied in.
HARMOLUX_FUZZ_SEEDS="$corpus" "$binary" -runs=0 "$corpus" >/dev/null 2>&1 || true
for kept in "$root"/tests/*/fuzz-corpus/"$target"; do
  [ -d "$kept" ] && cp -n "$kept"/* "$corpus"/ 2>/dev/null || true
done

# A target may bring its own dictionary (fuzz/TARGET.dict); the documents share the XML one.
dict="$root/fuzz/$target.dict"
case "$target" in lesson_messages|analytics_queue) dict="$root/fuzz/json.dict" ;; esac
[ -f "$dict" ] || dict="$root/fuzz/xml.dict"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
"$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -max_len=65536 \
  -dict="$dict" -artifact_prefix="$findings/" -print_final_stats=1 "$@" "$corpus"
