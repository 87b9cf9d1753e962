// The library read in pieces from the page's own origin, as the host serves
// it: the first rows are on screen while the rest has not yet crossed, a
// song met again in a later piece keeps its first place, and a large
// answer handed over in one block is read whole.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startServer } from "./harness.mjs";
import { launchBrowser, openPage, inPage, until, text, waitLimit } from "./core-fixture.mjs";

const piecesPath = "/library/columns";

// A piece as the host writes it: each distinct name once, the songs' fields
// as numbers into them.
function piece(songs) {
  const names = [];
  const number = (name) => {
    if (!names.includes(name)) names.push(name);
    return names.indexOf(name);
  };
  return {
    ids: songs.map((song) => song.id),
    titles: songs.map((song) => song.title),
    artists: songs.map((song) => number(song.artist)),
    albums: songs.map((song) => number(song.album)),
    exts: songs.map(() => number(".mp3")),
    arts: songs.map(() => number("")),
    names,
  };
}

function song(number) {
  return {
    id: number.toString(16).padStart(64, "0"),
    title: `Song ${number}`,
    artist: `Artist ${number % 3}`,
    album: `Album ${number % 2}`,
  };
}

let server;
let browser;
// What the next read of the pieces answers: { lines, held } where `held`
// lines wait for release().
let answer = { lines: [], held: [] };
let release = () => {};

before(async () => {
  const page = await startServer({
    services: { libraryPieces: piecesPath },
    async routes(request, response) {
      if (new URL(request.url, "http://x").pathname !== piecesPath) return false;
      response.writeHead(200, { "Content-Type": "application/x-ndjson; charset=utf-8" });
      response.write(answer.lines.map((line) => JSON.stringify(line) + "\n").join(""));
      if (answer.held.length) {
        await new Promise((resolve) => (release = resolve));
        response.write(answer.held.map((line) => JSON.stringify(line) + "\n").join(""));
      }
      response.end();
      return true;
    },
  });
  server = { ...page, media: new Map(), failing: new Set(), requests: [] };
  browser = await launchBrowser();
});

after(async () => {
  release();
  await browser?.close();
  await server?.close();
});

test("the first piece is drawn before the rest arrives; a song sent again keeps its first place", async () => {
  const first = [1, 2, 3].map(song);
  const rest = [song(4), { ...song(2), title: "Song 2 again" }, song(5)];
  answer = { lines: [{ songs: 6 }, piece(first)], held: [piece(rest)] };
  const { page, context, errors } = await openPage(browser, server);
  await page.click("#nav-library");
  await page.waitForFunction(() => document.querySelectorAll("#tracks .track-row").length === 3, null, { timeout: waitLimit });
  assert.deepEqual(await page.locator("#tracks .track-row strong").allTextContents(), ["Song 1", "Song 2", "Song 3"]);
  release();
  await until(page, ({ state }) => state.tracks.length === 5);
  await page.waitForFunction(() => document.querySelectorAll("#tracks .track-row").length === 5, null, { timeout: waitLimit });
  assert.equal(await text(page, "track-count"), "5 songs");
  const read = await inPage(page, ({ state }) =>
    state.tracks.map((track) => [track.id.slice(-2), track.title, track.artist, track.album, track.ext]));
  assert.deepEqual(read, [
    ["01", "Song 1", "Artist 1", "Album 1", ".mp3"],
    ["02", "Song 2", "Artist 2", "Album 0", ".mp3"],
    ["03", "Song 3", "Artist 0", "Album 1", ".mp3"],
    ["04", "Song 4", "Artist 1", "Album 0", ".mp3"],
    ["05", "Song 5", "Artist 2", "Album 1", ".mp3"],
  ]);
  assert.deepEqual(errors, []);
  await context.close();
});

test("an answer of many pieces in one block is read whole, in order", async () => {
  const songs = Array.from({ length: 30000 }, (_, index) => song(index + 1));
  const pieces = [];
  for (let start = 0; start < songs.length; start += 2000) pieces.push(piece(songs.slice(start, start + 2000)));
  answer = { lines: [{ songs: songs.length }, ...pieces], held: [] };
  const { page, context, errors } = await openPage(browser, server);
  await until(page, ({ state }) => state.tracks.length === 30000);
  const ends = await inPage(page, ({ state }) =>
    [0, 1999, 2000, 29999].map((index) => [state.tracks[index].id.slice(-4), state.tracks[index].title]));
  assert.deepEqual(ends, [["0001", "Song 1"], ["07d0", "Song 2000"], ["07d1", "Song 2001"], ["7530", "Song 30000"]]);
  await page.click("#nav-library");
  assert.equal(await text(page, "track-count"), "30000 songs");
  assert.deepEqual(errors, []);
  await context.close();
});
