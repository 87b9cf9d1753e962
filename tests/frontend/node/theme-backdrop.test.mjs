// The backdrop script in a Node vm with a fake window: the geometry of its
// frames through a recording 2D context, and its four states (hidden, paused,
// still, animated) with the timer that only runs while it animates.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import vm from "node:vm";

const source = fs.readFileSync(new URL("../../../frontend/theme-backdrop.js", import.meta.url), "utf8");
const frameInterval = 1000 / 15;

// Records every call made on it; gradients record their stops.
function recordingContext() {
  const calls = [];
  return {
    calls,
    clearRect: (...args) => calls.push(["clearRect", ...args]),
    fillRect: (...args) => calls.push(["fillRect", ...args]),
    beginPath: () => calls.push(["beginPath"]),
    moveTo: (...args) => calls.push(["moveTo", ...args]),
    bezierCurveTo: (...args) => calls.push(["bezierCurveTo", ...args]),
    ellipse: (...args) => calls.push(["ellipse", ...args]),
    stroke: () => calls.push(["stroke"]),
    save: () => calls.push(["save"]),
    restore: () => calls.push(["restore"]),
    rect: (...args) => calls.push(["rect", ...args]),
    clip: () => calls.push(["clip"]),
    createRadialGradient(...args) {
      const gradient = { args, stops: [] , addColorStop: (offset, colour) => gradient.stops.push([offset, colour]) };
      calls.push(["createRadialGradient", gradient]);
      return gradient;
    },
    set fillStyle(value) { calls.push(["fillStyle", value]); },
    set strokeStyle(value) { calls.push(["strokeStyle", value]); },
    set lineWidth(value) { calls.push(["lineWidth", value]); },
  };
}

function eventTarget() {
  const handlers = {};
  return {
    addEventListener: (type, handler) => (handlers[type] ||= []).push(handler),
    fire: (type) => (handlers[type] || []).forEach((handler) => handler({ type })),
  };
}

// A page with a canvas, two media queries, a fake clock and fake timers.
function loadBackdrop({ withContext = true } = {}) {
  const context = recordingContext();
  const canvas = {
    hidden: true,
    dataset: {},
    width: 300,
    height: 150,
    getContext: (kind) => (withContext && kind === "2d" ? context : null),
  };
  const queries = {};
  const hostHandlers = {};
  const window = Object.assign(eventTarget(), {
    innerWidth: 800,
    innerHeight: 600,
    // The shell's event channel, as the bridge script installs it.
    orvina: { on: (name, handler) => (hostHandlers[name] ||= []).push(handler) },
    matchMedia(query) {
      queries[query] ||= Object.assign(eventTarget(), { matches: false });
      return queries[query];
    },
  });
  let focused = true;
  const document = Object.assign(eventTarget(), {
    documentElement: { dataset: {} },
    hidden: false,
    hasFocus: () => focused,
    getElementById: (id) => (id === "theme-backdrop" ? canvas : null),
  });
  const clock = { now: 0 };
  const timers = new Map();
  let nextTimer = 1;
  const sandbox = {
    window,
    document,
    performance: { now: () => clock.now },
    setTimeout(callback, delay) {
      timers.set(nextTimer, { callback, delay, due: clock.now + delay });
      return nextTimer++;
    },
    clearTimeout: (id) => timers.delete(id),
  };
  vm.createContext(sandbox);
  vm.runInContext(source, sandbox);
  const page = {
    sandbox, window, document, canvas, context, clock, timers,
    update: (...args) => sandbox.updateThemeBackdrop(...args),
    query: (name) => queries[`(prefers-${name}: reduce)`],
    // A native event, as the shell dispatches it.
    hostEvent: (name, payload) => (hostHandlers[name] || []).forEach((handler) => handler(payload)),
    setFocus(value) {
      focused = value;
      window.fire(value ? "focus" : "blur");
    },
    // Moves the clock, running each timer that falls due on the way at its
    // own time (to within rounding of the frame times).
    advance(milliseconds) {
      const end = clock.now + milliseconds;
      for (;;) {
        const [id, timer] = [...timers].reduce((first, entry) => (!first || entry[1].due < first[1].due ? entry : first), null) ?? [];
        if (!timer || timer.due > end + 1e-6) break;
        timers.delete(id);
        clock.now = Math.max(clock.now, timer.due);
        timer.callback();
      }
      clock.now = Math.max(clock.now, end);
    },
    // The phase of the last frame drawn, read back from the aurora glow.
    lastGlowCentre() {
      const gradients = context.calls.filter(([name]) => name === "createRadialGradient");
      const [x, y] = gradients.at(-2)[1].args;
      return { x: x / canvas.width, y: y / canvas.height };
    },
  };
  return page;
}

