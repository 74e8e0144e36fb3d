#!/usr/bin/env bash
# Measured run: time from process start to the first presented frame of vorn, headless.
# Usage: bench/shell/first_frame.sh [build dir] [runs]. Prints each run and the median in ms.
# Target: under 300 ms. Run it on an idle machine; a parallel build doubles the numbers.
set -euo pipefail
build=${1:-build}
runs=${2:-9}
export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-offscreen} SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
export LIBGL_ALWAYS_SOFTWARE=${LIBGL_ALWAYS_SOFTWARE:-1} VORN_DEBUG_OUTPUT=1
export XDG_CONFIG_HOME=$(mktemp -d)
trap 'rm -rf "$XDG_CONFIG_HOME"' EXIT
times=()
for _ in $(seq "$runs"); do
    start=$(date +%s%N)
    while IFS= read -r line; do
        if [[ $line == *"Test: first frame presented"* ]]; then
            times+=($(( ($(date +%s%N) - start) / 1000000 )))
        fi
    done < <(VORN_TEST_FRAMES=1 "$build/game/vorn" 2>&1 >/dev/null)
done
printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1; print "run: " $1 " ms"} END {print "median: " a[int((NR+1)/2)] " ms"}'
