#!/usr/bin/env bash
# Installs the Debian packages (and, for tests, the npm packages) that Orvina
# needs and that are missing. Usage: scripts/deps.sh run|test
set -euo pipefail
mode="${1:-run}"
here="$(cd "$(dirname "$0")/.." && pwd)"

build_packages=(build-essential cmake pkg-config git
  libwebkit2gtk-4.1-dev libgtk-3-dev libsoup-3.0-dev libcurl4-openssl-dev libssl-dev
  libtag1-dev nlohmann-json3-dev libgtk-layer-shell-dev libseccomp-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-libav
  fonts-dejavu-core adwaita-icon-theme librsvg2-common xvfb xauth)
test_packages=(googletest libgtest-dev libgmock-dev python3 nodejs npm chromium
  imagemagick xdotool x11-utils wmctrl openbox picom ffmpeg python3-mutagen python3-gi gir1.2-gtk-3.0
  dbus dbus-x11 at-spi2-core iproute2 openssl clang-14 libclang-rt-14-dev libutfcpp-dev dpkg-dev)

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

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [ "$mode" = test ] && [ ! -d "$here/tests/frontend/node_modules/playwright-core" ]; then
  echo "Installing the browser-test packages from npm"
  (cd "$here/tests/frontend" && npm install --no-audit --no-fund --loglevel=error)
fi
