#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test suite:
# the C++ units, the front-end suites (Node and headless Chromium), the
# end-to-end suites that drive the real app under Xvfb and under a headless
# Wayland compositor, and the package checks. The test build treats every
# compiler warning as an error.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/scripts/deps.sh" test
build="$here/build/test"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVINA_WERROR=ON >/dev/null
cmake --build "$build" -j"$(nproc)"
cd "$build"
ctest --output-on-failure -j"$(nproc)" --timeout 900 "$@"
