// Fixtures of the online, dialog and key suites: a page on the real front
// end with a scriptable fake bridge, silent WAV audio for streams and local
// tracks, and small song records.
import { startServer, launchBrowser, installFakeBridge } from "./harness.mjs";

export const waitLimit = 5000;

// Mono 8-bit silence; long enough that nothing ends while a test runs.
export function silentWav(seconds = 30, rate = 8000) {
  const samples = seconds * rate;
  const header = Buffer.alloc(44);
  header.write("RIFF", 0);
  header.writeUInt32LE(36 + samples, 4);
  header.write("WAVE", 8);
  header.write("fmt ", 12);
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20);
  header.writeUInt16LE(1, 22);
  header.writeUInt32LE(rate, 24);
  header.writeUInt32LE(rate, 28);
  header.writeUInt16LE(1, 32);
  header.writeUInt16LE(8, 34);
  header.write("data", 36);
  header.writeUInt32LE(samples, 40);
  return Buffer.concat([header, Buffer.alloc(samples, 0x80)]);
}

function serveBytes(request, response, body) {
  const range = /^bytes=(\d*)-(\d*)$/.exec(request.headers.range ?? "");
  if (!range) {
    response.writeHead(200, { "Content-Type": "audio/wav", "Content-Length": body.length, "Accept-Ranges": "bytes" });
    response.end(body);
    return;
  }
  const start = range[1] === "" ? Math.max(0, body.length - Number(range[2])) : Number(range[1]);
  const end = range[1] !== "" && range[2] !== "" ? Math.min(Number(range[2]), body.length - 1) : body.length - 1;
  response.writeHead(206, {
    "Content-Type": "audio/wav",
    "Content-Length": end - start + 1,
    "Content-Range": `bytes ${start}-${end}/${body.length}`,
    "Accept-Ranges": "bytes",
  });
  response.end(body.subarray(start, end + 1));
}

// Runs inside the page before its scripts: every Desktop method answers from
// window.__answers[name]: a value (copied), {reject: text}, or {hold: true},
// which parks the call until window.__settle(name, value, failed) answers it.
function fakeDesktop(answers) {
  window.__answers = answers || {};
  window.__held = [];
  window.__settle = (name, value, failed = false) => {
    const index = window.__held.findIndex((call) => call.name === name);
    if (index < 0) throw new Error("no held call of " + name);
    const [call] = window.__held.splice(index, 1);
    if (failed) call.reject(new Error(String(value)));
    else call.resolve(value);
    return call.args;
  };
  const names = [
    "Library", "Import", "Remove", "SearchCatalogue", "HomeCatalogue", "RelatedCatalogue",
    "DisplayNotch", "DisplayNotchWithArtwork", "FocusFloatingPlayer", "SetOnlineMusic", "ReportPlayback",
    "SetSongNotifications", "ImportFolders", "FloatingPlayerSupport", "ReportDialogOpen", "OnlineTrack", "ArtistCatalogue",
    "RelatedArtists", "SearchCatalogueFrom", "SetAudiusApiKey", "OpenOnAudius",
  ];
  const methods = {};
  for (const name of names) {
    methods[name] = (...args) => {
      const answer = window.__answers[name];
      if (answer && answer.hold) return new Promise((resolve, reject) => window.__held.push({ name, args, resolve, reject }));
      if (answer && answer.reject) return Promise.reject(new Error(answer.reject));
      return answer === undefined ? null : JSON.parse(JSON.stringify(answer));
    };
  }
  return methods;
}

// One browser per suite; each `openPage` gets a fresh context and server.
export async function suiteBrowser() {
  return launchBrowser();
}

// A small PNG: the online covers that the fake host's cache serves.
export const coverPng = Buffer.from(
  "89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c489" +
    "0000000b49444154789c6360000200000500017a5eab3f0000000049454e44ae426082",
  "hex",
);

