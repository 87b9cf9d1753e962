#!/usr/bin/env bash
# Builds Orvina with the address and undefined-behaviour sanitizers (float
# casts included) in a build folder of its own and runs the C++ suites and
# the end-to-end suites there: the real app, started as the e2e suites start
# it, with its web engine's processes and the web view's extension (built
# without the sanitizers, which the engine's processes lack). Any sanitizer
# report ends the process that made it; the app's reports in the e2e logs fail
# the run too. Not part of ./test.sh: it takes about three minutes to build and
# two to run here (see README).
#
# Usage: tests/sanitize/run.sh [CTEST-OPTION...]
#   e.g. tests/sanitize/run.sh -R e2e_test_catalogue_app
# The build folder is build/asan (ORVINA_ASAN_BUILD names another).
set -euo pipefail
source_dir="$(cd "$(dirname "$0")/../.." && pwd)"
build="${ORVINA_ASAN_BUILD:-$source_dir/build/asan}"
"$source_dir/scripts/deps.sh" test
cmake -S "$source_dir" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVINA_SANITIZE=address \
  -DORVINA_BUILD_BENCH=OFF -DORVINA_WERROR=ON >/dev/null
cmake --build "$build" -j"$(nproc)"

# GTK and the web engine keep what they allocate until the process ends, so
# leaks are not looked for. A report ends the process (halt_on_error).
export ASAN_OPTIONS="detect_leaks=0:halt_on_error=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
cd "$build"
status=0
if [ $# -gt 0 ]; then
  ctest --output-on-failure -j"$(nproc)" --timeout 900 "$@" || status=$?
else
  # The page's own suites and the package have nothing of ours to sanitize.
  ctest --output-on-failure -j"$(nproc)" --timeout 900 -E '^(frontend_|package_)' || status=$?
fi
if [ -d e2e-logs ] && grep -l -E 'ERROR: AddressSanitizer|runtime error:' e2e-logs/* 2>/dev/null; then
  echo "sanitizer reports in the app's logs above (build/asan/e2e-logs)" >&2
  status=1
fi
exit "$status"
