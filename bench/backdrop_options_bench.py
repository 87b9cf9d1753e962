#!/usr/bin/env python3
"""Ways of drawing the live backdrop, measured in the real app.

Each option is a script run in the page: it chooses a live palette, stops the
page's own backdrop where the option draws its own, draws the same two glows
at 15 frames a second its own way, and waits. Meanwhile the CPU ticks of the
app and its web processes are read from /proc over a fixed window. Options
run interleaved, several rounds, and the medians are printed with the load.
The rows starting with a rate redraw that many times a second whatever moved,
to split the cost of one redraw; an optional fourth argument picks options by
name, separated by "|".

    tests/tools/with-display.sh /usr/bin/python3 bench/backdrop_options_bench.py BUILD/orvina [seconds] [rounds] [names]
"""
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from orvina_app import Home, WindowManager, find_windows  # noqa: E402
from process_tree import tree_ticks_by_name  # noqa: E402

TICKS_PER_SECOND = os.sysconf("SC_CLK_TCK")
SETTLE_SECONDS = 6

# Chooses the palette through the page's own control; `own` says whether
# the option replaces the page's backdrop with one of its own.
PRELUDE = """
const option = %s;
let seen = null;
const original = globalThis.updateThemeBackdrop;
globalThis.updateThemeBackdrop = (...args) => { seen = args; return original(...args); };
document.querySelector(`#palettes button[data-palette="${option.palette}"]`).click();
globalThis.updateThemeBackdrop = original;
const accent = seen ? seen[1] : "#80e7b7";
if (option.surface) {
  const surface = document.getElementById("surface");
  surface.value = option.surface;
  surface.dispatchEvent(new Event("change"));
}
if (option.own) original("none", accent, false);
const glows = [accent, "#00ffff"];
const cycle = 80;
let seconds = 0;
const place = (index, width, height) => {
  const phase = ((seconds %% cycle) * Math.PI) / (cycle / 2);
  return [width * (0.5 + 0.38 * Math.sin(phase + 2.2 * index)), height * (0.32 + 0.24 * Math.cos(phase + 2 * index))];
};
const cover = "position:fixed;left:0;top:0;z-index:-1;pointer-events:none;";
"""

# With ORVINA_NATIVE_BACKDROP=1 the app draws the live backdrop natively
# under a transparent page (a trial: see shell/gtk/native_backdrop.h).
NATIVE = {"ORVINA_NATIVE_BACKDROP": "1"}

def small_canvas(scale, style="width:100vw;height:100vh"):
    """A canvas `scale` times smaller than the window per side, scaled up to
    cover it, with its 2D context: the set-up of the canvas options."""
    return f"""
const scale = {scale};
const canvas = document.createElement("canvas");
canvas.style.cssText = cover + "{style}";
document.body.prepend(canvas);
canvas.width = Math.ceil(innerWidth / scale);
canvas.height = Math.ceil(innerHeight / scale);
const context = canvas.getContext("2d");
"""


# A canvas an eighth of the window per side, as the page draws the glows, and
# the distance a glow moves before it is redrawn: a 0x38th of its radius
# changes no pixel's alpha by more than a level; the argument counts levels.
GLOW_STEP = small_canvas(8) + """const step = %s * 0.67 * Math.max(canvas.width, canvas.height) / 0x38;
"""

# The glows' places advance at 15 fps, but the canvas on screen is redrawn only
# once a glow has moved far enough to change some pixel by a whole colour level
# (its alpha falls by 0x38 over its radius). The argument scales that step.
STEPPED = GLOW_STEP + """
let shown = null;
setInterval(() => {
  seconds += 1 / 15;
  const places = glows.map((_, index) => place(index, canvas.width, canvas.height)).flat();
  if (shown && places.every((value, index) => Math.abs(value - shown[index]) < step)) return;
  shown = places;
  drawBackdropFrame(context, "aurora", accent, canvas.width, canvas.height, seconds);
}, 1000 / 15);
"""

# The same step, but the page sleeps until the first frame of the 15 fps clock
# where a glow will have moved it, instead of waking for every frame.
LOOK_AHEAD = GLOW_STEP + """
let shown = glows.map((_, index) => place(index, canvas.width, canvas.height)).flat();
drawBackdropFrame(context, "aurora", accent, canvas.width, canvas.height, seconds);
const moved = (at) => {
  const saved = seconds;
  seconds = at;
  const places = glows.map((_, index) => place(index, canvas.width, canvas.height)).flat();
  seconds = saved;
  return places.some((value, index) => Math.abs(value - shown[index]) >= step);
};
const next = () => {
  let frames = 1;
  while (frames < 45 && !moved(seconds + frames / 15)) frames += 1;
  setTimeout(() => {
    seconds += frames / 15;
    if (moved(seconds)) {
      shown = glows.map((_, index) => place(index, canvas.width, canvas.height)).flat();
      drawBackdropFrame(context, "aurora", accent, canvas.width, canvas.height, seconds);
    }
    next();
  }, frames * 1000 / 15);
};
next();
"""

