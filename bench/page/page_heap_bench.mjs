// What the page's JavaScript heap holds with a large library, structure by
// structure, in headless Chromium (Debian's chromium through
// playwright-core, not the app's WebKitGTK), through a fake bridge that
// answers Library and SongDetails with every detail the host sends. The page
// is browsed as a listener would (the library view, each column sorted both
// ways, the Albums grid and an album, the Artists list and an artist, a
// filter typed and emptied, back to the Songs table), left to settle, and
// a heap snapshot is taken after a collection. For each structure the
// figure is what the heap would lose without it: the size of everything
// that is reachable from the roots only through it.
// Run from the top folder, once ./test.sh has installed playwright-core:
//   node bench/page/page_heap_bench.mjs [size] [frontend folder]
// size defaults to 20000; the folder (default: this tree's frontend/) lets
// the same script measure another copy of the page, e.g. one exported from
// main with `git archive main frontend | tar -x -C DIR`. The page is served
// as sources, not bundled, so that its modules' variables keep their names.
import os from "node:os";
import path from "node:path";
import { launchBrowser, installFakeBridge } from "../../harness/page/browser.mjs";
import { frontendRoot } from "../../harness/page/page-server.mjs";
import { serveBenchLibrary } from "../harness/library_server.mjs";

const size = Number(process.argv[2] ?? 20000);
const root = path.resolve(process.argv[3] ?? frontendRoot);
const words = ["Amber", "Blue", "Night", "Morning", "River", "Café", "Echo", "Golden", "The Silver", "summer", "Winter", "Ghost"];
const genres = ["Rock", "Jazz", "Electronic", "Folk", "Classical", "Hip-Hop"];

// `count` songs on count/10 albums by count/40 artists; every song has
// details, as a library does once the host's background reading is done.
function library(count) {
  const tracks = [];
  const details = [];
  for (let index = 0; index < count; index += 1) {
    const pick = (offset) => words[(index * 7 + offset * 5) % words.length];
    const album = Math.floor(index / 10);
    const id = index.toString(16).padStart(64, "0");
    const artist = `${words[album % words.length]} Band ${album % Math.max(1, Math.floor(count / 40))}`;
    tracks.push({ id, title: `${pick(0)} ${pick(1)} ${index}`, artist, album: `${words[(album * 5) % words.length]} Sessions ${album}`, ext: ".mp3", art: "" });
    const detail = {
      id, track: (index % 10) + 1, trackTotal: 10, disc: 1, discTotal: 1, year: 1960 + (album % 60),
      genre: genres[album % genres.length], duration: 120 + (index % 300) + 0.375, codec: "MPEG-1 Layer 3",
      bitrate: 320, sampleRate: 44100, channels: 2, added: 1.6e12 + index * 1000, plays: index % 13,
      skips: index % 5,
    };
    if (index % 13) detail.lastPlayed = 1.7e12 + index * 1000;
    if (album % 4 === 0) detail.albumArtist = artist;
    details.push(detail);
  }
  return { tracks, details };
}

// What to measure: a module variable, found as the context slot of that
// name in the context that also holds the sibling variable; or a property
// of the page's state object.
const variables = [
  ["details: the map of song details", "details", "touchedWhileLoading"],
  ["details: ids changed while loading", "touchedWhileLoading", "details"],
  ["browse: folded names", "folded", "sortTexts"],
  ["browse: sort texts", "sortTexts", "folded"],
  ["browse: text sort keys per song", "textKeys", "detailKeys"],
  ["browse: detail sort keys per song", "detailKeys", "textKeys"],
  ["library view: kept orders and groups", "memo", "shownRows"],
  ["library view: rows shown", "shownRows", "memo"],
  ["library view: albums or artists shown", "shownGroups", "memo"],
  ["library view: filter's last answer", "filter", "memo"],
  ["matcher: token numbers", "tokenNumbers", "tokenTexts"],
  ["matcher: token texts", "tokenTexts", "tokenNumbers"],
  ["library: songs waiting for their search text", "unprepared", "preparedUpTo"],
];
const stateProperties = ["tracks", "localTracks", "onlineTracks", "queue", "originalOrder", "lists", "homeSongs"];

