#!/usr/bin/env bash
# Measured run: time from process start to the first presented frame of vorn, headless,
# against a bare SDL2 + OpenGL program (build/bench/bare_first_frame) in the same run, the
# two taking turns. Both with a warm shader cache (a cache of this run, filled by one run
# first) and with a cold one (an empty cache each run).
# Usage: bench/shell/first_frame.sh [build dir] [runs]. Prints the medians in ms.
# VORN_PROGRAM names another program of the game folder (a saved build to compare with).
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
# not). The stamper reads the program's log to its end, so the next run never meets this
# one's lock.
stamp=$(dirname "$0")/stamp_log.pl
time_first_frame() {
    "$stamp" "$@" | awk '/^[0-9]+ Test: first frame presented/ {print $1}' || true
}

# vorn's settings live in the scratch folder; the bare program reads neither variable.
export XDG_CONFIG_HOME="$scratch/config" VORN_TEST_FRAMES=1
vorn=("$build/game/${VORN_PROGRAM:-vorn}") bare=("$build/bench/bare_first_frame")
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

export MESA_SHADER_CACHE_DIR="$scratch/warm"
"${vorn[@]}" >/dev/null 2>&1 || true
"${bare[@]}" >/dev/null 2>&1 || true
warm_vorn=() warm_bare=() cold_vorn=() cold_bare=()
for i in $(seq "$runs"); do
    warm_vorn+=("$(time_first_frame "${vorn[@]}")")
    warm_bare+=("$(time_first_frame "${bare[@]}")")
done
for i in $(seq "$runs"); do
    export MESA_SHADER_CACHE_DIR="$scratch/cold$i-vorn"
    cold_vorn+=("$(time_first_frame "${vorn[@]}")")
    export MESA_SHADER_CACHE_DIR="$scratch/cold$i-bare"
    cold_bare+=("$(time_first_frame "${bare[@]}")")
done
wv=$(median "${warm_vorn[@]}") wb=$(median "${warm_bare[@]}")
cv=$(median "${cold_vorn[@]}") cb=$(median "${cold_bare[@]}")
echo "warm shader cache: vorn ${wv} ms, bare SDL2 + GL ${wb} ms, ratio $(awk -v a="$wv" -v b="$wb" 'BEGIN {printf "%.2f", a / b}')x (target 1.5x)"
echo "cold shader cache: vorn ${cv} ms, bare SDL2 + GL ${cb} ms, ratio $(awk -v a="$cv" -v b="$cb" 'BEGIN {printf "%.2f", a / b}')x"
echo "runs (warm vorn): ${warm_vorn[*]}"
echo "runs (cold vorn): ${cold_vorn[*]}"
