#!/usr/bin/env bash
# Runs a command on a private X display (Xvfb) with no sound server and a
# deterministic fake audio sink, so that tests never touch the developer's screen.
set -euo pipefail
export NO_AT_BRIDGE=1
export GST_PLUGIN_FEATURE_RANK="fakeaudiosink:MAX,${GST_PLUGIN_FEATURE_RANK:-}"
export GDK_BACKEND=x11
unset WAYLAND_DISPLAY
exec xvfb-run -a -s "-screen 0 1280x800x24 -s 0 -nolisten tcp" "$@"
