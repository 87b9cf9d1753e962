#!/usr/bin/env bash
# Installs what is missing, builds a release build and starts Orvina.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"

# Whether this session leads to a running display server: a Wayland socket,
# a local X server's socket, or any other X display (a forwarded or remote
# one cannot be checked without connecting, so it is trusted).
has_display() {
  if [ -n "${WAYLAND_DISPLAY:-}" ]; then
    local socket="$WAYLAND_DISPLAY"
    [ "${socket#/}" != "$socket" ] || socket="${XDG_RUNTIME_DIR:-/nonexistent}/$socket"
    [ -S "$socket" ] && return 0
  fi
  if [ -n "${DISPLAY:-}" ]; then
    case "$DISPLAY" in
      :*)
        local number="${DISPLAY#:}"
        number="${number%%.*}"
        [ -S "/tmp/.X11-unix/X$number" ] && return 0
        ;;
      *) return 0 ;;
    esac
  fi
  return 1
}

# Checked before anything is installed or built, which takes minutes.
if ! has_display; then
  echo "Orvina shows a window, but this session has no display to show it on" >&2
  echo "(neither DISPLAY nor WAYLAND_DISPLAY leads to a running display server)." >&2
  echo "To build it and run it on a virtual display instead:" >&2
  echo "  sudo apt-get install xvfb xauth" >&2
  echo "  xvfb-run -a -s '-screen 0 1280x800x24' $here/run.sh" >&2
  exit 1
fi

"$here/scripts/deps.sh" run
cmake -S "$here" -B "$here/build/release" -DCMAKE_BUILD_TYPE=Release -DORVINA_BUILD_TESTS=OFF -DORVINA_BUILD_BENCH=OFF >/dev/null
cmake --build "$here/build/release" --target orvina -j"$(nproc)"
exec "$here/build/release/orvina" "$@"
