#!/usr/bin/env bash
# scripts/check-layers.sh on a small tree (layers-fixture: a file of the lower layer includes one
# of the higher layer, which includes the lower one as it may), on that tree mended and with a
# stray folder, and on this checkout.
#   CheckLayersTest.sh CHECK_LAYERS_SCRIPT
set -uo pipefail
check="$1"
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0

# expect NAME CODE EXPECTED_OUTPUT TREE: the script's exit code and its standard output.
expect() {
  local name="$1" code="$2" expected="$3" tree="$4" output status
  output="$("$check" "$tree" 2>/dev/null)"
  status=$?
  if [ "$status" != "$code" ] || [ "$output" != "$expected" ]; then
    printf 'FAILED %s: exit %s (expected %s), output:\n%s\nexpected:\n%s\n' \
      "$name" "$status" "$code" "$output" "$expected"
    failures=$((failures + 1))
  fi
}

expect "the climbing include, and only it, is named" 1 \
  'source/low/Total.h:3: low -> high: "high/Panel.h"' "$here/layers-fixture"

cp -r "$here/layers-fixture" "$work/mended"
sed -i '/"high\/Panel.h"/d' "$work/mended/source/low/Total.h"
expect "the tree without it passes" 0 '' "$work/mended"

cp -r "$work/mended" "$work/stray"
mkdir -p "$work/stray/source/stray"
printf '#pragma once\n#include "low/Record.h"\n' >"$work/stray/source/stray/Loose.h"
expect "a folder the table does not place fails" 1 \
  'source/stray/Loose.h: in no layer of source/Layers.txt' "$work/stray"

cp -r "$work/mended" "$work/typo"
sed -i 's/| low$/| lwo/' "$work/typo/source/Layers.txt"
expect "a table naming an unknown layer is refused" 2 '' "$work/typo"

expect "this checkout keeps its layers" 0 '' "$(cd "$here/../.." && pwd)"

[ "$failures" -eq 0 ]
