# Shared set-up of scripts/run and scripts/test: installs the Debian packages that are
# missing, then configures and builds. Quiet when there is nothing to do.
# VORN_BUILD_DIR (default build) and VORN_CMAKE_ARGS choose another build.

VORN_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
VORN_BUILD_DIR=${VORN_BUILD_DIR:-build}
case "$VORN_BUILD_DIR" in /*) ;; *) VORN_BUILD_DIR="$VORN_ROOT/$VORN_BUILD_DIR" ;; esac

VORN_PACKAGES=(
  cmake ninja-build g++ pkg-config
  libsdl2-dev libgl-dev libegl-dev libgl1-mesa-dri libegl-mesa0 libepoxy-dev
  libimgui-dev libfreetype-dev libfontconfig-dev fonts-wqy-microhei
  libmpg123-dev libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev
  libpng-dev libjpeg62-turbo-dev zlib1g-dev libgtest-dev libgmock-dev libbenchmark-dev
  lame espeak-ng locales
)

# vorn_install_packages [extra packages...]: the project's packages and the extra ones.
vorn_install_packages() {
  local missing=() p
  for p in "${VORN_PACKAGES[@]}" "$@"; do
    dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$' || missing+=("$p")
  done
  ((${#missing[@]})) || return 0
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  echo "Installing ${#missing[@]} missing packages: ${missing[*]}"
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
}

vorn_build() {
  local log="$VORN_BUILD_DIR.configure.log"
  if [ ! -f "$VORN_BUILD_DIR/build.ninja" ]; then
    echo "Building in $VORN_BUILD_DIR (the first build takes a few minutes)..."
    # shellcheck disable=SC2086
    if ! cmake -S "$VORN_ROOT" -B "$VORN_BUILD_DIR" -G Ninja ${VORN_CMAKE_ARGS:-} >"$log" 2>&1; then
      cat "$log"
      return 1
    fi
  fi
  cmake --build "$VORN_BUILD_DIR" -- --quiet
}

vorn_setup() {
  vorn_install_packages && vorn_build
}

# vorn_ctest [ctest arguments...]: every test headless; when some fail, their names and the
# last lines of each one's output close the run, so the reason is the last thing on screen.
vorn_ctest() {
  export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-offscreen}
  export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
  export LIBGL_ALWAYS_SOFTWARE=${LIBGL_ALWAYS_SOFTWARE:-1}
  export VORN_DEBUG_OUTPUT=${VORN_DEBUG_OUTPUT:-0}
  local status=0
  ctest --test-dir "$VORN_BUILD_DIR" --output-on-failure -j "$(nproc)" "$@" || status=$?
  local failed="$VORN_BUILD_DIR/Testing/Temporary/LastTestsFailed.log"
  if [ "$status" -ne 0 ] && [ -s "$failed" ]; then
    echo
    echo "Failed in $VORN_BUILD_DIR:"
    local name
    while IFS=: read -r _ name; do
      echo "--- $name"
      awk -v name="$name" '
        $0 ~ "^[0-9]+/[0-9]+ Test: " && substr($0, index($0, ": ") + 2) == name { on = 1; next }
        on && /^<end of output>$/ { exit }
        on && out { print }
        on && /^-+$/ { out = 1 }
      ' "$VORN_BUILD_DIR/Testing/Temporary/LastTest.log" | grep -v '^$' | tail -n 12
    done <"$failed"
    echo
  fi
  return "$status"
}