async function snapshot(page) {
  const session = await page.context().newCDPSession(page);
  const chunks = [];
  session.on("HeapProfiler.addHeapSnapshotChunk", ({ chunk }) => chunks.push(chunk));
  await session.send("HeapProfiler.enable");
  await session.send("HeapProfiler.collectGarbage");
  await session.send("HeapProfiler.takeHeapSnapshot", { reportProgress: false });
  return JSON.parse(chunks.join(""));
}

// The snapshot as arrays: each node's self size and its outgoing edges.
function graph(data) {
  const { node_fields: nodeFields, edge_fields: edgeFields, node_types: nodeTypes, edge_types: edgeTypes } = data.snapshot.meta;
  const nodeWidth = nodeFields.length;
  const edgeWidth = edgeFields.length;
  const count = data.nodes.length / nodeWidth;
  const at = (name) => nodeFields.indexOf(name);
  const sizes = new Float64Array(count);
  const names = new Int32Array(count);
  const byId = new Map();
  const types = new Int32Array(count);
  const firstEdge = new Int32Array(count + 1);
  let edge = 0;
  for (let node = 0; node < count; node += 1) {
    const base = node * nodeWidth;
    sizes[node] = data.nodes[base + at("self_size")];
    names[node] = data.nodes[base + at("name")];
    byId.set(data.nodes[base + at("id")], node);
    types[node] = data.nodes[base + at("type")];
    firstEdge[node] = edge;
    edge += data.nodes[base + at("edge_count")];
  }
  firstEdge[count] = edge;
  const edgeKinds = edgeTypes[0];
  const weak = edgeKinds.indexOf("weak");
  const edgeType = new Int32Array(edge);
  const edgeName = new Int32Array(edge);
  const edgeTo = new Int32Array(edge);
  // A weak map's value is held from its key as well as from the map's table,
  // and only while both live: the key's edge counts only while the table is
  // still there.
  const requires = new Int32Array(edge).fill(-1);
  const internal = edgeKinds.indexOf("internal");
  const pair = / pair in WeakMap \(table @(\d+)\)$/;
  for (let index = 0; index < edge; index += 1) {
    const base = index * edgeWidth;
    edgeType[index] = data.edges[base];
    edgeName[index] = data.edges[base + 1];
    edgeTo[index] = data.edges[base + 2] / nodeWidth;
    if (edgeType[index] === internal) {
      const match = pair.exec(data.strings[edgeName[index]]);
      if (match) requires[index] = byId.get(Number(match[1])) ?? -1;
    }
  }
  return {
    count, sizes, names, types, firstEdge, edgeType, edgeName, edgeTo, requires, weak, strings: data.strings,
    edgeKinds, nodeKinds: nodeTypes[0],
  };
}

// The size of the heap reachable from the root without passing through any
// of `removed` (weak edges do not hold).
function reachable(heap, removed = new Set()) {
  const seen = new Uint8Array(heap.count);
  const stack = [0];
  seen[0] = 1;
  let total = 0;
  // Edges from a weak map's key whose table has not been reached yet.
  let held = [];
  for (;;) {
    while (stack.length > 0) {
      const node = stack.pop();
      total += heap.sizes[node];
      for (let edge = heap.firstEdge[node]; edge < heap.firstEdge[node + 1]; edge += 1) {
        if (heap.edgeType[edge] === heap.weak) continue;
        const to = heap.edgeTo[edge];
        if (seen[to] || removed.has(to)) continue;
        const table = heap.requires[edge];
        if (table >= 0 && !seen[table]) {
          if (!removed.has(table)) held.push(edge);
          continue;
        }
        seen[to] = 1;
        stack.push(to);
      }
    }
    const waiting = held;
    held = [];
    for (const edge of waiting) {
      const to = heap.edgeTo[edge];
      if (seen[to]) continue;
      if (!seen[heap.requires[edge]]) held.push(edge);
      else {
        seen[to] = 1;
        stack.push(to);
      }
    }
    if (stack.length === 0) return total;
  }
}

