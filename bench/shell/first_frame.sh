#!/usr/bin/env bash
# Measured run: time from process start to the first presented frame of vorn, headless,
# against a bare SDL2 + OpenGL program (build/bench/bare_first_frame) in the same run, the
# two taking turns. Both with a warm shader cache (a cache of this run, filled by one run
# first) and with a cold one (an empty cache each run).
# Usage: bench/shell/first_frame.sh [build dir] [runs]. Prints the medians in ms.
# Target: vorn within 1.5x of the bare program with the warm cache.
set -euo pipefail
build=${1:-build}
runs=${2:-9}
export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-offscreen} SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
export LIBGL_ALWAYS_SOFTWARE=${LIBGL_ALWAYS_SOFTWARE:-1} VORN_DEBUG_OUTPUT=1
# Everything this run writes lives in one folder of its own: two runs at once do not meet.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/vorn-first-frame-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/config" "$scratch/warm"

# One run of "$@": the milliseconds until it reports its first frame (empty when it does
# not). The pipe ends when the program has, so the next run never meets this one's lock.
time_first_frame() {
    local start
    start=$(date +%s%N)
    "$@" 2>&1 >/dev/null | while IFS= read -r line; do
        if [[ $line == *"Test: first frame presented"* ]]; then
            echo $((($(date +%s%N) - start) / 1000000))
        fi
    done
}

vorn() { XDG_CONFIG_HOME="$scratch/config" VORN_TEST_FRAMES=1 "$build/game/vorn"; }
bare() { "$build/bench/bare_first_frame"; }
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

export MESA_SHADER_CACHE_DIR="$scratch/warm"
vorn >/dev/null 2>&1 || true
bare >/dev/null 2>&1 || true
warm_vorn=() warm_bare=() cold_vorn=() cold_bare=()
for i in $(seq "$runs"); do
    warm_vorn+=("$(time_first_frame vorn)")
    warm_bare+=("$(time_first_frame bare)")
done
for i in $(seq "$runs"); do
    export MESA_SHADER_CACHE_DIR="$scratch/cold$i-vorn"
    cold_vorn+=("$(time_first_frame vorn)")
    export MESA_SHADER_CACHE_DIR="$scratch/cold$i-bare"
    cold_bare+=("$(time_first_frame bare)")
done
wv=$(median "${warm_vorn[@]}") wb=$(median "${warm_bare[@]}")
cv=$(median "${cold_vorn[@]}") cb=$(median "${cold_bare[@]}")
echo "warm shader cache: vorn ${wv} ms, bare SDL2 + GL ${wb} ms, ratio $(awk -v a="$wv" -v b="$wb" 'BEGIN {printf "%.2f", a / b}')x (target 1.5x)"
echo "cold shader cache: vorn ${cv} ms, bare SDL2 + GL ${cb} ms, ratio $(awk -v a="$cv" -v b="$cb" 'BEGIN {printf "%.2f", a / b}')x"
echo "runs (warm vorn): ${warm_vorn[*]}"
echo "runs (cold vorn): ${cold_vorn[*]}"