# Where one redraw's cost goes: each of these redraws at a fixed rate, well
# above the page's own (about once a second), so that the cost of one redraw
# stands out of the noise: (option - static palette) / RATE is the CPU time of
# one redraw, in hundredths of a second.
RATE = 5


def forced(setup, redraw):
    """`setup`, then `redraw` RATE times a second with the glows moved on."""
    return setup + f"""
setInterval(() => {{ seconds += 1; {redraw} }}, 1000 / {RATE});
"""


CANVAS_REDRAW = 'drawBackdropFrame(context, "aurora", accent, canvas.width, canvas.height, seconds);'

# Two glows as CSS radial gradients on window-sized layers, moved by transforms.
GRADIENT_LAYERS = """
const radius = 0.67 * Math.max(innerWidth, innerHeight);
const layers = glows.map((colour) => {
  const layer = document.createElement("div");
  layer.style.cssText = cover + `width:${2 * radius}px;height:${2 * radius}px;will-change:transform;` +
    `background:radial-gradient(closest-side, ${colour}38, ${colour}00)`;
  document.body.prepend(layer);
  return layer;
});
"""
MOVE_LAYERS = """layers.forEach((layer, index) => {
  const [x, y] = place(index, innerWidth, innerHeight);
  layer.style.transform = `translate(${x - radius}px, ${y - radius}px)`;
});"""

# A one-pixel element recoloured: what any change of the picture costs, with
# nothing of the backdrop redrawn.
PIXEL = """
const pixel = document.createElement("div");
pixel.style.cssText = "position:fixed;left:0;top:0;width:1px;height:1px;z-index:10;pointer-events:none;";
document.body.append(pixel);
"""
PIXEL_REDRAW = 'pixel.style.background = seconds % 2 ? "#010101" : "#020202";'

# The canvas's columns and rows that are not hidden under the rail (64 px)
# and the solid deck, with one more of each for the smoothing at the edge.
SEEN_PART = """
const part = { x: Math.floor(64 / (innerWidth / canvas.width)) - 1, y: 0 };
part.width = canvas.width - part.x;
part.height = Math.ceil((innerHeight - document.querySelector('#player-dock > .deck').offsetHeight) / (innerHeight / canvas.height)) + 1;
const glowsAt = (area) => {
  context.clearRect(area.x, area.y, area.width, area.height);
  const radius = 0.67 * Math.max(canvas.width, canvas.height);
  glows.forEach((colour, index) => {
    const [x, y] = place(index, canvas.width, canvas.height);
    const gradient = context.createRadialGradient(x, y, 0, x, y, radius);
    gradient.addColorStop(0, colour + "38");
    gradient.addColorStop(1, colour + "00");
    context.fillStyle = gradient;
    context.fillRect(area.x, area.y, area.width, area.height);
  });
};
"""
SEEN_REDRAW = "glowsAt(part);"
SEEN_CLIPPED_REDRAW = """context.save(); context.beginPath(); context.rect(part.x, part.y, part.width, part.height); context.clip();
glowsAt({ x: 0, y: 0, width: canvas.width, height: canvas.height }); context.restore();"""
FROSTED = "frosted"
STILL_CANVAS = small_canvas(8) + CANVAS_REDRAW + "\n"