function edgeLabel(heap, edge) {
  const kind = heap.edgeKinds[heap.edgeType[edge]];
  return kind === "element" || kind === "hidden" ? null : heap.strings[heap.edgeName[edge]];
}

function targets(heap, name) {
  const found = [];
  for (let node = 0; node < heap.count; node += 1) {
    for (let edge = heap.firstEdge[node]; edge < heap.firstEdge[node + 1]; edge += 1) {
      if (edgeLabel(heap, edge) === name) found.push([node, heap.edgeTo[edge]]);
    }
  }
  return found;
}

function hasEdge(heap, node, name) {
  for (let edge = heap.firstEdge[node]; edge < heap.firstEdge[node + 1]; edge += 1) if (edgeLabel(heap, edge) === name) return true;
  return false;
}

function outgoing(heap, node, name) {
  for (let edge = heap.firstEdge[node]; edge < heap.firstEdge[node + 1]; edge += 1) {
    if (edgeLabel(heap, edge) === name) return heap.edgeTo[edge];
  }
  return -1;
}

const mib = (bytes) => (Number.isFinite(bytes) ? (bytes / 1048576).toFixed(2) : "absent").padStart(7);

async function measure() {
  const { tracks, details } = library(size);
  const server = await serveBenchLibrary({ root, tracks, details });
  const browser = await launchBrowser();
  try {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    const page = await context.newPage();
    // The details are fetched for each page of them and not kept by the fake.
    await installFakeBridge(page, () => ({
      Library: async () => (await (await fetch("/bench-library.json")).json()),
      SongDetails: async (offset, limit) => {
        const all = await (await fetch("/bench-details.json")).json();
        return { total: all.length, items: all.slice(offset, offset + limit) };
      },
      HomeCatalogue: () => [],
    }));
    await page.goto(server.url + "/");
    await page.waitForFunction((total) => document.getElementById("track-count").textContent === `${total} songs`, size,
      { timeout: 300000, polling: 50 });
    await page.click("#nav-library");
    await page.waitForFunction(async () => (await import("/js/model/details.js")).detailsSettled(), null, { timeout: 120000, polling: 100 });
    await page.waitForTimeout(3000);
    await page.evaluate(async () => {
      const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
      for (const header of document.querySelectorAll("#song-header [data-sort]")) {
        header.click();
        await frame();
        header.click();
        await frame();
        header.click();
        await frame();
      }
      document.querySelector('#browse-tabs [data-tab="albums"]').click();
      await frame();
      document.querySelector("#albums .album-open")?.click();
      await frame();
      document.querySelector('#browse-tabs [data-tab="artists"]').click();
      await frame();
      document.querySelector("#artists .artist-open")?.click();
      await frame();
      const box = document.getElementById("search");
      for (const text of ["s", "su", "sum", "summ", ""]) {
        box.value = text;
        box.dispatchEvent(new Event("input", { bubbles: true }));
        await frame();
      }
      document.querySelector('#browse-tabs [data-tab="songs"]').click();
      await frame();
    });
    await page.waitForTimeout(3000);
    const heap = graph(await snapshot(page));
    await context.close();
    return heap;
  } finally {
    await browser.close();
    await server.close();
  }
}

