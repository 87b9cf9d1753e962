// The animated backdrop behind the page for the "Live" palettes. A classic
// script loaded before the page's module: it defines the global
// updateThemeBackdrop(palette, accent, reduce), which the appearance settings
// call, and keeps its own state private.
"use strict";
(function () {
  const livePalettes = ["aurora", "wavelength", "afterglow", "orbit"];
  const secondGlowColours = { aurora: "#00ffff", afterglow: "#ff2d55" };
  // A fixed 15 frames per second: the pattern moves slowly, so a display-rate
  // loop would only spend CPU.
  const frameInterval = 1000 / 15;
  // How far ahead the next visible frame is looked for (3 s).
  const lookAheadFrames = 45;
  const cycleSeconds = 80;
  // The glows are soft all over, so they are drawn on a canvas an eighth of
  // the window's size per side and scaled up on screen, which looks the same
  // and costs a sixty-fourth of the drawing and of the pixels handed on each
  // frame. The thin lines of the other live palettes need every pixel.
  const glowScale = 8;
  // A glow's alpha at its centre (0x38 of 0xff), fading to none at its radius.
  const glowAlpha = 0x38;
  // How many levels of alpha a glow may change a pixel by before it is
  // redrawn. With two, a shown pixel of these soft, dark gradients changes by
  // at most about four colour levels from one drawn frame to the next, where
  // the gradients' dithering alone changes two from frame to frame.
  const glowLevelsPerStep = 2;
  // Canvas pixels drawn beyond the seen part of the window, under the chrome.
  const seenMargin = 2;

  function phaseAt(seconds) {
    return ((seconds % cycleSeconds) * Math.PI) / (cycleSeconds / 2);
  }

  function isGlowPalette(palette) {
    return Object.prototype.hasOwnProperty.call(secondGlowColours, palette);
  }

  // Where the moving parts of a frame are at animation time `seconds`, in
  // canvas pixels: each glow's centre, or the offsets that bend the lines.
  function framePlaces(palette, width, height, seconds) {
    const phase = phaseAt(seconds);
    if (isGlowPalette(palette)) {
      return [0, 1].flatMap((index) => [
        width * (0.5 + 0.38 * Math.sin(phase + 2.2 * index)),
        height * (0.32 + 0.24 * Math.cos(phase + 2 * index)),
      ]);
    }
    if (palette === "orbit") return [8 * Math.sin(phase)];
    return [height * (0.3 + 0.1 * Math.sin(phase)), height * (0.26 + 0.08 * Math.cos(phase))];
  }

  // How far a moving part goes before it is redrawn. A glow's alpha falls by
  // 0x38 levels over its radius, so moving it by a 0x38th of the radius
  // changes no pixel's alpha by more than one level; it is redrawn after
  // `glowLevelsPerStep` such levels. A curve's control point moved by one
  // pixel moves the curve by under half a pixel. The pattern moves so slowly
  // that most frames at 15 fps changed nothing but rounding, and each one
  // cost the web engine a repaint of the whole window.
  function visibleStep(palette, width, height) {
    if (isGlowPalette(palette)) return (glowRadius(width, height) / glowAlpha) * glowLevelsPerStep;
    return 1;
  }

  function glowRadius(width, height) {
    return 0.67 * Math.max(width, height);
  }

  // Draws one frame of a live palette at animation time `seconds`. Pure
  // drawing on the given 2D context, so it can be checked without a page.
  // Only `area` ({x, y, width, height}, the whole canvas when not given) is
  // drawn; the rest of the canvas keeps what it had.
  function drawBackdropFrame(context, palette, accent, width, height, seconds, area) {
    const places = framePlaces(palette, width, height, seconds);
    const { x: areaX, y: areaY, width: areaWidth, height: areaHeight } = area || { x: 0, y: 0, width, height };
    context.clearRect(areaX, areaY, areaWidth, areaHeight);
    if (isGlowPalette(palette)) {
      const colours = [accent, secondGlowColours[palette]];
      const radius = glowRadius(width, height);
      const alpha = glowAlpha.toString(16);
      for (let index = 0; index < colours.length; index += 1) {
        const x = places[2 * index];
        const y = places[2 * index + 1];
        const gradient = context.createRadialGradient(x, y, 0, x, y, radius);
        gradient.addColorStop(0, colours[index] + alpha);
        gradient.addColorStop(1, colours[index] + "00");
        context.fillStyle = gradient;
        context.fillRect(areaX, areaY, areaWidth, areaHeight);
      }
      return;
    }
    const clipped = Boolean(area);
    if (clipped) {
      context.save();
      context.beginPath();
      context.rect(areaX, areaY, areaWidth, areaHeight);
      context.clip();
    }
    context.strokeStyle = accent + "28";
    context.lineWidth = 1;
    for (let line = 0; line < 10; line += 1) {
      const share = line / 10;
      context.beginPath();
      if (palette === "orbit") {
        const radiusX = (width * (1.5 - share)) / 2;
        const radiusY = (height * (1.1 - share / 2)) / 2;
        const left = width * (-0.5 + share / 2);
        const top = height * (-0.15 + share / 4) + places[0];
        context.ellipse(left + radiusX, top + radiusY, radiusX, radiusY, 0, 0, Math.PI * 2);
      } else {
        const y = height * (0.2 + 0.35 * share);
        context.moveTo(0, y);
        context.bezierCurveTo(0.33 * width, y - places[0], 0.7 * width, y + places[1], width, y + 0.12 * height);
      }
      context.stroke();
    }
    if (clipped) context.restore();
  }

  const backdrop = {
    palette: undefined,
    accent: undefined,
    reduce: undefined,
    timer: null,
    seconds: 0,
    lastTime: 0,
    // The moving parts' places in the frame on the canvas.
    drawnPlaces: null,
    // The part of the canvas that is drawn ({x, y, width, height}): what
    // the page's opaque chrome does not hide.
    seen: null,
    // The part of the window the backdrop shows in, as a text, to notice a change.
    shownArea: "",
  };
  let canvas = null;
  let context = null;
  let reducedMotion = null;
  let reducedTransparency = null;
  // What the window says about being seen: false while it is minimised,
  // hidden, on another workspace or fully covered. The page's own
  // visibility and focus miss most of these.
  let windowVisible = true;

  function hasPage() {
    return typeof window !== "undefined" && typeof document !== "undefined";
  }

  // The context is taken once, the first time the canvas is there.
  function drawingContext() {
    if (canvas) return context;
    canvas = document.getElementById("theme-backdrop");
    if (!canvas) return null;
    try {
      context = canvas.getContext("2d");
    } catch {
      context = null;
    }
    return context;
  }

  // The time since the last frame still counts: the pattern was moving.
  function stopTimer() {
    if (backdrop.timer !== null) {
      clearTimeout(backdrop.timer);
      backdrop.timer = null;
      const now = performance.now();
      backdrop.seconds += (now - backdrop.lastTime) / 1000;
      backdrop.lastTime = now;
    }
  }

  // The web engine repaints only the part of the window under what was
  // drawn, so only the seen part of the canvas is drawn.
  function draw(seconds) {
    const whole = backdrop.seen.width === canvas.width && backdrop.seen.height === canvas.height;
    drawBackdropFrame(context, backdrop.palette, backdrop.accent, canvas.width, canvas.height, seconds,
      whole ? undefined : backdrop.seen);
    backdrop.drawnPlaces = framePlaces(backdrop.palette, canvas.width, canvas.height, seconds);
  }

  function movedVisibly(seconds) {
    const places = framePlaces(backdrop.palette, canvas.width, canvas.height, seconds);
    const step = visibleStep(backdrop.palette, canvas.width, canvas.height);
    const drawn = backdrop.drawnPlaces;
    return !drawn || places.some((place, index) => Math.abs(place - drawn[index]) >= step);
  }

  // The animation runs on a 15 fps clock, but the page only wakes for the
  // frames that change the picture: it looks ahead frame by frame for the
  // first one where the pattern has moved a visible step and sleeps until
  // then (a few seconds at most, so a slow stretch is looked at again).
  function scheduleNextFrame() {
    let frames = 1;
    while (frames < lookAheadFrames && !movedVisibly(backdrop.seconds + (frames * frameInterval) / 1000)) frames += 1;
    backdrop.timer = setTimeout(advanceBackdrop, frames * frameInterval);
  }

  // Time only advances here, so time spent hidden, paused or still does not
  // count when the animation resumes.
  function advanceBackdrop() {
    const now = performance.now();
    backdrop.seconds += (now - backdrop.lastTime) / 1000;
    backdrop.lastTime = now;
    if (movedVisibly(backdrop.seconds)) draw(backdrop.seconds);
    scheduleNextFrame();
  }

  // Whether a computed background colour hides what lies behind it: a colour
  // with no alpha, or an alpha of one.
  function isOpaqueColour(colour) {
    if (!/^(rgb|rgba|color)\(/.test(colour)) return false;
    const slashAlpha = /\/\s*([\d.]+)(%?)\s*\)$/.exec(colour);
    if (slashAlpha) return Number(slashAlpha[1]) >= (slashAlpha[2] ? 100 : 1);
    const commaAlpha = /^rgba\((?:[^,]+,){3}\s*([\d.]+)\s*\)$/.exec(colour);
    return commaAlpha ? Number(commaAlpha[1]) >= 1 : true;
  }

  // The box of an element whose own background hides the backdrop behind
  // it, or null when the backdrop shows through it (or it is not there).
  function opaqueBox(element) {
    if (!element || typeof getComputedStyle !== "function") return null;
    const style = getComputedStyle(element);
    if (style.display === "none" || style.visibility !== "visible" || Number(style.opacity) < 1) return null;
    if (!isOpaqueColour(style.backgroundColor)) return null;
    return element.getBoundingClientRect();
  }

  // The part of the window where the backdrop can be seen, in CSS pixels:
  // the page's opaque chrome along the window's left edge (the rail) and
  // bottom edge (a solid deck) hides it, and an opaque dialog over the
  // whole window (the player view) hides all of it. Repainting what is
  // hidden costs the web engine as much as repainting what is seen.
  function shownArea() {
    const area = { left: 0, right: window.innerWidth, bottom: window.innerHeight };
    if (typeof document.querySelector !== "function") return area;
    for (const dialog of document.querySelectorAll("dialog[open]")) {
      const box = opaqueBox(dialog);
      if (box && box.left <= 0 && box.top <= 0 && box.right >= area.right && box.bottom >= area.bottom) {
        return { left: 0, right: 0, bottom: 0 };
      }
    }
    const rail = opaqueBox(document.querySelector(".rail"));
    if (rail && rail.left <= 0 && rail.top <= 0 && rail.bottom >= area.bottom) area.left = Math.max(0, rail.right);
    const deck = opaqueBox(document.querySelector("#player-dock > .deck"));
    if (deck && deck.left <= area.left && deck.right >= area.right && deck.bottom >= area.bottom) {
      area.bottom = Math.max(0, deck.top);
    }
    return area;
  }

  // The canvas's pixels that cover `area` of the window, with two more
  // columns and rows under the chrome, which the smoothing of the scaled-up
  // canvas blends into what is seen; null when nothing is seen.
  function seenPart(area) {
    if (area.right <= area.left || area.bottom <= 0) return null;
    const columnWidth = window.innerWidth / canvas.width;
    const rowHeight = window.innerHeight / canvas.height;
    const x = Math.max(0, Math.floor(area.left / columnWidth) - seenMargin);
    const bottom = Math.min(canvas.height, Math.ceil(area.bottom / rowHeight) + seenMargin);
    return { x, y: 0, width: canvas.width - x, height: bottom };
  }

  // The state shows on the canvas (data-state), for tests and inspection.
  function mark(state) {
    if (canvas && canvas.dataset) canvas.dataset.state = state;
  }

  // Works out the state from scratch: hidden, paused, still or animated.
  function refresh() {
    if (!hasPage()) return;
    stopTimer();
    const live = livePalettes.includes(backdrop.palette);
    const drawing = drawingContext();
    const transparencyOff = Boolean(reducedTransparency && reducedTransparency.matches);
    const hidden = !live || transparencyOff || !drawing;
    if (canvas) canvas.hidden = hidden;
    if (hidden) {
      mark("hidden");
      return;
    }
    // Unseen, the last frame stays as it is and nothing is drawn.
    if (document.hidden || !windowVisible) {
      mark("paused");
      return;
    }

    // CSS pixels, not device pixels: the soft pattern does not need the
    // density, and a quarter of the pixels is a quarter of the work.
    const scale = isGlowPalette(backdrop.palette) ? glowScale : 1;
    canvas.width = Math.max(1, Math.ceil(window.innerWidth / scale));
    canvas.height = Math.max(1, Math.ceil(window.innerHeight / scale));
    const area = shownArea();
    backdrop.shownArea = JSON.stringify(area);
    backdrop.seen = seenPart(area);
    // The drawn part shows on the canvas too (data-seen), for tests and inspection.
    if (canvas.dataset) canvas.dataset.seen = JSON.stringify(backdrop.seen);
    if (!backdrop.seen) {
      // Covered all over: like an unseen window, nothing moves meanwhile.
      mark("covered");
      return;
    }
    const animating = !backdrop.reduce
      && !(reducedMotion && reducedMotion.matches)
      && document.hasFocus();
    draw(animating ? backdrop.seconds : 0);
    mark(animating ? "animated" : "still");
    if (animating) {
      backdrop.lastTime = performance.now();
      scheduleNextFrame();
    }
  }

  function updateThemeBackdrop(palette, accent, reduce) {
    if (palette === backdrop.palette && accent === backdrop.accent && reduce === backdrop.reduce) return;
    backdrop.palette = palette;
    backdrop.accent = accent;
    backdrop.reduce = reduce;
    refresh();
  }

  function watch(query) {
    const list = typeof window.matchMedia === "function" ? window.matchMedia(query) : null;
    if (list && typeof list.addEventListener === "function") list.addEventListener("change", refresh);
    return list;
  }

  // What hides the backdrop changes with the chrome's size and surface and
  // with dialogs opening and closing; the canvas follows while the page
  // draws it.
  function checkShownArea() {
    const state = canvas && canvas.dataset ? canvas.dataset.state : "";
    if (state !== "animated" && state !== "still" && state !== "covered") return;
    if (JSON.stringify(shownArea()) !== backdrop.shownArea) refresh();
  }

  function watchShownArea() {
    if (typeof ResizeObserver === "function" && typeof document.querySelector === "function") {
      const observer = new ResizeObserver(checkShownArea);
      for (const selector of [".rail", "#player-dock > .deck"]) {
        const element = document.querySelector(selector);
        if (element) observer.observe(element);
      }
    }
    if (typeof MutationObserver === "function" && document.documentElement) {
      new MutationObserver(checkShownArea).observe(document.documentElement, {
        attributes: true, subtree: true, attributeFilter: ["open", "data-surface"],
      });
    }
    const contrast = typeof window.matchMedia === "function" ? window.matchMedia("(prefers-contrast: more)") : null;
    if (contrast && typeof contrast.addEventListener === "function") contrast.addEventListener("change", checkShownArea);
  }

  if (hasPage()) {
    reducedMotion = watch("(prefers-reduced-motion: reduce)");
    reducedTransparency = watch("(prefers-reduced-transparency: reduce)");
    watchShownArea();
    window.addEventListener("resize", refresh);
    window.addEventListener("focus", refresh);
    window.addEventListener("blur", refresh);
    document.addEventListener("visibilitychange", refresh);
    const host = window.orvina;
    if (host && typeof host.on === "function") {
      host.on("orvina:window", (report) => {
        const visible = !(report && report.visible === false);
        if (visible === windowVisible) return;
        windowVisible = visible;
        refresh();
      });
    }
  }

  globalThis.updateThemeBackdrop = updateThemeBackdrop;
  globalThis.drawBackdropFrame = drawBackdropFrame;
  globalThis.backdropFramePlaces = framePlaces;
  globalThis.backdropVisibleStep = visibleStep;
})();
