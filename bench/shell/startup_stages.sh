#!/usr/bin/env bash
# Measured run: where vorn's start-up goes. Runs vorn headless to its first frame, warm shader
# cache, and stamps every line of its log as it arrives; prints, for each stage mark, the
# median milliseconds from process start and from the mark before.
# Usage: bench/shell/startup_stages.sh [build dir] [runs]. Extra marks (text a log line
# begins with) can be added with VORN_STAGE_MARKS="mark one|mark two". VORN_PROGRAM names
# another program of the game folder (a saved build to compare with).
set -euo pipefail
build=${1:-build}
runs=${2:-9}
export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-offscreen} SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
export LIBGL_ALWAYS_SOFTWARE=${LIBGL_ALWAYS_SOFTWARE:-1} VORN_DEBUG_OUTPUT=1
scratch=$(mktemp -d "${TMPDIR:-/tmp}/vorn-startup-stages-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/config" "$scratch/warm"
export MESA_SHADER_CACHE_DIR="$scratch/warm"

# The first log line, the end of the system report, the sections of the start-up, the first
# frame; a run's times land in "$scratch/run<i>" as "<mark index> <ms>".
IFS='|' read -r -a marks <<<"[Information]|Path: |[DirectSound]|[Direct3D]|Display Driver Name|[DirectInput]|${VORN_STAGE_MARKS:-}${VORN_STAGE_MARKS:+|}Test: first frame presented"

# One run: "<mark index> <ms>" for each mark, in arrival order.
one_run() {
    XDG_CONFIG_HOME="$scratch/config" VORN_TEST_FRAMES=1 "$(dirname "$0")/stamp_log.pl" \
        "$build/game/${VORN_PROGRAM:-vorn}" | awk -v list="$(IFS='|'; echo "${marks[*]}")" '
            BEGIN { n = split(list, marks, "|") }
            { ms = $1; sub(/^[0-9]+ /, "")
              for (i = 1; i <= n; i++) if (index($0, marks[i]) == 1) { print i - 1, ms; break } }'
}

one_run >/dev/null  # fills the shader cache
for r in $(seq "$runs"); do one_run >"$scratch/run$r"; done

# Per mark: the median time from process start, and the median step from the line that came
# before it in the same run; listed in the order of those medians.
median() { sort -n | awk '{a[NR]=$1} END {if (NR) print a[int((NR+1)/2)]; else print "-"}'; }
printf '%-32s %8s %8s\n' "stage (median of $runs runs)" "at ms" "step ms"
for i in "${!marks[@]}"; do
    at=$(cat "$scratch"/run* | awk -v i="$i" '$1 == i {print $2}' | median)
    step=$(for f in "$scratch"/run*; do
        awk -v i="$i" '$1 == i {print $2 - p; exit} {p = $2}' "$f"
    done | median)
    [[ $at == - ]] || printf '%8s %-32s %8s %8s\n' "$at" "${marks[$i]}" "$at" "$step"
done | sort -n | cut -c10-
