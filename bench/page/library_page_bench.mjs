// The library page with large libraries in headless Chromium (Debian's
// chromium through playwright-core, not the app's WebKitGTK), through a fake
// bridge. For each library size it measures:
// - start: navigation to the library list drawn (the count shown and the
//   first rows in the list, at the next animation frame), the library's JSON
//   fetched and parsed on the way; split into the page's start until it asks
//   for the library, the answer's fetch and parse, and the answer to the list;
// - open: a click on "Library" and the layout that follows;
// - filter: each keystroke of a few typed phrases (the input handler and the
//   layout of its result), median and p90; and how long each keystroke's
//   task waited after the frame before it for the work the page had queued
//   or was running (a key pressed then would wait as long);
// - scroll to end: from the top, jumping to the bottom of the scroll area
//   until the last song's row is drawn and in view (capped);
// - scroll step: one window height of scrolling and the redraw that follows,
//   median and p90 over a run down the list;
// - delta: a library change of 20 added songs sent as "orvina:library",
//   until the count shows it (pages without deltas report n/a);
// - memory: the JS heap after a collection, the document's nodes and the
//   rows in the list, after the scrolling.
// Run from the top folder, once ./test.sh has installed playwright-core:
//   node bench/page/library_page_bench.mjs [sizes] [runs] [frontend folder] [--bundled] [--profile] [--sorted=COLUMN]
// sizes defaults to 20000,100000 and runs to 3; the folder (default: this
// tree's frontend/) lets the same script measure another copy of the page,
// e.g. one exported from main with `git archive main frontend | tar -x -C DIR`.
// --profile also takes a CPU profile of the typing and shows, for the
// slowest keystrokes, the time spent folding, numbering tokens, matching,
// drawing and collecting garbage (profiling slows the page a little).
// --sorted=COLUMN (title, artist, year…) clicks that column's header after
// opening the library view, so that the keystrokes show their songs sorted.
// --bundled measures the page as release builds serve it: the folder's
// modules bundled into one script by esbuild (cmake/bundle_page.cmake), where
// the sources make about fifty requests before the page can ask for anything.
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { launchBrowser, installFakeBridge } from "../../harness/page/browser.mjs";
import { startServer, frontendRoot } from "../../harness/page/page-server.mjs";

const bundled = process.argv.includes("--bundled");
const profile = process.argv.includes("--profile");
const sorted = process.argv.find((argument) => argument.startsWith("--sorted="))?.slice("--sorted=".length) ?? null;
const positional = process.argv.slice(2).filter((argument) => !argument.startsWith("--"));
const sizes = (positional[0] ?? "20000,100000").split(",").map(Number);
const runs = Number(positional[1] ?? 3);
const sources = path.resolve(positional[2] ?? frontendRoot);
const root = bundled ? bundle(sources) : sources;

// The page bundled as the release build does it, in a temporary folder.
function bundle(folder) {
  const out = fs.mkdtempSync(path.join(os.tmpdir(), "orvina-page-bundle-"));
  const script = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../cmake/bundle_page.cmake");
  // The files served beside the bundle, those of them that this copy has.
  const extras = ["home-catalogue.json", "library-request.js"].filter((name) => fs.existsSync(path.join(folder, name)));
  execFileSync("cmake", ["-DESBUILD=/usr/bin/esbuild", `-DROOT=${folder}`, `-DOUT=${out}`,
    `-DEXTRA=${extras.join(",")}`, "-P", script], { stdio: "inherit" });
  return out;
}
const scrollCap = 60000;
const phrases = ["morning riv", "golden band 12", "sumer sesions"];
const words = ["Amber", "Blue", "Night", "Morning", "River", "Café", "Echo", "Golden", "Silver", "Summer", "Winter", "Ghost"];

function library(count, from = 0) {
  const tracks = [];
  for (let index = from; index < from + count; index += 1) {
    const pick = (offset) => words[(index * 7 + offset * 5) % words.length];
    tracks.push({
      id: index.toString(16).padStart(64, "0"),
      title: `${pick(0)} ${pick(1)} ${index}`,
      artist: `${pick(2)} Band ${index % 400}`,
      album: index % 3 ? `${pick(3)} Sessions` : "",
      ext: ".mp3",
      art: "",
    });
  }
  return tracks;
}

function quantile(values, share) {
  const sorted = [...values].filter(Number.isFinite).sort((a, b) => a - b);
  if (sorted.length === 0) return NaN;
  return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * share))];
}
const median = (values) => quantile(values, 0.5);
const figure = (value, digits = 0) => (Number.isFinite(value) ? value.toFixed(digits) : "n/a");