OPTIONS = {
    "static palette (no backdrop)": ("carbon", False, ""),
    "as built: window-sized canvas": ("aurora", False, ""),
    "native backdrop under a transparent page (cairo, 1/8 per side, scaled up)": ("aurora", False, "", NATIVE),
    "static palette, native backdrop available": ("carbon", False, "", NATIVE),
    "as built, web engine without compositing (software painting only)": (
        "aurora", False, "", {"WEBKIT_DISABLE_COMPOSITING_MODE": "1"}),
    "static palette, web engine without compositing": ("carbon", False, "", {"WEBKIT_DISABLE_COMPOSITING_MODE": "1"}),
    # The engine's memory pressure monitor: a thread of the app that reads the
    # system's memory figures every 1 to 5 s, whatever the page does.
    "as built, memory pressure monitor off": ("aurora", False, "", {"WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR": "1"}),
    "static palette, memory pressure monitor off": ("carbon", False, "", {"WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR": "1"}),
    "drawing only, canvas not shown": ("aurora", False, """
document.getElementById("theme-backdrop").style.display = "none";
"""),
    "canvas at 1/4 per side, scaled up": ("aurora", True, small_canvas(4) + """setInterval(() => { seconds += 1 / 15; drawBackdropFrame(context, "aurora", accent, canvas.width, canvas.height, seconds); }, 1000 / 15);
"""),
    "canvas at 1/16 per side, scaled up": ("aurora", True, small_canvas(16) + """setInterval(() => { seconds += 1 / 15; drawBackdropFrame(context, "aurora", accent, canvas.width, canvas.height, seconds); }, 1000 / 15);
"""),
    "canvas at 1/4 per side, scaled up, own compositing layer": ("aurora", True, small_canvas(4, "width:100vw;height:100vh;will-change:transform") + """setInterval(() => { seconds += 1 / 15; drawBackdropFrame(context, "aurora", accent, canvas.width, canvas.height, seconds); }, 1000 / 15);
"""),
    "pre-rendered glows moved by transforms": ("aurora", True, GRADIENT_LAYERS + """setInterval(() => {
  seconds += 1 / 15;
""" + MOVE_LAYERS + """
}, 1000 / 15);
"""),
    "1/8 canvas, redrawn when a glow moved one colour level": ("aurora", True, STEPPED % "1"),
    "1/8 canvas, redrawn when a glow moved half a colour level": ("aurora", True, STEPPED % "0.5"),
    "1/8 canvas, redrawn when a glow moved two colour levels": ("aurora", True, STEPPED % "2"),
    "1/8 canvas, sleeping until a glow has moved one colour level": ("aurora", True, LOOK_AHEAD % "1"),
    "1/8 canvas, sleeping until a glow has moved two colour levels": ("aurora", True, LOOK_AHEAD % "2"),
    f"{RATE}/s: 1/8 canvas (the page's way)": ("aurora", True, forced(small_canvas(8), CANVAS_REDRAW)),
    f"{RATE}/s: 1/8 canvas, only beside the rail and above the solid deck": ("aurora", True, forced(small_canvas(
        8, "left:64px;width:calc(100vw - 64px);height:\" + (innerHeight - document.querySelector('.deck').offsetHeight) + \"px"),
        CANVAS_REDRAW)),
    f"{RATE}/s: 1/8 canvas over the window, only the part beside the rail and above the solid deck drawn": (
        "aurora", True, forced(small_canvas(8) + SEEN_PART, SEEN_REDRAW)),
    f"{RATE}/s: 1/8 canvas over the window, clipped to the part beside the rail and above the solid deck": (
        "aurora", True, forced(small_canvas(8) + SEEN_PART, SEEN_CLIPPED_REDRAW)),
    f"{RATE}/s: 1/8 canvas, frosted glass deck": (
        "aurora", True, forced(small_canvas(8), CANVAS_REDRAW), None, FROSTED),
    f"{RATE}/s: 1/8 canvas, smoothing off (pixelated)": (
        "aurora", True, forced(small_canvas(8, "width:100vw;height:100vh;image-rendering:pixelated"), CANVAS_REDRAW)),
    f"{RATE}/s: 1/16 canvas": ("aurora", True, forced(small_canvas(16), CANVAS_REDRAW)),
    f"{RATE}/s: 1/2 canvas": ("aurora", True, forced(small_canvas(2), CANVAS_REDRAW)),
    f"{RATE}/s: 1/8 canvas, own compositing layer": (
        "aurora", True, forced(small_canvas(8, "width:100vw;height:100vh;will-change:transform"), CANVAS_REDRAW)),
    f"{RATE}/s: 1/8 canvas drawn, not shown": (
        "aurora", True, forced(small_canvas(8, "display:none"), CANVAS_REDRAW)),
    f"{RATE}/s: static backdrop, one pixel recoloured": (
        "aurora", True, forced(STILL_CANVAS + PIXEL, PIXEL_REDRAW)),
    f"{RATE}/s: static backdrop, one pixel recoloured, frosted glass deck": (
        "aurora", True, forced(STILL_CANVAS + PIXEL, PIXEL_REDRAW), None, FROSTED),
    f"{RATE}/s: CSS gradient layers moved by transforms": ("aurora", True, forced(GRADIENT_LAYERS, MOVE_LAYERS)),
    f"{RATE}/s: CSS gradient layers moved by transforms, frosted glass deck": (
        "aurora", True, forced(GRADIENT_LAYERS, MOVE_LAYERS), None, FROSTED),
    f"{RATE}/s: 1/8 canvas, web engine without compositing": (
        "aurora", True, forced(small_canvas(8), CANVAS_REDRAW), {"WEBKIT_DISABLE_COMPOSITING_MODE": "1"}),
    f"{RATE}/s: 1/8 canvas, Skia painting on the CPU": (
        "aurora", True, forced(small_canvas(8), CANVAS_REDRAW), {"WEBKIT_SKIA_ENABLE_CPU_RENDERING": "1"}),
    f"{RATE}/s: 1/8 canvas, DMA-BUF renderer on shared memory (paints no page under Xvfb)": (
        "aurora", True, forced(small_canvas(8), CANVAS_REDRAW),
        {"WEBKIT_DISABLE_DMABUF_RENDERER": "0", "WEBKIT_DMABUF_RENDERER_FORCE_SHM": "1"}),
    f"{RATE}/s: 1/8 canvas, compositing forced": (
        "aurora", True, forced(small_canvas(8), CANVAS_REDRAW), {"WEBKIT_FORCE_COMPOSITING_MODE": "1"}),
    "the same glows, frame only where they changed (1/4 canvas, 2 s of motion per redraw)": ("aurora", True, """
// The glows move about 2 pixels a second on screen: a quarter-size canvas
// only differs from the last frame every few frames.
""" + small_canvas(4) + """let last = null;
setInterval(() => {
  seconds += 1 / 15;
  const centres = glows.map((_, index) => place(index, canvas.width, canvas.height).map(Math.round).join()).join();
  if (centres === last) return;
  last = centres;
  drawBackdropFrame(context, "aurora", accent, canvas.width, canvas.height, seconds);
}, 1000 / 15);
"""),
}