const near = (actual, expected, message) => assert.ok(Math.abs(actual - expected) < 1e-9, `${message}: ${actual} ≠ ${expected}`);

test("aurora's still frame has its two glows where the phase puts them", () => {
  const { sandbox } = loadBackdrop();
  const context = recordingContext();
  sandbox.drawBackdropFrame(context, "aurora", "#80e7b7", 1000, 500, 0);
  const gradients = context.calls.filter(([name]) => name === "createRadialGradient").map(([, gradient]) => gradient);
  assert.equal(gradients.length, 2);
  const [accentGlow, cyanGlow] = gradients;
  near(accentGlow.args[0], 500, "accent x");
  near(accentGlow.args[1], 0.56 * 500, "accent y");
  near(cyanGlow.args[0], 1000 * (0.5 + 0.38 * Math.sin(2.2)), "cyan x");
  near(cyanGlow.args[1], 500 * (0.32 + 0.24 * Math.cos(2)), "cyan y");
  assert.ok(Math.abs(cyanGlow.args[0] / 1000 - 0.807) < 0.001);
  assert.ok(Math.abs(cyanGlow.args[1] / 500 - 0.220) < 0.001);
  for (const gradient of gradients) {
    assert.equal(gradient.args[2], 0, "starts at radius 0");
    assert.equal(gradient.args[5], 0.67 * 1000, "fades out at 0.67 of the longer side");
  }
  assert.deepEqual(accentGlow.stops, [[0, "#80e7b738"], [1, "#80e7b700"]]);
  assert.deepEqual(cyanGlow.stops, [[0, "#00ffff38"], [1, "#00ffff00"]]);
  // Cleared first, then each glow fills the whole canvas, the cyan one last.
  assert.deepEqual(context.calls[0], ["clearRect", 0, 0, 1000, 500]);
  assert.deepEqual(context.calls.filter(([name]) => name === "fillRect").length, 2);
});

test("a frame drawn over part of the canvas touches only that part, with the whole canvas's pattern", () => {
  const { sandbox } = loadBackdrop();
  const area = { x: 7, y: 0, width: 93, height: 40 };
  const whole = recordingContext();
  sandbox.drawBackdropFrame(whole, "aurora", "#80e7b7", 100, 50, 12);
  const part = recordingContext();
  sandbox.drawBackdropFrame(part, "aurora", "#80e7b7", 100, 50, 12, area);
  const gradients = (context) => context.calls.filter(([name]) => name === "createRadialGradient").map(([, gradient]) => gradient.args);
  assert.deepEqual(gradients(part), gradients(whole), "the glows stay where the whole frame has them");
  assert.deepEqual(part.calls.filter(([name]) => name === "clearRect" || name === "fillRect"),
    [["clearRect", 7, 0, 93, 40], ["fillRect", 7, 0, 93, 40], ["fillRect", 7, 0, 93, 40]]);

  // Lines are clipped to the part, and the clip is undone afterwards.
  const lines = recordingContext();
  sandbox.drawBackdropFrame(lines, "orbit", "#dac3f0", 100, 50, 12, area);
  const names = lines.calls.map(([name]) => name);
  assert.deepEqual(lines.calls.find(([name]) => name === "rect"), ["rect", 7, 0, 93, 40]);
  assert.ok(names.indexOf("clip") < names.indexOf("ellipse") && names.lastIndexOf("stroke") < names.indexOf("restore"));
});