// Where the keystrokes' time goes, from a CPU profile of the typing: each
// sample taken inside a keystroke (or a collection between two of its
// samples) counts for the first of its frames, from the innermost out, that
// belongs to a step of the filter; the rest is the view's drawing and the
// layout. A keystroke is a run of such samples.
const filterSteps = {
  folding: ["fold", "latinFold", "prepare", "searchField", "part", "foldText"],
  numbering: ["prepareTokens", "asciiNumbers", "tokenNumber", "hashAt", "sameTextAt", "numbered", "rehash"],
  matching: ["filterByWord", "filterByWords", "fuzzyInText", "matchesPrefixAt", "oneEditFromStart", "sameRun",
    "filterSongs", "filterWords", "narrowsWord", "sameSongs"],
};
const stepOf = new Map(Object.entries(filterSteps).flatMap(([step, names]) => names.map((name) => [name, step])));

function keystrokeProfile({ nodes, samples, timeDeltas }) {
  const byId = new Map(nodes.map((node) => [node.id, node]));
  const parent = new Map();
  for (const node of nodes) for (const child of node.children ?? []) parent.set(child, node.id);
  const classify = (id) => {
    let step = null;
    for (let at = id; at !== undefined; at = parent.get(at)) {
      const name = byId.get(at).callFrame.functionName;
      if (name === "keystroke") return step ?? "drawing";
      if (name === "(garbage collector)") return "collecting";
      step ??= stepOf.get(name) ?? null;
    }
    return null;
  };
  const keystrokes = [];
  let current = null;
  let pendingGc = 0;
  for (let index = 0; index < samples.length; index += 1) {
    const ms = (timeDeltas[index + 1] ?? timeDeltas[index]) / 1000;
    const step = classify(samples[index]);
    if (step === "collecting") {
      if (current) pendingGc += ms;
      continue;
    }
    if (step === null) {
      if (current) keystrokes.push(current);
      current = null;
      pendingGc = 0;
      continue;
    }
    current ??= { folding: 0, numbering: 0, matching: 0, drawing: 0, collecting: 0 };
    current.collecting += pendingGc;
    pendingGc = 0;
    current[step] += ms;
  }
  if (current) keystrokes.push(current);
  return keystrokes;
}

