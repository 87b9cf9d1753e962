// Browsing a large library in headless Chromium (Debian's chromium through
// playwright-core, not the app's WebKitGTK), through a fake bridge that
// answers Library and SongDetails. For each run it measures, from the click
// to the next frame drawn after it (the handler, the layout and the paint):
// - sort: a click on each column header of the Songs table (ascending),
//   then the same header again (descending);
// - albums: the Albums tab, the grid drawn from the whole library;
// - album: a click on the first album card;
// - artists: the Artists tab;
// - artist: a click on an artist row, its albums and songs drawn.
// The target is 100 ms for each at 20k songs.
// Run from the top folder, once ./test.sh has installed playwright-core:
//   node bench/page/browse_page_bench.mjs [size] [runs]
// size defaults to 20000 and runs to 3; each figure is the median of the runs.
import os from "node:os";
import { launchBrowser, installFakeBridge } from "../../harness/page/browser.mjs";
import { serveBenchLibrary } from "../harness/library_server.mjs";

const size = Number(process.argv[2] ?? 20000);
const runs = Number(process.argv[3] ?? 3);
const words = ["Amber", "Blue", "Night", "Morning", "River", "Café", "Echo", "Golden", "The Silver", "summer", "Winter", "Ghost"];
// Long enough for the page's background work after the last change.
const settleMs = 3000;
const columns = ["number", "title", "artist", "album", "year", "duration", "added", "plays"];

// A library of `count` songs on count/10 albums by count/40 artists, with
// details for every song.
function library(count) {
  const tracks = [];
  const details = [];
  for (let index = 0; index < count; index += 1) {
    const pick = (offset) => words[(index * 7 + offset * 5) % words.length];
    const album = Math.floor(index / 10);
    const id = index.toString(16).padStart(64, "0");
    tracks.push({
      id,
      title: `${pick(0)} ${pick(1)} ${index}`,
      artist: `${words[album % words.length]} Band ${album % Math.max(1, Math.floor(count / 40))}`,
      album: `${pick(3)} Sessions ${album}`,
      ext: ".mp3",
      art: "",
    });
    details.push({
      id, track: (index % 10) + 1, disc: 1, year: 1960 + (album % 60), duration: 120 + (index % 300),
      added: 1.6e12 + index * 1000, plays: index % 13,
    });
  }
  return { tracks, details };
}

const median = (values) => {
  const sorted = values.filter(Number.isFinite).sort((a, b) => a - b);
  return sorted.length ? sorted[Math.floor(sorted.length / 2)] : NaN;
};

async function measure(browser, server) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  await installFakeBridge(page, () => ({
    Library: async () => (await (await fetch("/bench-library.json")).json()),
    SongDetails: async (offset, limit) => {
      window.__details ??= await (await fetch("/bench-details.json")).json();
      return { total: window.__details.length, items: window.__details.slice(offset, offset + limit) };
    },
    HomeCatalogue: () => [],
  }));
  await page.goto(server.url + "/");
  await page.waitForFunction((total) => document.getElementById("track-count").textContent === `${total} songs`, size,
    { timeout: 300000, polling: 50 });
  await page.click("#nav-library");
  // Wait for the details to be drawn in the cells, then for the reading of
  // all their pages to end and the page to work out its orders and groups
  // in the background, as it does a moment after each change: the figures
  // are those of clicks on a settled library, not of clicks racing the
  // details as they arrive.
  await page.waitForFunction(() => document.querySelector("#tracks .cell-year")?.textContent !== "", null, { timeout: 60000 });
  await page.waitForFunction(async () => (await import("/js/model/details.js")).detailsSettled(), null, { timeout: 60000, polling: 50 });
  await page.waitForTimeout(settleMs);
  return page.evaluate(async (sortable) => {
    const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    const timed = async (action) => {
      await frame();
      const begin = performance.now();
      action();
      await new Promise((resolve) => requestAnimationFrame(resolve));
      return performance.now() - begin;
    };
    const figures = {};
    for (const column of sortable) {
      const header = document.querySelector(`#song-header [data-sort="${column}"]`);
      figures[`sort ${column}`] = await timed(() => header.click());
      figures[`sort ${column} reversed`] = await timed(() => header.click());
      header.click(); // back to library order
    }
    figures.albums = await timed(() => document.querySelector('#browse-tabs [data-tab="albums"]').click());
    figures.album = await timed(() => document.querySelector("#albums .album-open").click());
    figures.artists = await timed(() => document.querySelector('#browse-tabs [data-tab="artists"]').click());
    const artists = document.querySelectorAll("#artists .artist-open");
    figures.artist = await timed(() => artists[Math.min(5, artists.length - 1)].click());
    figures.rows = document.getElementById("tracks").childElementCount;
    // A fixed loop, to compare runs on machines under different load.
    const begin = performance.now();
    let sum = 0;
    for (let index = 0; index < 1e7; index += 1) sum += index;
    figures.baseline = sum > 0 ? performance.now() - begin : 0;
    return figures;
  }, columns);
}

const { tracks, details } = library(size);
const server = await serveBenchLibrary({ tracks, details });
const browser = await launchBrowser();
try {
  const all = [];
  for (let run = 0; run < runs; run += 1) all.push(await measure(browser, server));
  console.log(`browse page, ${size} songs, ${runs} runs (median), load ${os.loadavg().map((value) => value.toFixed(2)).join(" ")}`);
  for (const name of Object.keys(all[0])) {
    const value = median(all.map((figures) => figures[name]));
    const unit = name === "rows" ? "" : " ms";
    const over = unit && name !== "baseline" && value > 100 ? "  (over 100 ms)" : "";
    console.log(`  ${name.padEnd(24)} ${value.toFixed(unit ? 1 : 0)}${unit}${over}`);
  }
} finally {
  await browser.close();
  await server.close();
}