test("afterglow's second glow is rose and the phase cycles every 80 seconds", () => {
  const { sandbox } = loadBackdrop();
  const centres = [0, 20, 80].map((seconds) => {
    const context = recordingContext();
    sandbox.drawBackdropFrame(context, "afterglow", "#ffae88", 400, 400, seconds);
    const gradients = context.calls.filter(([name]) => name === "createRadialGradient").map(([, gradient]) => gradient);
    assert.deepEqual(gradients[1].stops[0], [0, "#ff2d5538"]);
    return gradients[0].args.slice(0, 2);
  });
  // At 20 s the phase is a quarter turn: sin = 1, cos = 0.
  near(centres[1][0], 400 * (0.5 + 0.38), "x at 20 s");
  near(centres[1][1], 400 * 0.32, "y at 20 s");
  assert.deepEqual(centres[2], centres[0]);
});

test("orbit draws ten concentric rings that run off the top left", () => {
  const { sandbox } = loadBackdrop();
  const [width, height] = [1000, 600];
  for (const [seconds, bob] of [[0, 0], [20, 8]]) {
    const context = recordingContext();
    sandbox.drawBackdropFrame(context, "orbit", "#dac3f0", width, height, seconds);
    const rings = context.calls.filter(([name]) => name === "ellipse");
    assert.equal(rings.length, 10);
    assert.equal(context.calls.filter(([name]) => name === "stroke").length, 10, "each ring stroked on its own");
    for (const [, x, y, , , rotation, start, end] of rings) {
      near(x, 0.25 * width, "centre x");
      near(y, 0.4 * height + bob, "centre y");
      assert.deepEqual([rotation, start, end], [0, 0, Math.PI * 2]);
    }
    const [, x, y, radiusX, radiusY] = rings[0];
    near(x - radiusX, -0.5 * width, "outer left edge");
    near(y - radiusY, -0.15 * height + bob, "outer top edge");
    near(radiusX, 0.75 * width, "outer rx");
    near(radiusY, 0.55 * height, "outer ry");
    near(rings[9][3], 0.3 * width, "inner rx");
    near(rings[9][4], 0.325 * height, "inner ry");
    assert.ok(context.calls.some((call) => call[0] === "strokeStyle" && call[1] === "#dac3f028"));
  }
});

test("wavelength draws ten curves with control points from the phase", () => {
  const { sandbox } = loadBackdrop();
  const [width, height] = [1000, 600];
  const context = recordingContext();
  sandbox.drawBackdropFrame(context, "wavelength", "#aeb8ff", width, height, 0);
  const starts = context.calls.filter(([name]) => name === "moveTo");
  const curves = context.calls.filter(([name]) => name === "bezierCurveTo");
  assert.equal(curves.length, 10);
  for (let line = 0; line < 10; line += 1) {
    const y = height * (0.2 + 0.035 * line);
    near(starts[line][1], 0, "start x");
    near(starts[line][2], y, "start y");
    const [, x1, y1, x2, y2, x3, y3] = curves[line];
    near(x1, 0.33 * width, "first control x");
    near(y1, y - 0.3 * height, "first control y at phase 0");
    near(x2, 0.7 * width, "second control x");
    near(y2, y + 0.34 * height, "second control y at phase 0");
    near(x3, width, "end x");
    near(y3, y + 0.12 * height, "end y");
  }
  assert.ok(context.calls.some((call) => call[0] === "strokeStyle" && call[1] === "#aeb8ff28"));
});

test("a live palette animates at 15 frames a second and stops when hidden", () => {
  const page = loadBackdrop();
  page.update("aurora", "#80e7b7", false);
  assert.equal(page.canvas.hidden, false);
  assert.deepEqual([page.canvas.width, page.canvas.height], [100, 75], "the soft glows drawn at an eighth per side");
  // One timer, set for a whole number of frames of the 15 fps clock.
  const delays = [...page.timers.values()].map((timer) => timer.delay / frameInterval);
  assert.equal(delays.length, 1);
  assert.ok(delays[0] >= 1 && Math.abs(delays[0] - Math.round(delays[0])) < 1e-9, `delay of ${delays[0]} frames`);

  page.update("carbon", "#ff776d", false);
  assert.equal(page.canvas.hidden, true);
  assert.equal(page.timers.size, 0);
  page.update("legacy-carbon", "#dddeda", false);
  assert.equal(page.canvas.hidden, true);
  assert.equal(page.timers.size, 0);
});

