#!/usr/bin/env bash
# The sample's controller programs listed by the controller opcode names build the same file
# again, byte for byte. Arguments: the tools folder, the opcode names, the built script.
set -euo pipefail
tools=$1
names=$2
built=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$tools/qcclist" --opcodes "$names" "$built" > "$work/listing.qcc.txt"
grep -q '^ *WAITBOSS' "$work/listing.qcc.txt"
"$tools/qccbuild" "$work/listing.qcc.txt" "$work/again.dat"
cmp "$built" "$work/again.dat"
echo "controller round trip ok"
