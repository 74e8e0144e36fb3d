#!/usr/bin/env bash
# Builds every title table source of the sample game, lists the file, builds the listing and
# compares the two files byte for byte. Arguments: the tools folder, the sources folder.
set -euo pipefail
tools=$1
sources=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
count=0
for source in "$sources"/*.txt; do
  name=$(basename "$source" .txt)
  [ "$name" = CMakeLists ] && continue
  "$tools/titlebuild" "$source" "$work/$name.dat"
  "$tools/titlelist" "$work/$name.dat" > "$work/$name.list.txt"
  "$tools/titlebuild" "$work/$name.list.txt" "$work/$name.again.dat"
  cmp "$work/$name.dat" "$work/$name.again.dat"
  count=$((count + 1))
done
test "$count" -ge 5
# A damaged source is refused with its line.
printf '.table names\nname "%s"\n' "$(printf 'x%.0s' $(seq 64))" > "$work/long.txt"
if "$tools/titlebuild" "$work/long.txt" "$work/long.dat" 2> "$work/errors.txt"; then exit 1; fi
grep -q "long.txt:2" "$work/errors.txt"
