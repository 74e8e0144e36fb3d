#!/usr/bin/env bash
# Builds every table, command-script and stage source, lists the file, builds the listing
# and compares the two files byte for byte; the files the build made from the same sources
# must be the same too. Arguments: the tools folder, the sources folder, the built fixtures.
set -euo pipefail
tools=$1
sources=$2
built=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for source in "$sources"/*.qdb.txt; do
  name=$(basename "$source" .qdb.txt)
  "$tools/qdbbuild" "$source" "$work/$name.dat"
  "$tools/qdblist" --layout "$source" "$work/$name.dat" > "$work/$name.list.txt"
  "$tools/qdbbuild" "$work/$name.list.txt" "$work/$name.again.dat"
  cmp "$work/$name.dat" "$work/$name.again.dat"
  "$tools/qdblist" "$work/$name.dat" > "$work/$name.bytes.txt"  # without a layout
  "$tools/qdbbuild" "$work/$name.bytes.txt" "$work/$name.bytes.dat"
  cmp "$work/$name.dat" "$work/$name.bytes.dat"
  cmp "$work/$name.dat" "$built/$name.dat"
done
for source in "$sources"/*.qcc.txt; do
  name=$(basename "$source" .qcc.txt)
  "$tools/qccbuild" "$source" "$work/$name.dat"
  "$tools/qcclist" --opcodes "$sources/opcodes.txt" "$work/$name.dat" > "$work/$name.list.txt"
  "$tools/qccbuild" "$work/$name.list.txt" "$work/$name.again.dat"
  cmp "$work/$name.dat" "$work/$name.again.dat"
  grep -q "WAIT 0.5" "$work/$name.list.txt"
  cmp "$work/$name.dat" "$built/$name.dat"
done
for source in "$sources"/*.ved.txt; do
  name=$(basename "$source" .ved.txt)
  "$tools/vedbuild" "$source" "$work/$name.ved"
  "$tools/vedlist" "$work/$name.ved" > "$work/$name.list.txt"
  "$tools/vedbuild" "$work/$name.list.txt" "$work/$name.again.ved"
  cmp "$work/$name.ved" "$work/$name.again.ved"
done
# Bad input: a message and a failure, no file.
printf 'row 1\n' > "$work/bad.txt"
if "$tools/qdbbuild" "$work/bad.txt" "$work/bad.dat" 2> "$work/bad.err"; then exit 1; fi
grep -q "bad.txt:1: a row needs a layout" "$work/bad.err"
[ ! -e "$work/bad.dat" ]
printf 'QCC nothing' > "$work/bad.qcc"
if "$tools/qcclist" "$work/bad.qcc" 2> "$work/bad.err"; then exit 1; fi
grep -q "shorter than its 52-byte header" "$work/bad.err"
printf 'zone z=1\nfog\n' > "$work/bad.ved.txt"
if "$tools/vedbuild" "$work/bad.ved.txt" "$work/bad.ved" 2> "$work/bad.err"; then exit 1; fi
grep -q "bad.ved.txt:2: unknown record kind fog" "$work/bad.err"
[ ! -e "$work/bad.ved" ]
echo "round trips ok"