test("animation time accumulates only while the pattern moves", () => {
  const page = loadBackdrop();
  page.update("aurora", "#80e7b7", false);
  page.advance(2000);
  // Where the accent glow is after two seconds of motion.
  const [x, y] = page.sandbox.backdropFramePlaces("aurora", 100, 75, 2);
  const running = { x: x / 100, y: y / 75 };

  // Losing the focus shows the still frame (time 0) and stops the timer.
  page.setFocus(false);
  assert.equal(page.timers.size, 0);
  near(page.lastGlowCentre().x, 0.5, "still frame");
  page.advance(30000);

  // Back in focus it continues from two seconds, not from the wall clock.
  page.setFocus(true);
  near(page.lastGlowCentre().x, running.x, "resumed x");
  near(page.lastGlowCentre().y, running.y, "resumed y");
  assert.equal(page.timers.size, 1);

  // A non-live palette in between keeps the accumulated time too.
  page.update("carbon", "#ff776d", false);
  page.advance(10000);
  page.update("aurora", "#80e7b7", false);
  near(page.lastGlowCentre().x, running.x, "after another palette x");
  near(page.lastGlowCentre().y, running.y, "after another palette y");
});

test("the canvas is redrawn only once the pattern has moved by a visible step", () => {
  for (const palette of ["aurora", "afterglow", "orbit", "wavelength"]) {
    const page = loadBackdrop();
    page.update(palette, "#80e7b7", false);
    const { width, height } = page.canvas;
    const places = (seconds) => page.sandbox.backdropFramePlaces(palette, width, height, seconds);
    const step = page.sandbox.backdropVisibleStep(palette, width, height);
    const moved = (a, b) => a.some((value, index) => Math.abs(value - b[index]) >= step);
    let drawn = places(0);
    let redraws = 0;
    let ticks = 0;
    // One frame at a time through a whole 80-second cycle.
    for (let frame = 1; frame <= 80 * 15; frame += 1) {
      page.context.calls.length = 0;
      page.advance(frameInterval);
      if (page.timers.size === 0) break;
      ticks += 1;
      const now = places(page.clock.now / 1000);
      const redrawn = page.context.calls.some(([name]) => name === "clearRect");
      assert.equal(redrawn, moved(now, drawn), `${palette} at frame ${frame}`);
      if (redrawn) {
        drawn = now;
        redraws += 1;
      }
    }
    assert.ok(ticks > 1000, `${palette}: the clock keeps running (${ticks} frames)`);
    assert.ok(redraws > 10 && redraws < ticks / 2, `${palette}: ${redraws} redraws in ${ticks} frames`);
    // The page wakes for the frames it draws, and at most every 3 s besides.
    const wakeups = Math.max(...page.timers.keys()) - 1;
    assert.ok(wakeups <= redraws + 80 / 3 + 1, `${palette}: ${wakeups} wake-ups for ${redraws} redraws`);
  }
});

test("each condition gives its state", () => {
  const cases = [
    { name: "reduce flag", set: (page) => page.update("orbit", "#dac3f0", true), hidden: false, timer: false, drawn: true },
    { name: "system reduced motion", set: (page) => { page.query("reduced-motion").matches = true; page.query("reduced-motion").fire("change"); }, hidden: false, timer: false, drawn: true },
    { name: "system reduced transparency", set: (page) => { page.query("reduced-transparency").matches = true; page.query("reduced-transparency").fire("change"); }, hidden: true, timer: false, drawn: false },
    { name: "document hidden", set: (page) => { page.document.hidden = true; page.document.fire("visibilitychange"); }, hidden: false, timer: false, drawn: false },
    { name: "window without focus", set: (page) => page.setFocus(false), hidden: false, timer: false, drawn: true },
    { name: "window unseen (minimised, hidden, elsewhere, covered)", set: (page) => page.hostEvent("orvina:window", { visible: false }), hidden: false, timer: false, drawn: false },
    { name: "window reported seen again", set: (page) => page.hostEvent("orvina:window", { visible: true }), hidden: false, timer: true, drawn: false },
  ];
  for (const entry of cases) {
    const page = loadBackdrop();
    page.update("orbit", "#dac3f0", false);
    page.context.calls.length = 0;
    entry.set(page);
    assert.equal(page.canvas.hidden, entry.hidden, entry.name);
    assert.equal(page.timers.size, entry.timer ? 1 : 0, entry.name);
    assert.equal(page.context.calls.some(([name]) => name === "clearRect"), entry.drawn, entry.name);
  }
});

