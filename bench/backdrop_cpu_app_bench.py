#!/usr/bin/env python3
"""CPU cost of the theme backdrop in the real app.

Starts the app once per state (a fresh home each time), lets a script in the
page choose the palette, then reads the CPU time of the app and its web
processes from /proc over a fixed window. Run it on a display:

    tests/tools/with-display.sh /usr/bin/python3 bench/backdrop_cpu_app_bench.py build/test/orvina [seconds]

Aim: nothing measurable when static, still or unfocused; at most 3 % of one
core while a live palette animates.
"""
import json
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from orvina_app import Home, WindowManager, find_windows  # noqa: E402
from process_tree import tree_ticks  # noqa: E402

TICKS_PER_SECOND = os.sysconf("SC_CLK_TCK")
SETTLE_SECONDS = 8

# The page picks the palette and settings through its own controls, then
# stays open for the measurement and reports what it saw.
SCRIPT = """
const settings = %s;
document.querySelector(`#palettes button[data-palette="${settings.palette}"]`).click();
if (settings.surface) {
  const surface = document.getElementById("surface");
  surface.value = settings.surface;
  surface.dispatchEvent(new Event("change"));
}
if (settings.reduce) document.getElementById("motion").click();
await new Promise((resolve) => setTimeout(resolve, settings.stay * 1000));
const canvas = document.getElementById("theme-backdrop");
return { focused: document.hasFocus(), shown: !canvas.hidden };
"""

SCENARIOS = [
    ("static palette (carbon)", {"palette": "carbon"}, False),
    ("static palette, frosted deck", {"palette": "cobalt", "surface": "frosted"}, False),
    ("aurora animating", {"palette": "aurora"}, False),
    ("wavelength animating", {"palette": "wavelength"}, False),
    ("afterglow animating", {"palette": "afterglow"}, False),
    ("orbit animating", {"palette": "orbit"}, False),
    ("aurora animating, frosted deck", {"palette": "aurora", "surface": "frosted"}, False),
    ("aurora with Reduce motion (still)", {"palette": "aurora", "reduce": True}, False),
    ("aurora, window unfocused", {"palette": "aurora"}, True),
]


def measure(binary, settings, unfocus, seconds):
    home = Home()
    stay = SETTLE_SECONDS + seconds + 6
    with tempfile.NamedTemporaryFile("w", suffix=".js", delete=False) as file:
        file.write(SCRIPT % json.dumps({**settings, "stay": stay}))
        script = file.name
    app = subprocess.Popen([binary, "--run-script", script], env=home.env(), stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, text=True)
    other = None
    try:
        if not find_windows("Orvina", pid=app.pid):
            raise RuntimeError("no window")
        if unfocus:
            # Another window takes the focus, as when the listener works elsewhere.
            other = subprocess.Popen(["xmessage", "-geometry", "200x80+900+600", "elsewhere"])
            windows = find_windows("xmessage")
            if windows:
                subprocess.run(["xdotool", "windowactivate", windows[0]], check=False)
        time.sleep(SETTLE_SECONDS)
        before = tree_ticks(app.pid)
        time.sleep(seconds)
        used = tree_ticks(app.pid) - before
        output, _ = app.communicate(timeout=stay + 60)
        seen = json.loads(output.strip().splitlines()[-1])
        return 100.0 * used / TICKS_PER_SECOND / seconds, seen
    finally:
        if other:
            other.terminate()
        if app.poll() is None:
            app.kill()
        os.unlink(script)
        home.remove()


def main():
    binary = os.path.abspath(sys.argv[1])
    seconds = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    manager = WindowManager()
    try:
        print(f"Backdrop CPU in the app, {seconds} s per state, load {os.getloadavg()[0]:.1f}")
        for name, settings, unfocus in SCENARIOS:
            share, seen = measure(binary, settings, unfocus, seconds)
            state = ("focused" if seen["focused"] else "unfocused") + (", backdrop shown" if seen["shown"] else "")
            print(f"{name:36} {share:6.2f} % of one core  ({state})")
    finally:
        manager.stop()


if __name__ == "__main__":
    main()
