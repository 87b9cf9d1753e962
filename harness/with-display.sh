#!/usr/bin/env bash
# Runs a command on a private X display (Xvfb) with no sound server and a
# deterministic fake audio sink, so that tests and benchmarks never touch the
# developer's screen. Xvfb picks a free display number itself (-displayfd), so
# several suites can start displays at the same time.
set -euo pipefail
export NO_AT_BRIDGE=1
export GST_PLUGIN_FEATURE_RANK="fakeaudiosink:MAX${GST_PLUGIN_FEATURE_RANK:+,$GST_PLUGIN_FEATURE_RANK}"
export GDK_BACKEND=x11
unset WAYLAND_DISPLAY

fifo="$(mktemp -u /tmp/orvina-display.XXXXXX)"
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1280x800x24 -s 0 -nolisten tcp -noreset 3>"$fifo" 2>/dev/null &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -f "$fifo"' EXIT
if ! read -r -t 30 number <"$fifo"; then
  echo "with-display: Xvfb did not start" >&2
  exit 1
fi
export DISPLAY=":$number"
"$@"