// Audius streams on the test server: a song whose id begins with "Broken"
// answers 404, one with "Refused" redirects to another origin (which the
// page's media policy refuses), any other plays.
function serveAudius(request, response, path, wav, port) {
  const match = /^\/v1\/tracks\/([A-Za-z0-9]+)\/stream$/.exec(path);
  if (!match) return false;
  if (match[1].startsWith("Broken")) {
    response.writeHead(404);
    response.end();
  } else if (match[1].startsWith("Refused")) {
    response.writeHead(302, { Location: `http://localhost:${port}/elsewhere/${match[1]}` });
    response.end();
  } else {
    serveBytes(request, response, wav);
  }
  return true;
}

// Opens the page. `answers` configures the fake bridge (bridge: false leaves
// it out); `homeSeed: false` makes the seed file unavailable; `storage` is
// written into local storage before the scripts run; `services(url)` gives
// settings that replace those of the document (the discovery service on the
// test server by default).
export async function openPage(
  browser,
  { answers = {}, bridge = true, homeSeed = true, storage = {}, platform, services: settings } = {},
) {
  const wav = silentWav();
  const services = {};
  const requests = [];
  let port = 0;
  const server = await startServer({
    services,
    routes: async (request, response) => {
      const path = new URL(request.url, "http://localhost").pathname;
      requests.push(path);
      if (path.startsWith("/d/audio/") || path.startsWith("/local/track/")) {
        serveBytes(request, response, wav);
        return true;
      }
      if (serveAudius(request, response, path, wav, port)) return true;
      if (path.startsWith("/online/cover/")) {
        response.writeHead(200, { "Content-Type": "image/png" });
        response.end(coverPng);
        return true;
      }
      if (path.startsWith("/local/cover/") || (path === "/home-catalogue.json" && !homeSeed)) {
        response.writeHead(404);
        response.end();
        return true;
      }
      return false;
    },
  });
  port = Number(new URL(server.url).port);
  services.discoveryBase = server.url + "/d/";
  if (settings) Object.assign(services, settings(server.url));
  const context = await browser.newContext();
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(error.message));
  if (platform) {
    await page.addInitScript((value) => {
      Object.defineProperty(Navigator.prototype, "platform", { get: () => value });
    }, platform);
  }
  await page.addInitScript((entries) => {
    if (sessionStorage.getItem("__seeded")) return;
    sessionStorage.setItem("__seeded", "1");
    for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, JSON.stringify(value));
  }, storage);
  if (bridge) await installFakeBridge(page, fakeDesktop, answers);
  await page.goto(server.url + "/");
  await page.waitForFunction(() => document.getElementById("playback-status")?.textContent !== "", null, {
    timeout: waitLimit,
  });
  return {
    page,
    context,
    server,
    requests,
    errors,
    async close() {
      await context.close();
      await server.close();
    },
  };
}

// A snapshot of the page's shared state (the module instance the page
// itself uses), reduced to ids so that it crosses into the test.
export function pageState(page) {
  return page.evaluate(async () => {
    const { state } = await import("/js/model/state.js");
    const request = state.continuationRequest;
    return {
      selected: state.selected ? state.selected.id : null,
      queue: [...state.queue],
      originalOrder: [...state.originalOrder],
      radioSeeds: [...state.continuationSeeds],
      radioRequest: request && {
        tail: request.tail,
        waiting: request.waiting,
        songs: request.songs ? request.songs.map((song) => song.id) : null,
      },
      onlineTracks: [...state.onlineTracks.keys()],
      homeSongs: state.homeSongs.map((song) => song.id),
      floating: { ...state.floating },
    };
  });
}

export async function waitForText(page, id, text) {
  await page.waitForFunction(
    ([elementId, expected]) => document.getElementById(elementId)?.textContent === expected,
    [id, text],
    { timeout: waitLimit },
  );
}

export async function calls(page, name) {
  return page.evaluate((method) => window.__calls.filter((call) => call.name === method).map((call) => call.args), name);
}

export function catalogueRecord(id, title, artist, extra = {}) {
  return { id, title, artist, cover: "", mirrors: [], ...extra };
}

export function localTrack(letter, title, artist, extra = {}) {
  return { id: letter.repeat(64), title, artist, album: "", ext: ".wav", art: "", ...extra };
}
