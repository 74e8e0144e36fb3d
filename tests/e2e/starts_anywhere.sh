#!/usr/bin/env bash
# vorn finds its program directory from its own executable, whatever the working directory,
# and writes vorn.log there with CR LF line ends.
set -euo pipefail
program=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cp "$program" "$dir/vorn"
printf 'stale line\r\n' > "$dir/vorn.log"
(cd / && XDG_CONFIG_HOME="$dir/config" VORN_TEST_FRAMES=1 "$dir/vorn")
log=$(cat "$dir/vorn.log")
grep -q $'^Product: vorn 1.00\r' <<<"$log" || { echo "no product line: $log"; exit 1; }
expected="Path: ${dir//\//\\}\\vorn"
grep -qF "$expected"$'\r' <<<"$log" || { echo "no path line '$expected': $log"; exit 1; }
! grep -q 'stale line' <<<"$log" || { echo "the log was not emptied"; exit 1; }
