// Set-up shared by the player, start-up and library suites: a server that
// serves the page plus WAV files at the local media path, and a page with a
// fake bridge whose library holds the given tracks.
import { startServer, launchBrowser, installFakeBridge, wavBytes, sendMedia, seedStorage } from "./harness.mjs";

export const preferencesKey = "orvina.desktop.preferences.v1";
export const playheadKey = "orvina.desktop.playhead.v1";
export const homeKey = "orvina.desktop.home.v1";
export const waitLimit = 8000;

// A local track whose id is 64 hex digits made from a number (below 256;
// `manyTracks` makes larger libraries).
export function localTrack(number, fields = {}) {
  const id = number.toString(16).padStart(2, "0").repeat(32).slice(0, 64);
  return { id, title: `Song ${number}`, artist: `Artist ${number}`, album: "", ext: ".wav", art: "", ...fields };
}

// `count` tracks numbered from `from`, each with its own id (padded with
// zeros: padding with a hex digit would give 0x4 and 0xa4 the same id).
export function manyTracks(count, from = 1) {
  return Array.from({ length: count }, (_, index) => ({
    ...localTrack(from + index),
    id: (from + index).toString(16).padStart(64, "0"),
  }));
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
          Import: () => (window.__importPlan ? window.__runImport(window.__importPlan) : window.__importAnswer ?? { added: 0, duplicate: 0, failed: 0 }),
          ImportFolders: () => (window.__importPlan ? window.__runImport(window.__importPlan) : window.__importAnswer ?? { added: 0, duplicate: 0, failed: 0 }),
          CancelImport: () => {
            window.__cancelRequested = true;
          },
          Remove: (id) => {
            if (window.__removeFails) throw new Error("remove failed");
            window.__library = window.__library.filter((track) => track.id !== id);
            if (window.__sendChanges) setTimeout(() => window.__emit("orvina:library", { added: [], removed: [id] }));
          },
        };
        // An import as the host runs it, from window.__importPlan: { tracks
        // (added, in order), duplicate, failures [{path, reason}], holdAfter }.
        // It reports "started", a library change and "progress" for each
        // file, "finished", then answers with the counts. After `holdAfter`
        // files it waits for window.__releaseImport(); CancelImport stops it
        // after the file in hand.
        window.__runImport = async (plan) => {
          const emit = (name, payload) => window.__emit(name, payload);
          const files = [...plan.tracks.map((track) => ({ track })), ...Array.from({ length: plan.duplicate || 0 }, () => ({})),
            ...(plan.failures || []).map((failure) => ({ failure }))];
          const counts = { seen: files.length, done: 0, added: 0, duplicate: 0, failed: 0 };
          const failures = [];
          window.__cancelRequested = false;
          emit("orvina:import", { phase: "started", ...counts, current: "", cancelled: false });
          for (const file of files) {
            if (counts.done === plan.holdAfter) await new Promise((resolve) => (window.__releaseImport = resolve));
            if (window.__cancelRequested) break;
            if (file.track) {
              window.__library = [...window.__library, file.track];
              emit("orvina:library", { added: [file.track], removed: [] });
              counts.added += 1;
            } else if (file.failure) {
              failures.push(file.failure);
              counts.failed += 1;
            } else {
              counts.duplicate += 1;
            }
            counts.done += 1;
            emit("orvina:import", { phase: "progress", ...counts, current: file.track ? file.track.title + ".wav" : "file", cancelled: false });
            await new Promise((resolve) => setTimeout(resolve, 5));
          }
          emit("orvina:import", { phase: "finished", ...counts, current: "", cancelled: window.__cancelRequested, failures });
          return { added: counts.added, duplicate: counts.duplicate, failed: counts.failed };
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
      selection: await import("/js/views/library/selection.js"),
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
