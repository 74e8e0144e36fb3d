#!/usr/bin/env bash
# The movie libraries are loaded at the first movie, not at start-up: neither program names
# them as needed, and vorn's run to its first frame does not open them.
set -euo pipefail
vorn=$1
gripmap=$2
movie_libraries='lib(avformat|avcodec|avutil|swscale|swresample)\.so'
for program in "$vorn" "$gripmap"; do
    if readelf -d "$program" | grep NEEDED | grep -E "$movie_libraries"; then
        echo "$program is linked against the movie libraries"
        exit 1
    fi
done
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
# The dynamic loader names every object it opens.
LD_DEBUG=files LD_DEBUG_OUTPUT="$root/loader" XDG_CONFIG_HOME="$root/config" \
    VORN_TEST_FRAMES=1 "$vorn" >/dev/null 2>&1
ls "$root"/loader.* >/dev/null
if grep -hE "file=[^ ]*$movie_libraries" "$root"/loader.*; then
    echo "vorn opened the movie libraries before its first frame"
    exit 1
fi
