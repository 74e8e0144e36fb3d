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
  lame espeak-ng
)

vorn_install_packages() {
  local missing=() p
  for p in "${VORN_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$' || missing+=("$p")
  done
  ((${#missing[@]})) || return 0
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  echo "Installing missing packages: ${missing[*]}"
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
}

vorn_build() {
  local log="$VORN_BUILD_DIR.configure.log"
  if [ ! -f "$VORN_BUILD_DIR/build.ninja" ]; then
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
