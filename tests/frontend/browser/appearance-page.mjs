// Set-up shared by the appearance, backdrop and layout suites: the real page
// with a fake bridge, a small library whose tracks play (a silent WAV served
// with byte ranges) and a stored appearance record.
import { startServer, launchBrowser, installFakeBridge } from "./harness.mjs";

export const preferencesKey = "orvina.desktop.preferences.v1";
const settleTimeout = 5000;

function silentWav(seconds) {
  const rate = 8000;
  const dataSize = rate * seconds * 2;
  const wav = Buffer.alloc(44 + dataSize);
  wav.write("RIFF", 0);
  wav.writeUInt32LE(36 + dataSize, 4);
  wav.write("WAVEfmt ", 8);
  wav.writeUInt32LE(16, 16);
  wav.writeUInt16LE(1, 20);
  wav.writeUInt16LE(1, 22);
  wav.writeUInt32LE(rate, 24);
  wav.writeUInt32LE(rate * 2, 28);
  wav.writeUInt16LE(2, 32);
  wav.writeUInt16LE(16, 34);
  wav.write("data", 36);
  wav.writeUInt32LE(dataSize, 40);
  return wav;
}

const audio = silentWav(20);

// Local tracks and covers, as the host's media handler would serve them.
async function mediaRoutes(request, response) {
  const url = new URL(request.url, "http://localhost");
  if (url.pathname.startsWith("/local/cover/")) {
    response.writeHead(200, { "Content-Type": "image/svg+xml" });
    response.end('<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64"><rect width="64" height="64" fill="#c85"/></svg>');
    return true;
  }
  if (!url.pathname.startsWith("/local/track/")) return false;
  const match = /bytes=(\d+)-(\d*)/.exec(request.headers.range ?? "");
  const start = match ? Number(match[1]) : 0;
  const end = match && match[2] ? Number(match[2]) : audio.length - 1;
  response.writeHead(match ? 206 : 200, {
    "Content-Type": "audio/wav",
    "Accept-Ranges": "bytes",
    "Content-Length": end - start + 1,
    ...(match ? { "Content-Range": `bytes ${start}-${end}/${audio.length}` } : {}),
  });
  response.end(audio.subarray(start, end + 1));
  return true;
}

export const libraryTracks = ["Harbour Lights", "Paper Cranes", "Night Bus"].map((title, index) => ({
  id: String(index + 1).repeat(64),
  title,
  artist: "Mira Sol",
  album: "Tidal",
  ext: ".wav",
  art: true,
}));

export async function startFixture() {
  const server = await startServer({ routes: mediaRoutes });
  const browser = await launchBrowser();
  return {
    server,
    browser,
    close: async () => {
      await browser.close();
      await server.close();
    },
  };
}

// Opens the page at the given size with `preferences` as the stored record
// (undefined stores nothing). Backdrop timers are counted in
// window.__backdropTimers() by watching setTimeout.
export async function openPage(fixture, { width = 1280, height = 760, preferences, colorScheme = "dark" } = {}) {
  const context = await fixture.browser.newContext({ viewport: { width, height }, colorScheme });
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(error.message));
  await installFakeBridge(
    page,
    (tracks) => ({
      Library: () => tracks,
      HomeCatalogue: () => [],
      SearchCatalogue: () => [],
      RelatedCatalogue: () => [],
      DisplayNotch: () => null,
      DisplayNotchWithArtwork: () => null,
      FocusFloatingPlayer: () => null,
    }),
    libraryTracks,
  );
  await page.addInitScript(
    ([key, record]) => {
      if (record !== null && !sessionStorage.getItem("seeded")) {
        localStorage.setItem(key, JSON.stringify(record));
        sessionStorage.setItem("seeded", "1");
      }
      // The backdrop sleeps until its next visible frame with one timeout at
      // a time; the ones pending are counted by their callback.
      const running = new Set();
      const setTimeout = window.setTimeout.bind(window);
      const clearTimeout = window.clearTimeout.bind(window);
      window.setTimeout = (callback, delay, ...rest) => {
        if (typeof callback !== "function" || callback.name !== "advanceBackdrop") return setTimeout(callback, delay, ...rest);
        const id = setTimeout(() => { running.delete(id); callback(); }, delay, ...rest);
        running.add(id);
        return id;
      };
      window.clearTimeout = (id) => {
        running.delete(id);
        clearTimeout(id);
      };
      window.__backdropTimers = () => running.size;
    },
    [preferencesKey, preferences ?? null],
  );
  await page.goto(fixture.server.url + "/");
  await page.waitForFunction(() => document.querySelectorAll("#palettes button").length > 0, null, { timeout: settleTimeout });
  page.errors = errors;
  return page;
}

export function storedAppearance(page) {
  return page.evaluate((key) => JSON.parse(localStorage.getItem(key) || "null")?.appearance ?? null, preferencesKey);
}

export function rootStyle(page) {
  return page.evaluate(() => {
    const root = document.documentElement;
    const names = ["--bg", "--panel", "--ink", "--sub", "--accent", "--on-accent", "--glass", "--blur"];
    return {
      colorScheme: root.style.colorScheme,
      properties: Object.fromEntries(names.map((name) => [name, root.style.getPropertyValue(name)])),
      surface: root.dataset.surface,
      motion: root.dataset.motion,
    };
  });
}

// Plays the first library row and opens the now-playing view.
export async function openNowPlaying(page) {
  await page.click("#nav-library");
  await page.click("#tracks .track-row .pick");
  await page.waitForFunction(() => !document.getElementById("art").disabled, null, { timeout: settleTimeout });
  await page.click("#art");
  await page.waitForFunction(() => document.getElementById("now-playing").open, null, { timeout: settleTimeout });
}
