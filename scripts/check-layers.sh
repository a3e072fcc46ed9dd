#!/usr/bin/env bash
# Checks that no file includes one of a layer it may not include (source/Layers.txt says which
# folder may include which).
#   scripts/check-layers.sh [ROOT]   ROOT: the top of a checkout (default: this one)
# Prints "file:line: from -> to: "include"" for each include that climbs, and "file: in no
# layer" for a file under source/ that the table places nowhere. Exits 0 when there is none,
# 1 when there is one, 2 when the table cannot be read.
set -euo pipefail
set -f # "*" in the table means every layer, not the files of the current folder
root="$(cd "${1:-$(dirname "$0")/..}" && pwd)"
table="$root/source/Layers.txt"
[ -f "$table" ] || { echo "check-layers: no layer table at $table" >&2; exit 2; }

# Sets `trimmed` to its argument with its spaces collapsed and trimmed.
trim() {
  local words
  read -r -a words <<<"$1"
  trimmed="${words[*]}"
}

declare -A folder_layer=() allowed=() known=()
folders=()
line_number=0
while IFS= read -r line || [ -n "$line" ]; do
  line_number=$((line_number + 1))
  line="${line%%#*}"
  [[ "$line" =~ ^[[:space:]]*$ ]] && continue
  IFS='|' read -r name places may <<<"$line"
  trim "$name"; name="$trimmed"
  trim "$places"; places="$trimmed"
  trim "$may"; may="$trimmed"
  if [ -z "$name" ] || [ -z "$places" ] || [ -z "$may" ]; then
    echo "check-layers: $table:$line_number: expected \"layer | folders | layers it may include\"" >&2
    exit 2
  fi
  known[$name]=1
  allowed[$name]=" $may "
  for folder in $places; do
    folder="${folder%/}"
    if [ ! -d "$root/$folder" ]; then
      echo "check-layers: $table:$line_number: no folder $folder" >&2
      exit 2
    fi
    folder_layer[$folder]="$name"
    folders+=("$folder")
  done
done <"$table"
for name in "${!allowed[@]}"; do
  for other in ${allowed[$name]}; do
    if [ "$other" != "-" ] && [ "$other" != "*" ] && [ -z "${known[$other]:-}" ]; then
      echo "check-layers: $table: layer $name may include \"$other\", which the table does not define" >&2
      exit 2
    fi
  done
done

# Longest folders first, so that a folder inside another's belongs to its own layer.
mapfile -t folders < <(printf '%s\n' "${folders[@]}" | awk '{ print length($0) "\t" $0 }' | sort -rn | cut -f2-)

# Sets `layer` to the layer of a path relative to the root, or empty when no layer holds it.
layer_of() {
  local folder
  layer=""
  for folder in "${folders[@]}"; do
    if [[ "$1" == "$folder"/* ]]; then
      layer="${folder_layer[$folder]}"
      return
    fi
  done
}

# Sets `target` to the file an include names, found as the compiler finds it: beside the
# including file, then under source/ and tests/ (the include folders of the program and of the
# tests). Empty for a generated or outside file.
resolve() {
  local from_dir="$1" path="$2" base
  target=""
  for base in "$from_dir" source tests; do
    if [ -f "$root/$base/$path" ]; then
      target="$base/$path"
      if [[ "$target" == *..* || "$target" == *./* ]]; then
        target="$(realpath -m --relative-to="$root" "$root/$target")"
      fi
      return
    fi
  done
}

climbs=0
cd "$root"
mapfile -t files < <(find "${folders[@]}" -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.inl' \) | sort -u)
if [ "${#files[@]}" -gt 0 ]; then
  while IFS= read -r found; do
    file="${found%%:*}"
    rest="${found#*:}"
    number="${rest%%:*}"
    text="${rest#*:}"
    included="${text#*\"}"
    included="${included%%\"*}"
    layer_of "$file"
    from="$layer"
    resolve "${file%/*}" "$included"
    [ -n "$target" ] || continue
    layer_of "$target"
    to="$layer"
    [ -n "$to" ] || continue
    if [ "$to" != "$from" ] && [[ "${allowed[$from]}" != *" * "* ]] && [[ "${allowed[$from]}" != *" $to "* ]]; then
      echo "$file:$number: $from -> $to: \"$included\""
      climbs=$((climbs + 1))
    fi
  done < <(grep -nHE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]+"' "${files[@]}" || true)
fi

if [ -d source ]; then
  while IFS= read -r file; do
    layer_of "$file"
    if [ -z "$layer" ]; then
      echo "$file: in no layer of source/Layers.txt"
      climbs=$((climbs + 1))
    fi
  done < <(find source -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.inl' \) | sort)
fi

if [ "$climbs" -gt 0 ]; then
  echo "check-layers: $climbs include(s) or file(s) out of their layer (see source/Layers.txt)" >&2
  exit 1
fi
