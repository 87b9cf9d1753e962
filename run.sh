#!/usr/bin/env bash
# Installs what is missing, builds a release build and starts Orvina.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/scripts/deps.sh" run
cmake -S "$here" -B "$here/build/release" -DCMAKE_BUILD_TYPE=Release -DORVINA_BUILD_TESTS=OFF -DORVINA_BUILD_BENCH=OFF >/dev/null
cmake --build "$here/build/release" --target orvina -j"$(nproc)"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "Orvina is built, but this machine has no display to show its window on." >&2
  echo "To run it on a virtual display instead:" >&2
  echo "  xvfb-run -a -s '-screen 0 1280x800x24' $here/build/release/orvina" >&2
  exit 1
fi
exec "$here/build/release/orvina" "$@"