def measure(binary, name, seconds):
    palette, own, body, env, surface = (OPTIONS[name] + (None, None))[:5]
    home = Home()
    stay = SETTLE_SECONDS + seconds + 4
    script_text = PRELUDE % json.dumps({"palette": palette, "own": own, "surface": surface}) + body + \
        f"\nawait new Promise((resolve) => setTimeout(resolve, {stay * 1000}));\nreturn true;\n"
    with tempfile.NamedTemporaryFile("w", suffix=".js", delete=False) as file:
        file.write(script_text)
        script = file.name
    app = subprocess.Popen([binary, "--run-script", script], env=home.env(env), stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, text=True)
    try:
        if not find_windows("Orvina", pid=app.pid):
            raise RuntimeError("no window")
        time.sleep(SETTLE_SECONDS)
        before = tree_ticks_by_name(app.pid)
        time.sleep(seconds)
        after = tree_ticks_by_name(app.pid)
        used = {name: ticks - before.get(name, 0) for name, ticks in after.items()}
        _, errors = app.communicate(timeout=stay + 60)
        if app.returncode != 0:
            raise RuntimeError(f"{name}: {errors}")
        share = {name: 100.0 * ticks / TICKS_PER_SECOND / seconds for name, ticks in used.items()}
        # /proc keeps the first 15 characters of a process's name.
        return sum(share.values()), share.get("WebKitWebProces", 0.0), share.get(os.path.basename(binary)[:15], 0.0)
    finally:
        if app.poll() is None:
            app.kill()
        os.unlink(script)
        home.remove()


def main():
    binary = os.path.abspath(sys.argv[1])
    seconds = int(sys.argv[2]) if len(sys.argv) > 2 else 15
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    only = sys.argv[4].split("|") if len(sys.argv) > 4 else list(OPTIONS)
    manager = WindowManager()
    results = {name: [] for name in only}
    loads = []
    try:
        for _ in range(rounds):
            for name in only:
                loads.append(os.getloadavg()[0])
                results[name].append(measure(binary, name, seconds))
    finally:
        manager.stop()
    print(f"Live backdrop options, aurora, {seconds} s x {rounds} rounds interleaved, "
          f"load {min(loads):.1f}-{max(loads):.1f}; % of one core, whole process tree (web process; app alone)")
    for name, values in results.items():
        totals = [total for total, _, _ in values]
        web = [web for _, web, _ in values]
        app = [app for _, _, app in values]
        print(f"  {name:84} median {statistics.median(totals):6.1f} ({statistics.median(web):5.1f}; "
              f"{statistics.median(app):4.1f})  ({', '.join(f'{v:.1f}' for v in totals)})")


if __name__ == "__main__":
    main()