const load = () => os.loadavg().map((value) => value.toFixed(2)).join(" ");
console.log(`page: ${root}; ${size} songs with details; load average at start: ${load()}`);
const heap = await measure();
const total = reachable(heap);
console.log(`heap reachable from the roots: ${mib(total)} MiB`);
const rows = [];
const only = (removed) => total - reachable(heap, new Set(removed));
for (const [label, name, sibling] of variables) {
  const found = targets(heap, name).filter(([from]) => hasEdge(heap, from, sibling)).map(([, to]) => to);
  rows.push([label, found.length ? only(found) : NaN]);
}
const stateNode = targets(heap, "localTracks").map(([from]) => from).find((node) => hasEdge(heap, node, "onlineTracks"));
if (stateNode !== undefined) {
  for (const name of stateProperties) rows.push([`state.${name}`, only([outgoing(heap, stateNode, name)])]);
  // The song objects themselves, with everything only they hold (their
  // texts, search data, keys in weak maps).
  const trackArray = outgoing(heap, stateNode, "tracks");
  const songs = [];
  for (let edge = heap.firstEdge[trackArray]; edge < heap.firstEdge[trackArray + 1]; edge += 1) {
    if (heap.edgeKinds[heap.edgeType[edge]] === "element") songs.push(heap.edgeTo[edge]);
  }
  rows.push([`the ${songs.length} song objects and what only they hold`, only(songs)]);
}
for (const [label, bytes] of rows) console.log(`  ${mib(bytes)}${Number.isFinite(bytes) ? " MiB" : "    "}  ${label}`);
// Structures share what they hold (a song's details are in the map and in
// its sort keys), so the same structures are also taken away one after the
// other: each line is what that one frees once those above it are gone, and
// the lines add up to the whole heap.
console.log("taken away in turn:");
const removed = [];
let left = total;
const peel = (label, nodes) => {
  removed.push(...nodes);
  const now = reachable(heap, new Set(removed));
  console.log(`  ${mib(left - now)} MiB  ${label}`);
  left = now;
};
const variable = (name, sibling) => targets(heap, name).filter(([from]) => hasEdge(heap, from, sibling)).map(([, to]) => to);
const memo = variable("memo", "shownRows");
if (memo.length === 1) {
  // The kept entries by name: the map's table holds each key beside its value.
  const entries = [];
  const visit = (node, depth) => {
    for (let edge = heap.firstEdge[node]; edge < heap.firstEdge[node + 1]; edge += 1) {
      const to = heap.edgeTo[edge];
      const kind = heap.nodeKinds[heap.types[to]];
      if (kind === "string" || kind === "concatenated string") {
        const next = heap.firstEdge[node] + 1 + (edge - heap.firstEdge[node]);
        if (next < heap.firstEdge[node + 1]) entries.push([heap.strings[heap.names[to]], heap.edgeTo[next]]);
      } else if (depth > 0 && edgeLabel(heap, edge) === "table") visit(to, depth - 1);
    }
  };
  visit(memo[0], 2);
  for (const [name, value] of entries) peel(`library view: kept ${name}`, [value]);
}
peel("library view: the rest of the kept orders and groups", memo);
for (const [name, sibling, label] of [
  ["shownRows", "memo", "library view: rows shown"],
  ["shownGroups", "memo", "library view: groups shown"],
  ["filter", "memo", "library view: filter's last answer"],
  ["detailKeys", "textKeys", "browse: detail sort keys per song"],
  ["textKeys", "detailKeys", "browse: text sort keys per song"],
  ["folded", "sortTexts", "browse: folded names"],
  ["sortTexts", "folded", "browse: sort texts"],
  ["details", "touchedWhileLoading", "details: the map of song details"],
  ["tokenNumbers", "tokenTexts", "matcher: token numbers"],
  ["tokenTexts", "tokenNumbers", "matcher: token texts"],
]) peel(label, variable(name, sibling));
if (stateNode !== undefined) {
  peel("state.tracks and state.localTracks (with the songs)", [outgoing(heap, stateNode, "tracks"), outgoing(heap, stateNode, "localTracks")]);
}
console.log(`  ${mib(left)} MiB  everything else (the page's code, the document, the engine's own)`);
// Self sizes by kind and name, the largest first.
const byName = new Map();
for (let node = 0; node < heap.count; node += 1) {
  const kind = heap.nodeKinds[heap.types[node]];
  const key = /string|number/.test(kind) ? kind : `${kind} ${heap.strings[heap.names[node]].slice(0, 40)}`;
  byName.set(key, (byName.get(key) ?? 0) + heap.sizes[node]);
}
console.log("largest self sizes by kind and name:");
for (const [key, bytes] of [...byName].sort((a, b) => b[1] - a[1]).slice(0, 12)) console.log(`  ${mib(bytes)} MiB  ${key}`);
console.log(`load average at end: ${load()}`);
