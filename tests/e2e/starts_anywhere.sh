#!/usr/bin/env bash
# vorn finds its program directory from its own executable, whatever the working directory
# and whatever characters the folder's name holds (also ones CP936 has not), finds its data
# there and writes vorn.log there with CR LF line ends.
set -euo pipefail
program=$1
game_tree=$2
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
# "中" ends in 0xAD, which CP936 reads as a lead byte that would take the "/" after it.
for name in plain 's'$'\xc3\xb6''der' $'\xed\x95\x9c\xea\xb5\xad' $'\xe4\xb8\xad' 'two words'; do
    dir=$root/$name/vorn
    mkdir -p "$dir"
    cp "$program" "$dir/vorn"
    cp -r "$game_tree/script" "$dir/script"
    printf 'stale line\r\n' > "$dir/vorn.log"
    (cd / && XDG_CONFIG_HOME="$root/config" VORN_TEST_FRAMES=2 "$dir/vorn")
    [ -f "$dir/vorn.log" ] || { echo "$name: no log in the program folder"; exit 1; }
    log=$(cat "$dir/vorn.log")
    grep -q $'^Product: vorn 1.00\r' <<<"$log" || { echo "$name: no product line: $log"; exit 1; }
    expected="Path: ${dir//\//\\}\\vorn"
    grep -qF "$expected"$'\r' <<<"$log" || { echo "$name: no path line '$expected': $log"; exit 1; }
    ! grep -q 'stale line' <<<"$log" || { echo "$name: the log was not emptied"; exit 1; }
    # The scripts were found and started.
    ! grep -q 'JumpFile\|script\\start.scr' <<<"$log" || { echo "$name: no scripts: $log"; exit 1; }
    grep -q 'Test: first frame presented' <<<"$log" || { echo "$name: no frame: $log"; exit 1; }
done