test("an unseen window stops the timer and keeps its frame; seen again it goes on from where it was", () => {
  const page = loadBackdrop();
  page.update("aurora", "#80e7b7", false);
  page.advance(3000);
  const [x, y] = page.sandbox.backdropFramePlaces("aurora", 100, 75, 3);
  const running = { x: x / 100, y: y / 75 };
  page.hostEvent("orvina:window", { visible: false });
  assert.equal(page.timers.size, 0);
  assert.equal(page.canvas.dataset.state, "paused");
  page.context.calls.length = 0;
  // Nothing changes the frame while unseen, not even a new size or the focus.
  page.window.innerWidth = 640;
  page.window.fire("resize");
  page.setFocus(false);
  page.setFocus(true);
  page.advance(60000);
  assert.equal(page.context.calls.length, 0);
  assert.equal(page.timers.size, 0);

  page.hostEvent("orvina:window", { visible: true });
  assert.equal(page.timers.size, 1);
  assert.equal(page.canvas.dataset.state, "animated");
  near(page.lastGlowCentre().x, running.x, "no time passed while unseen: x");
  near(page.lastGlowCentre().y, running.y, "no time passed while unseen: y");
});

test("a still frame is drawn with the phase of time 0", () => {
  const page = loadBackdrop();
  page.update("orbit", "#dac3f0", false);
  page.advance(20000);
  page.context.calls.length = 0;
  page.update("orbit", "#dac3f0", true);
  const ring = page.context.calls.find(([name]) => name === "ellipse");
  near(ring[2], 0.4 * 600, "no bob in the still frame");
});

test("the canvas is an eighth of the window per side for the glows and full size for the lines", () => {
  const cases = [
    { palette: "aurora", size: [801, 600], canvas: [101, 75] },
    { palette: "afterglow", size: [1280, 760], canvas: [160, 95] },
    { palette: "wavelength", size: [801, 600], canvas: [801, 600] },
    { palette: "orbit", size: [1280, 760], canvas: [1280, 760] },
    { palette: "aurora", size: [3, 2], canvas: [1, 1] },
  ];
  for (const entry of cases) {
    const page = loadBackdrop();
    [page.window.innerWidth, page.window.innerHeight] = entry.size;
    page.update(entry.palette, "#80e7b7", false);
    assert.deepEqual([page.canvas.width, page.canvas.height], entry.canvas, `${entry.palette} at ${entry.size}`);
    assert.deepEqual(page.context.calls[0], ["clearRect", 0, 0, ...entry.canvas], "drawn over the whole canvas");
  }
});

test("unchanged arguments do nothing; a new accent or size redraws at once", () => {
  const page = loadBackdrop();
  page.update("wavelength", "#aeb8ff", false);
  const timer = [...page.timers.keys()][0];
  page.context.calls.length = 0;
  page.update("wavelength", "#aeb8ff", false);
  assert.equal(page.context.calls.length, 0);
  assert.deepEqual([...page.timers.keys()], [timer], "the running timer is kept");

  page.update("wavelength", "#123456", false);
  assert.ok(page.context.calls.some((call) => call[0] === "strokeStyle" && call[1] === "#12345628"));

  page.window.innerWidth = 500;
  page.window.innerHeight = 300;
  page.context.calls.length = 0;
  page.window.fire("resize");
  assert.deepEqual([page.canvas.width, page.canvas.height], [500, 300]);
  assert.deepEqual(page.context.calls[0], ["clearRect", 0, 0, 500, 300]);
  assert.equal(page.timers.size, 1);
});

test("without a 2D context the canvas stays hidden and nothing runs", () => {
  const page = loadBackdrop({ withContext: false });
  page.update("aurora", "#80e7b7", false);
  assert.equal(page.canvas.hidden, true);
  assert.equal(page.timers.size, 0);
});

test("the script loads where there is no page at all", () => {
  const sandbox = {};
  vm.createContext(sandbox);
  vm.runInContext(source, sandbox);
  assert.equal(typeof sandbox.updateThemeBackdrop, "function");
  sandbox.updateThemeBackdrop("aurora", "#80e7b7", false);
});