// The fake bridge answers Library() with the JSON text of the library,
// fetched from the test server and parsed, as the shell's bridge hands the
// page a parsed answer; the records do not travel inside the fake itself,
// whose parsing would count as start-up time.
async function measure(browser, server, tracks, last) {
  const count = tracks.length;
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  await installFakeBridge(page, () => ({
    Library: async () => {
      window.__asked = performance.now();
      const records = await (await fetch("/bench-library.json")).json();
      window.__answered = performance.now();
      return records;
    },
    HomeCatalogue: () => [],
  }));
  // The list counts as drawn at the first animation frame after the count
  // shows the library and the first rows are in the list. A mutation
  // observer notices that without polling: a timer every millisecond, or
  // playwright's own polling (whose script the page compiles on first use),
  // would put the harness's work on the page's busiest stretch.
  await page.addInitScript((total) => {
    window.__listDrawn = new Promise((resolve) => {
      const observer = new MutationObserver(() => {
        const count = document.getElementById("track-count");
        if (!count || count.textContent !== `${total} songs` || !document.querySelector("#tracks .track-row")) return;
        observer.disconnect();
        requestAnimationFrame(() => {
          window.__listShownAt = performance.now();
          resolve(window.__listShownAt);
        });
      });
      observer.observe(document, { subtree: true, childList: true, characterData: true });
    });
  }, count);
  const figures = {};
  const begin = Date.now();
  await page.goto(server.url + "/");
  // From the navigation's start (the page's time origin) to that frame, and
  // the same on the wall clock from the call that navigates.
  const drawn = await page.evaluate(() => window.__listDrawn);
  figures.wall = Date.now() - begin;
  figures.start = drawn;
  // The part the page's own code spends: from the library's answer to the
  // list drawn.
  figures.answerToList = drawn - await page.evaluate(() => window.__answered);
  figures.untilAsked = await page.evaluate(() => window.__asked);
  figures.askedToAnswer = await page.evaluate(() => window.__answered - window.__asked);

  figures.open = await page.evaluate(() => {
    const begin = performance.now();
    document.getElementById("nav-library").click();
    void document.body.offsetHeight;
    return performance.now() - begin;
  });

  if (sorted) {
    figures.sort = await page.evaluate((column) => {
      const begin = performance.now();
      document.querySelector(`#song-header button[data-sort="${column}"]`).click();
      void document.body.offsetHeight;
      return performance.now() - begin;
    }, sorted);
  }

  // Each keystroke is one call of a named function, so that a CPU profile
  // (--profile) can tell its samples from the background work between them.
  const profiler = profile ? await context.newCDPSession(page) : null;
  if (profiler) {
    await profiler.send("Profiler.enable");
    await profiler.send("Profiler.setSamplingInterval", { interval: 100 });
    await profiler.send("Profiler.start");
  }
  Object.assign(figures, await page.evaluate(async (texts) => {
    const box = document.getElementById("search");
    const list = document.getElementById("tracks");
    const shownAt = window.__listShownAt;
    const keys = [];
    // When the frame before the keystroke was drawn: the keystroke's task
    // then waits for whatever the page queued or runs meanwhile (background
    // preparation, sorting), as a listener's key would.
    let frameAt = performance.now();
    function keystroke(text) {
      const begin = performance.now();
      const waited = begin - frameAt;
      box.value = text;
      box.dispatchEvent(new Event("input", { bubbles: true }));
      const handled = performance.now();
      void list.offsetHeight;
      const end = performance.now();
      return { text, since: begin - shownAt, handler: handled - begin, layout: end - handled, time: end - begin, waited };
    }
    for (const text of texts) {
      for (let length = 0; length <= text.length; length += 1) {
        const key = keystroke(text.slice(0, length));
        if (length > 0) keys.push(key);
        await new Promise((resolve) => requestAnimationFrame(() => {
          frameAt = performance.now();
          setTimeout(resolve, 0);
        }));
      }
    }
    box.value = "";
    box.dispatchEvent(new Event("input", { bubbles: true }));
    return { keys: keys.map((key) => key.time), waits: keys.map((key) => key.waited), keyDetails: keys };
  }, phrases));
  if (profiler) {
    const { profile: samples } = await profiler.send("Profiler.stop");
    figures.keyProfile = keystrokeProfile(samples);
    await profiler.detach();
  }

  // The library view again (emptying the search leaves it there), from the top.
  await page.evaluate(() => document.getElementById("nav-library").click());
  const lastTitle = tracks[count - 1].title;
  Object.assign(figures, await page.evaluate(async ([title, cap]) => {
    const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    const scroller = document.querySelector("main");
    const list = document.getElementById("tracks");
    let mostRows = list.childElementCount;
    const lastInView = () => {
      const row = list.lastElementChild;
      if (!row || row.querySelector("strong")?.textContent !== title) return false;
      const box = row.getBoundingClientRect();
      return box.bottom <= innerHeight && box.top >= 0;
    };
    scroller.scrollTop = 0;
    await frame();
    let begin = performance.now();
    while (!lastInView() && performance.now() - begin < cap) {
      scroller.scrollTop = scroller.scrollHeight;
      await frame();
      mostRows = Math.max(mostRows, list.childElementCount);
    }
    const toEnd = lastInView() ? performance.now() - begin : NaN;

    // Step down one window height at a time from the top, timing the scroll
    // handlers and the layout of each step.
    scroller.scrollTop = 0;
    await frame();
    const steps = [];
    begin = performance.now();
    for (let index = 0; index < 150 && performance.now() - begin < cap; index += 1) {
      const start = performance.now();
      scroller.scrollTop += scroller.clientHeight;
      scroller.dispatchEvent(new Event("scroll"));
      void list.offsetHeight;
      steps.push(performance.now() - start);
      await frame();
      mostRows = Math.max(mostRows, list.childElementCount);
    }
    return { toEnd, steps, mostRows };
  }, [lastTitle, scrollCap]));

  figures.delta = await page.evaluate(async ([added, total]) => {
    if (typeof window.__emit !== "function") return NaN;
    const begin = performance.now();
    window.__emit("orvina:library", { added, removed: [] });
    const wanted = `${total + added.length} songs`;
    while (document.getElementById("track-count").textContent !== wanted) {
      if (performance.now() - begin > 2000) return NaN;
      await new Promise((resolve) => setTimeout(resolve, 0));
    }
    void document.getElementById("tracks").offsetHeight;
    return performance.now() - begin;
  }, [library(20, count), count]);

  if (last) {
    figures.baseline = await page.evaluate(() => {
      const begin = performance.now();
      let sum = 0;
      for (let index = 0; index < 1e7; index += 1) sum += index;
      return sum > 0 ? performance.now() - begin : 0;
    });
    const session = await context.newCDPSession(page);
    await session.send("HeapProfiler.collectGarbage");
    await session.send("Performance.enable");
    const { metrics } = await session.send("Performance.getMetrics");
    const value = (name) => metrics.find((metric) => metric.name === name)?.value;
    figures.memory = {
      heapMiB: value("JSHeapUsedSize") / 1048576,
      nodes: value("Nodes"),
      rows: await page.evaluate(() => document.getElementById("tracks").childElementCount),
    };
  }
  await context.close();
  return figures;
}

