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
  libcpp-httplib-dev curl clickhouse-server
  python3
  dpkg-dev lintian desktop-file-utils
  chromium
)

# pulse-collector's dashboard draws with this npm package, kept outside the tree; the build
# finds it here (tools/pulse-collector/CMakeLists.txt).
export HS_NPM_DIR="${HS_NPM_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/hybridshell/npm}"
HS_UPLOT_VERSION=1.6.32

# Installs the chart package unless this version is there already (so it needs no
# network then).
hs_install_npm() {
  local installed="$HS_NPM_DIR/node_modules/uplot/package.json"
  if [ -f "$HS_NPM_DIR/node_modules/uplot/dist/uPlot.iife.min.js" ] &&
     grep -q "\"version\": *\"$HS_UPLOT_VERSION\"" "$installed" 2>/dev/null; then
    return 0
  fi
  # npm may come with a Node.js of the machine's own; Debian's is only for a machine
  # without one (the two cannot be installed side by side).
  if ! command -v npm >/dev/null; then
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends npm
  fi
  mkdir -p "$HS_NPM_DIR"
  npm install --prefix "$HS_NPM_DIR" --no-audit --no-fund --no-save --loglevel=error \
    "uplot@$HS_UPLOT_VERSION"
}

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
  hs_install_npm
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
