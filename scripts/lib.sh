# Shared by scripts/run and scripts/test: install what is missing, configure, build.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"

HS_PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config
  clang-14 libclang-rt-14-dev clang-format
  nlohmann-json3-dev libglib2.0-dev libexpat1-dev libsqlite3-dev sqlite3 zlib1g-dev
  libcurl4-openssl-dev libssl-dev shared-mime-info
  libwebkit2gtk-4.1-dev xvfb xauth
  libgtest-dev libgmock-dev libbenchmark-dev
  thrift-compiler libthrift-dev libboost-dev
  node-typescript
  libgdk-pixbuf-2.0-dev libexiv2-dev imagemagick libvips-tools
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-plugins-good gstreamer1.0-plugins-base
  libcpp-httplib-dev curl
  python3
)

hs_install_missing() {
  local missing=()
  for p in "${HS_PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

# hs_build [--target T...]: configures the release tree and builds all of it, or only the
# targets named (and what they need).
hs_build() {
  export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
  # Paths relative to the checkout, so every clone shares one compiler cache.
  export CCACHE_BASEDIR="$ROOT" CCACHE_NOHASHDIR=1
  cmake --preset release >/dev/null
  cmake --build --preset release "$@"
}
