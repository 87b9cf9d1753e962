// The library page with 20,000 tracks in headless Chromium, through a fake
// bridge: time from navigation to the library list drawn (its first batch of
// rows; later rows are drawn as the list scrolls), time to open the library
// view, time per keystroke of the word filter (the input handler and the
// layout that follows), the time to scroll every row in, and the page's
// memory. Run from tests/frontend so playwright-core
// resolves:
//   cd tests/frontend && node ../../bench/library_page_bench.mjs [tracks] [runs] [scroll]
// The scroll-through phase (minutes at 20,000 rows) runs only with "scroll".
import { startServer, launchBrowser, installFakeBridge } from "../tests/frontend/browser/harness.mjs";

const trackCount = Number(process.argv[2] ?? 20000);
const runs = Number(process.argv[3] ?? 3);
const scrollThrough = process.argv[4] === "scroll";
const words = ["Amber", "Blue", "Night", "Morning", "River", "Café", "Echo", "Golden", "Silver", "Summer", "Winter", "Ghost"];

function library(count) {
  const tracks = [];
  for (let index = 0; index < count; index += 1) {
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

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

const server = await startServer();
const browser = await launchBrowser();
const tracks = library(trackCount);
const startTimes = [];
const keyTimes = [];
const openTimes = [];
const scrollTimes = [];
let memory = null;
let baseline = 0;

for (let run = 0; run < runs; run += 1) {
  const context = await browser.newContext();
  const page = await context.newPage();
  await installFakeBridge(page, (records) => ({ Library: () => records, HomeCatalogue: () => [] }), tracks);
  const begin = Date.now();
  await page.goto(server.url + "/");
  await page.waitForFunction((count) => document.getElementById("track-count").textContent === `${count} songs`, trackCount, {
    timeout: 120000,
    polling: 20,
  });
  startTimes.push(Date.now() - begin);

  openTimes.push(await page.evaluate(() => {
    const begin = performance.now();
    document.getElementById("nav-library").click();
    void document.body.offsetHeight;
    return performance.now() - begin;
  }));
  // Each keystroke: the input event's handler (filter and redraw) and the
  // layout of the result, measured inside the page.
  const typed = await page.evaluate(async (text) => {
    const box = document.getElementById("search");
    const times = [];
    for (let length = 1; length <= text.length; length += 1) {
      const begin = performance.now();
      box.value = text.slice(0, length);
      box.dispatchEvent(new Event("input", { bubbles: true }));
      void document.getElementById("tracks").offsetHeight;
      times.push(performance.now() - begin);
      await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    }
    return times;
  }, "morning riv");
  keyTimes.push(...typed);

  // Empty the box, then scroll until every row has been drawn.
  scrollTimes.push(await page.evaluate(async ([count, scroll]) => {
    const box = document.getElementById("search");
    box.value = "";
    box.dispatchEvent(new Event("input", { bubbles: true }));
    if (!scroll) return NaN;
    const list = document.getElementById("tracks");
    const begin = performance.now();
    while (list.childElementCount < count && performance.now() - begin < 300000) {
      list.lastElementChild.scrollIntoView();
      await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    }
    return performance.now() - begin;
  }, [trackCount, scrollThrough]));

  if (run === runs - 1) {
    // A fixed loop, so that figures taken on a busy machine can be scaled.
    baseline = await page.evaluate(() => {
      const begin = performance.now();
      let sum = 0;
      for (let index = 0; index < 1e7; index += 1) sum += index;
      return sum > 0 ? performance.now() - begin : 0;
    });    const session = await context.newCDPSession(page);
    await session.send("HeapProfiler.collectGarbage");
    await session.send("Performance.enable");
    const { metrics } = await session.send("Performance.getMetrics");
    const value = (name) => metrics.find((metric) => metric.name === name)?.value;
    memory = { heapMiB: value("JSHeapUsedSize") / 1048576, nodes: value("Nodes") };
  }
  await context.close();
}

await browser.close();
await server.close();
console.log(`tracks: ${trackCount}, runs: ${runs}; CPU baseline (1e7 additions in the page): ${baseline.toFixed(0)} ms`);
console.log(`start to library list drawn: median ${median(startTimes)} ms (${startTimes.join(", ")})`);
console.log(`open the library view: median ${median(openTimes).toFixed(0)} ms`);
console.log(`filter keystroke: median ${median(keyTimes).toFixed(1)} ms, worst ${Math.max(...keyTimes).toFixed(1)} ms`);
console.log(`first keystroke (one letter, substring only): ${keyTimes[0].toFixed(1)} ms`);
if (scrollThrough) console.log(`scroll until every row is drawn: median ${median(scrollTimes).toFixed(0)} ms`);
console.log(`page memory${scrollThrough ? " with the whole list drawn" : ""}: JS heap ${memory.heapMiB.toFixed(1)} MiB, ${memory.nodes} DOM nodes`);