const load = () => os.loadavg().map((value) => value.toFixed(2)).join(" ");
console.log(`page: ${sources}${bundled ? ` (bundled into ${root})` : ""}`);
console.log(`browser: headless Chromium (Debian) via playwright-core; load average at start: ${load()}`);
let libraryText = "[]";
const server = await startServer({
  root,
  routes(request, response) {
    if (new URL(request.url, "http://localhost").pathname !== "/bench-library.json") return false;
    response.writeHead(200, { "Content-Type": "application/json" });
    response.end(libraryText);
    return true;
  },
});
const browser = await launchBrowser();
for (const size of sizes) {
  const tracks = library(size);
  libraryText = JSON.stringify(tracks);
  const all = [];
  for (let run = 0; run < runs; run += 1) all.push(await measure(browser, server, tracks, run === runs - 1));
  const pick = (name) => all.map((figures) => figures[name]);
  const keys = all.flatMap((figures) => figures.keys);
  const waits = all.flatMap((figures) => figures.waits);
  const latencies = all.flatMap((figures) => figures.keys.map((time, index) => time + figures.waits[index]));
  const steps = all.flatMap((figures) => figures.steps);
  const memory = all[all.length - 1].memory;
  console.log(`\n${size} tracks, ${runs} runs (medians); CPU baseline (1e7 additions in the page): ${figure(all[all.length - 1].baseline)} ms`);
  const list = (name) => pick(name).map((value) => figure(value)).join(", ");
  console.log(`  start to library list drawn: ${figure(median(pick("start")))} ms (${list("start")}); ` +
    `on the wall clock from the navigating call: ${figure(median(pick("wall")))} ms (${list("wall")})`);
  console.log(`    of which the page's scripts loaded and asked for the library: ${figure(median(pick("untilAsked")))} ms; ` +
    `asked to answered (fetched and parsed): ${figure(median(pick("askedToAnswer")))} ms; ` +
    `library answer to list drawn: ${figure(median(pick("answerToList")))} ms`);
  console.log(`  open the library view: ${figure(median(pick("open")))} ms`);
  if (sorted) console.log(`  sort by ${sorted}: ${figure(median(pick("sort")))} ms`);
  console.log(`  filter keystroke: median ${figure(median(keys), 1)} ms, p90 ${figure(quantile(keys, 0.9), 1)} ms, worst ${figure(Math.max(...keys), 1)} ms (${keys.length} keystrokes)`);
  console.log(`    wait from the frame before a keystroke to its start: median ${figure(median(waits), 1)} ms, ` +
    `p90 ${figure(quantile(waits, 0.9), 1)} ms, worst ${figure(Math.max(...waits), 1)} ms; with the keystroke: ` +
    `median ${figure(median(latencies), 1)} ms, p90 ${figure(quantile(latencies, 0.9), 1)} ms, worst ${figure(Math.max(...latencies), 1)} ms`);
  // The slowest keystrokes: when they came (ms after the list was drawn),
  // what was typed, the input handler (filter and rows) and the layout.
  const details = all.flatMap((figures) => figures.keyDetails).sort((a, b) => b.time - a.time).slice(0, 5);
  console.log(`    slowest: ${details.map((key) => `"${key.text}" at +${figure(key.since)} ms: ` +
    `${figure(key.handler, 1)} + ${figure(key.layout, 1)} ms`).join("; ")}`);
  if (profile) {
    const profiled = all.flatMap((figures) => figures.keyProfile).map((key) => ({
      ...key, total: key.folding + key.numbering + key.matching + key.drawing + key.collecting,
    }));
    const worst = profiled.sort((a, b) => b.total - a.total).slice(0, 5);
    console.log(`    profiled, slowest (${profiled.length} keystrokes seen): ` + worst.map((key) =>
      Object.keys(key).filter((name) => name !== "total").map((name) => `${name} ${figure(key[name], 1)}`).join(", "))
      .join(" | "));
  }
  console.log(`  scroll to end: ${figure(median(pick("toEnd")))} ms (cap ${scrollCap} ms; n/a = not reached)`);
  console.log(`  scroll step (one window height): median ${figure(median(steps), 1)} ms, p90 ${figure(quantile(steps, 0.9), 1)} ms`);
  console.log(`  most rows in the list while scrolling: ${Math.max(...pick("mostRows"))}`);
  console.log(`  delta of 20 added songs drawn: ${figure(median(pick("delta")), 1)} ms`);
  console.log(`  memory after scrolling: JS heap ${memory.heapMiB.toFixed(1)} MiB, ${memory.nodes} DOM nodes, ${memory.rows} rows in the list`);
}
console.log(`\nload average at end: ${load()}`);
await browser.close();
await server.close();
if (bundled) fs.rmSync(root, { recursive: true, force: true });
