// Set-up shared by the player, start-up and library suites: a server that
// serves the page plus WAV files at the local media path, and a page with a
// fake bridge whose library holds the given tracks.
import { startServer, launchBrowser, installFakeBridge, wavBytes, sendMedia, seedStorage } from "./harness.mjs";

export const preferencesKey = "orvina.desktop.preferences.v1";
export const playheadKey = "orvina.desktop.playhead.v1";
export const homeKey = "orvina.desktop.home.v1";
export const waitLimit = 8000;

// A local track whose id is 64 hex digits made from a number.
export function localTrack(number, fields = {}) {
  const id = number.toString(16).padStart(2, "0").repeat(32).slice(0, 64);
  return { id, title: `Song ${number}`, artist: `Artist ${number}`, album: "", ext: ".wav", art: "", ...fields };
}

// An online song record as the catalogue gives it.
export function onlineRecord(id, fields = {}) {
  return { id, title: `Online ${id}`, artist: `Singer ${id}`, cover: "", mirrors: [], ...fields };
}

// One server per suite. `media` maps a track id to its length in seconds;
// ids in `failing` answer 404 until removed.
export async function startMediaServer() {
  const media = new Map();
  const failing = new Set();
  const requests = [];
  const server = await startServer({
    routes(request, response) {
      const match = /^\/local\/track\/([^/?]+)$/.exec(new URL(request.url, "http://x").pathname);
      if (!match) return false;
      const id = decodeURIComponent(match[1]);
      requests.push(id);
      if (failing.has(id) || !media.has(id)) {
        response.writeHead(404);
        response.end();
        return true;
      }
      sendMedia(request, response, wavBytes(media.get(id)));
      return true;
    },
  });
  return { ...server, media, failing, requests };
}

export { launchBrowser };

// Opens the page in a fresh context. `bridge` false leaves window.orvina out;
// `libraryGate` makes Library wait until window.__releaseLibrary() is called.
export async function openPage(browser, server, { tracks = [], records, bridge = true, libraryGate = false, methods } = {}) {
  for (const track of tracks) if (!server.media.has(track.id)) server.media.set(track.id, 10);
  const context = await browser.newContext();
  if (records) await seedStorage(context, records);
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(error.message));
  if (bridge) {
    await installFakeBridge(
      page,
      ({ tracks, libraryGate, extra }) => {
        window.__library = tracks;
        const methods = {
          Library: () =>
            libraryGate
              ? new Promise((resolve) => (window.__releaseLibrary = () => resolve(window.__library)))
              : window.__library,
          HomeCatalogue: () => [],
          SearchCatalogue: () => [],
          RelatedCatalogue: () => [],
          DisplayNotchWithArtwork: () => undefined,
          FocusFloatingPlayer: () => undefined,
          Import: () => window.__importAnswer ?? { added: 0, duplicate: 0, failed: 0 },
          Remove: (id) => {
            if (window.__removeFails) throw new Error("remove failed");
            window.__library = window.__library.filter((track) => track.id !== id);
          },
        };
        for (const [name, source] of Object.entries(extra || {})) methods[name] = new Function(`return (${source})`)();
        return methods;
      },
      { tracks, libraryGate, extra: Object.fromEntries(Object.entries(methods || {}).map(([k, v]) => [k, v.toString()])) },
    );
  }
  await page.goto(server.url + "/");
  return { page, context, errors };
}

// Runs a function in the page with the page's own modules at hand. The
// function travels as source text evaluated by the test driver, which the
// page's content policy (no eval) does not cover.
export async function inPage(page, body, argument) {
  await page.evaluate(async () => {
    window.__modules ??= {
      ...(await import("/js/model/state.js")),
      playback: await import("/js/model/playback.js"),
      library: await import("/js/views/library-view.js"),
    };
  });
  return page.evaluate(`(${body.toString()})(window.__modules, ${JSON.stringify(argument ?? null)})`);
}

export function text(page, id) {
  return page.locator(`#${id}`).textContent();
}

// Waits until the page's state satisfies a condition (a function of the
// modules, run in the page).
export async function until(page, condition, argument) {
  const deadline = Date.now() + waitLimit;
  for (;;) {
    if (await inPage(page, condition, argument)) return;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${condition.toString()}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}
