#!/usr/bin/env bash
# Sets up a Debian 12 machine, builds Kestrom and either runs it or runs every test.
#   scripts/kestrom.sh run    build, then start the program
#   scripts/kestrom.sh test   build (plain and sanitized), then run the whole test suite, then
#                             fuzz each parser of outside input for a minute
set -euo pipefail

cd "$(dirname "$0")/.."
verb="${1:-run}"
jobs="$(nproc 2>/dev/null || echo 2)"

# System packages the build and the tests need.
PACKAGES=(
  build-essential cmake pkg-config git
  nlohmann-json3-dev libgtest-dev libgmock-dev libglib2.0-dev
  trash-cli gdu time util-linux
  python3 brotli libbrotli-dev libpng-dev jq
  libcurl4-openssl-dev libsodium-dev
  minisign openssl python3  # the network tests: keys, certificate, HTTPS server
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev
  xvfb xauth dbus dbus-x11 xdotool x11-utils python3-gi
  webkit2gtk-driver python3-selenium  # the WebDriver journeys through the real window
  clang-16 libclang-rt-16-dev llvm-16
)

install_packages() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
  if [ "${#missing[@]}" -gt 0 ]; then
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

# The web interface's build and tests and the MCP client test run on Node.js; take the
# machine's own when it has one.
install_node() {
  if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends nodejs npm
  fi
}

# The page's tests, then its build into dist/, which the program embeds. Vite and jsdom
# need Node.js 20.19 or later.
build_ui() {
  install_node
  if ! node -e 'const [a,b]=process.versions.node.split(".").map(Number); process.exit(a>20||(a===20&&b>=19)?0:1)'; then
    echo "Node.js $(node --version) is too old for the web interface's build (needs 20.19 or later)" >&2
    exit 1
  fi
  (cd ui && npm ci --no-audit --no-fund && npm test && npm run build)
}

build() {
  local dir="$1"
  shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

case "$verb" in
  run)
    install_packages
    build_ui
    build build -DKESTROM_TESTS=OFF -DKESTROM_AUTOMATION=OFF
    # Arguments given after the verb go to the program (for example: run --cli scan).
    if [ "$#" -gt 1 ]; then
      exec build/kestrom "${@:2}"
    fi
    # With a display the program becomes the tray application. Without one it says why on
    # standard error, and the headless summary is shown instead.
    if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
      exec build/kestrom
    fi
    build/kestrom || true
    exec build/kestrom --cli summary
    ;;
  test)
    install_packages
    build_ui
    # The plain test build also takes the WebDriver automation mode its window journeys need
    # (only with "--automation" does it differ from the program a user runs).
    build build -DKESTROM_TESTS=ON -DKESTROM_AUTOMATION=ON
    (cd build && ctest --output-on-failure -j "$jobs")
    # A real MCP client (the official TypeScript SDK) against build/kestrom --mcp.
    bash scripts/mcp_client_test.sh build/kestrom
    # The same tests once more under AddressSanitizer and UndefinedBehaviorSanitizer;
    # any report aborts the test that raised it.
    build build-asan -DKESTROM_TESTS=ON -DKESTROM_SANITIZE=ON -DKESTROM_AUTOMATION=OFF
    (cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
      UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      ctest --output-on-failure -j "$jobs")
    # libFuzzer targets (clang 16): replay their corpora, then fuzz each for a minute.
    bash scripts/fuzz.sh
    ;;
  *)
    echo "usage: scripts/kestrom.sh run|test" >&2
    exit 2
    ;;
esac
