#!/usr/bin/env bash
# Installs the Debian packages (and, for tests, the npm packages) that Orvina
# needs and that are missing. Usage: scripts/deps.sh run|test
#
# When another program holds the package manager's lock (an unattended
# upgrade, another install), this waits for it with a message instead of
# failing: ORVINA_APT_LOCK_TIMEOUT seconds at most (default 1800), looking
# again every ORVINA_APT_LOCK_POLL seconds (default 5).
set -euo pipefail
mode="${1:-run}"
here="$(cd "$(dirname "$0")/.." && pwd)"
lock_timeout="${ORVINA_APT_LOCK_TIMEOUT:-1800}"
lock_poll="${ORVINA_APT_LOCK_POLL:-5}"

build_packages=(build-essential cmake pkg-config git
  libwebkit2gtk-4.1-dev libgtk-3-dev libsoup-3.0-dev libcurl4-openssl-dev libssl-dev
  libtag1-dev libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev nlohmann-json3-dev libgtk-layer-shell-dev libseccomp-dev libsqlite3-dev esbuild
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-libav
  fonts-dejavu-core adwaita-icon-theme librsvg2-common librsvg2-bin xvfb xauth)
test_packages=(googletest libgtest-dev libgmock-dev python3 nodejs npm chromium
  imagemagick xdotool x11-utils wmctrl openbox picom ffmpeg python3-mutagen python3-gi gir1.2-gtk-3.0
  dbus dbus-x11 at-spi2-core iproute2 openssl clang-14 libclang-rt-14-dev libutfcpp-dev dpkg-dev
  sway grim weston mutter appstream desktop-file-utils fakeroot file man-db btrfs-progs)

wanted=("${build_packages[@]}")
[ "$mode" = test ] && wanted+=("${test_packages[@]}")

missing=()
for package in "${wanted[@]}"; do
  # node may come from elsewhere than Debian; only install it when absent.
  if [ "$package" = nodejs ] && command -v node >/dev/null; then continue; fi
  if [ "$package" = npm ] && command -v npm >/dev/null; then continue; fi
  status="$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)"
  [ "$status" = "install ok installed" ] || missing+=("$package")
done

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

# Runs apt-get with the given arguments. While the lock is held elsewhere it
# says so once and tries again; any other failure shows apt's own words.
apt_get() {
  local errors waited=0 told=0 result
  errors="$(mktemp)"
  while true; do
    result=0
    "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "$@" 2>"$errors" || result=$?
    if [ "$result" -eq 0 ]; then
      rm -f "$errors"
      return 0
    fi
    if ! grep -qE "Could not get lock|Unable to acquire the dpkg frontend lock|Unable to lock" "$errors"; then
      cat "$errors" >&2
      rm -f "$errors"
      return "$result"
    fi
    if [ "$waited" -ge "$lock_timeout" ]; then
      echo "Another program still holds the package manager's lock after ${waited} seconds; try again once it has finished." >&2
      rm -f "$errors"
      return "$result"
    fi
    if [ "$told" -eq 0 ]; then
      echo "Another program is installing packages; waiting for it to finish…" >&2
      told=1
    fi
    sleep "$lock_poll"
    waited=$((waited + lock_poll))
  done
}

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  apt_get update -qq
  apt_get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The version tests/frontend/package.json pins, and the one installed (empty when none).
npm_version() {
  sed -n 's/^ *"'"$1"'": *"\([^"]*\)".*/\1/p' "$2" 2>/dev/null | head -1 || true
}
if [ "$mode" = test ]; then
  echo "The front-end suites run on Node.js $(node --version) ($(command -v node))"
  pinned="$(npm_version playwright-core "$here/tests/frontend/package.json")"
  installed="$(npm_version version "$here/tests/frontend/node_modules/playwright-core/package.json")"
  if [ "$installed" != "$pinned" ]; then
    echo "Installing the browser-test packages from npm (playwright-core $pinned)"
    # npm's own warnings stay visible: an engine that does not suit this
    # Node.js (EBADENGINE) is said here rather than by a failing suite.
    (cd "$here/tests/frontend" && npm install --no-audit --no-fund)
  fi
fi
