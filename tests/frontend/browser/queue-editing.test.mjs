// Editing the queue while it plays: Play next, Add to queue, remove, move and
// clear upcoming, against shuffle and repeat, in the model and in the queue
// dialog, with real WAV files served at the local media path.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import {
  startMediaServer, launchBrowser, openPage, inPage, until, localTrack, manyTracks, preferencesKey,
} from "./core-fixture.mjs";

let server;
let browser;
// Songs a to f: the queue is played from the first five; f waits in the library.
const tracks = [1, 2, 3, 4, 5, 6].map((number) => localTrack(number));
const [a, b, c, d, e, f] = tracks.map((track) => track.id);
const names = new Map(tracks.map((track, index) => [track.id, "abcdef"[index]]));
const letters = (ids) => ids.map((id) => names.get(id) ?? "?").join("");

before(async () => {
  server = await startMediaServer();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.close();
});

// Runs a function in the page with the queue module beside the others.
function withQueue(page, body, argument) {
  return inPage(
    page,
    `async (modules, argument) => {
      modules.queue ??= await import("/js/model/queue.js");
      return (${body.toString()})(modules, argument);
    }`,
    argument,
  );
}

function waitPlaying(page, id) {
  return until(
    page,
    ({ state }, want) => state.selected?.id === want && !document.getElementById("audio").paused && document.getElementById("audio").readyState >= 2,
    id,
  );
}

// Opens the page, plays songs a to e from the one at `index` with the modes
// given, and waits until it plays.
async function playing(index, { shuffle = false, repeat = false } = {}) {
  const opened = await openPage(browser, server, {
    tracks,
    records: { [preferencesKey]: { autoplay: false, shuffle, repeat } },
  });
  await until(opened.page, ({ state }) => state.tracks.length === 6);
  await inPage(opened.page, ({ state, playback }, at) => playback.playSelection(state.tracks[at], state.tracks.slice(0, 5)), index);
  await waitPlaying(opened.page, tracks[index].id);
  return opened;
}

const snapshot = (page) =>
  inPage(page, ({ state }) => ({
    queue: state.queue,
    order: state.originalOrder,
    current: state.selected?.id ?? null,
    source: document.getElementById("audio").src,
    saved: JSON.parse(localStorage.getItem("orvina.desktop.preferences.v1")),
  }));

function seekTo(page, seconds) {
  return inPage(page, async (_, at) => {
    const audio = document.getElementById("audio");
    audio.currentTime = at;
    await new Promise((resolve) => audio.addEventListener("seeked", resolve, { once: true }));
  }, seconds);
}

// Each case plays from song `from`, makes one edit, and says what the play
// order and the list order become. With shuffle on only the part that the
// edit fixes is checked: the current song first, then `next` (the songs that
// must come right after it), and the list order in full.
const editCases = [
  { name: "Play next, shuffle off", from: 1, edit: ["playNext", [e]], queue: "abecd", order: "abecd" },
  { name: "Play next of several songs, one of them already passed", from: 2, edit: ["playNext", [a, f]], queue: "bcafde", order: "bcafde" },
  { name: "Play next of the current song changes nothing", from: 1, edit: ["playNext", [b]], queue: "abcde", order: "abcde" },
  { name: "Add to queue, shuffle off, moves an upcoming song to the end", from: 0, edit: ["addToQueue", [c, f]], queue: "abdecf", order: "abdecf" },
  { name: "Play next, shuffle on: right after the current song in both orders", from: 2, shuffle: true, edit: ["playNext", [f]], next: "f", order: "abcfde" },
  { name: "Add to queue, shuffle on: at the end of both orders", from: 2, shuffle: true, edit: ["addToQueue", [f]], last: "f", order: "abcdef" },
  { name: "move, shuffle off: the list order follows", from: 0, edit: ["moveInQueue", 4, 1], queue: "aebcd", order: "aebcd" },
  { name: "Clear upcoming keeps the songs heard and the current one", from: 2, edit: ["clearUpcoming"], queue: "abc", order: "abc" },
  { name: "removing an upcoming song", from: 0, edit: ["removeFromQueue", [c, d]], queue: "abe", order: "abe" },
];

test("queue edits against shuffle keep both orders and never restart the song", async () => {
  for (const edit of editCases) {
    const { page, context } = await playing(edit.from, { shuffle: edit.shuffle });
    await seekTo(page, 2);
    const before = await snapshot(page);
    // Songs go in as songs, except to removeFromQueue, which takes ids.
    await withQueue(page, ({ state, queue }, [name, ...args]) => {
      const asSongs = (arg) => (Array.isArray(arg) && name !== "removeFromQueue" ? arg.map((id) => state.localTracks.get(id)) : arg);
      queue[name](...args.map(asSongs));
    }, edit.edit);
    const now = await snapshot(page);
    const current = before.current;
    assert.equal(now.current, current, edit.name);
    assert.equal(now.source, before.source, edit.name);
    const time = await page.evaluate(() => document.getElementById("audio").currentTime);
    assert.ok(time >= 2, `${edit.name}: the song went on (${time})`);
    if (edit.queue) assert.equal(letters(now.queue), edit.queue, edit.name);
    assert.equal(letters(now.order), edit.order, edit.name);
    const at = now.queue.indexOf(current);
    if (edit.next) assert.equal(letters(now.queue.slice(at + 1, at + 1 + edit.next.length)), edit.next, edit.name);
    if (edit.last) assert.equal(letters(now.queue.slice(-1)), edit.last, edit.name);
    assert.deepEqual([...now.queue].sort(), [...now.order].sort(), `${edit.name}: the same songs in both orders`);
    // The saved record keeps its fields and format.
    assert.deepEqual(now.saved.queue, now.queue, edit.name);
    assert.deepEqual(now.saved.originalOrder, now.order, edit.name);
    await context.close();
  }
});

test("moving with shuffle on keeps the list order, which turning shuffle off brings back", async () => {
  const { page, context } = await playing(0, { shuffle: true });
  const { queue: shuffled } = await snapshot(page);
  await withQueue(page, ({ queue }) => queue.moveInQueue(4, 1));
  const moved = await snapshot(page);
  const expected = [...shuffled];
  expected.splice(1, 0, ...expected.splice(4, 1));
  assert.deepEqual(moved.queue, expected);
  assert.equal(letters(moved.order), "abcde");
  await page.click("#shuffle");
  assert.equal(letters((await snapshot(page)).queue), "abcde");
  await context.close();
});

test("Play next while the last song plays: it plays next, and with repeat on the queue then wraps", async () => {
  for (const repeat of [false, true]) {
    const { page, context } = await playing(4, { repeat });
    await withQueue(page, ({ state, queue }, id) => queue.playNext([state.localTracks.get(id)]), f);
    assert.equal(letters((await snapshot(page)).queue), "abcdef");
    await seekTo(page, 9.6);
    await waitPlaying(page, f);
    await seekTo(page, 9.6);
    if (repeat) {
      await waitPlaying(page, a);
    } else {
      await until(page, () => document.getElementById("playback-status").textContent === "Finished");
      assert.equal((await snapshot(page)).current, f);
    }
    await context.close();
  }
});

test("removing the playing song moves on as the player would", async () => {
  const cases = [
    // [from, repeat, paused first, song then selected (null: the player empties), playing after]
    [2, false, false, d, true],
    [2, false, true, d, false],
    [4, false, false, null, false],
    [4, true, false, a, true],
  ];
  for (const [from, repeat, paused, expected, playingAfter] of cases) {
    const name = `from ${letters([tracks[from].id])}, repeat ${repeat}, paused ${paused}`;
    const { page, context } = await playing(from, { repeat });
    if (paused) await page.click("#play");
    await withQueue(page, ({ queue }, id) => queue.removeFromQueue([id]), tracks[from].id);
    const now = await snapshot(page);
    assert.equal(now.current, expected, name);
    assert.ok(!now.queue.includes(tracks[from].id), name);
    if (expected === null) {
      assert.equal(await page.textContent("#track-title"), "Choose a song", name);
    } else if (playingAfter) {
      await waitPlaying(page, expected);
    } else {
      assert.equal(await page.evaluate(() => document.getElementById("audio").paused), true, name);
    }
    await context.close();
  }
});

test("with nothing playing, Add to queue loads the first song without playing it", async () => {
  const { page, context } = await openPage(browser, server, { tracks, records: { [preferencesKey]: { autoplay: false } } });
  await until(page, ({ state }) => state.tracks.length === 6);
  await withQueue(page, ({ state, queue }) => queue.addToQueue([state.tracks[3], state.tracks[1]]));
  const now = await snapshot(page);
  assert.equal(letters(now.queue), "db");
  assert.equal(now.current, d);
  assert.equal(await page.evaluate(() => document.getElementById("audio").paused), true);
  assert.equal(await page.textContent("#status"), "Added 2 songs to the queue");
  await withQueue(page, ({ state, queue }) => queue.playNext([state.tracks[4]]));
  assert.equal(await page.textContent("#status"), "Playing next: Song 5");
  await context.close();
});

test("the queue dialog reorders by dragging and by Alt+arrows, removes rows and clears upcoming", async () => {
  const { page, context } = await playing(0);
  await page.click("#show-queue");
  const rowOrder = () => page.$$eval("#queue-tracks .queue-row", (rows) => rows.map((row) => row.dataset.key));

  // Drag the handle of e onto b's row.
  const handle = await page.locator(`#queue-tracks .queue-row[data-key="${e}"] .drag-handle`).boundingBox();
  const target = await page.locator(`#queue-tracks .queue-row[data-key="${b}"]`).boundingBox();
  await page.mouse.move(handle.x + handle.width / 2, handle.y + handle.height / 2);
  await page.mouse.down();
  await page.mouse.move(target.x + 40, target.y + target.height / 2, { steps: 6 });
  await page.mouse.up();
  assert.equal(letters(await rowOrder()), "aebcd");

  // Alt+Down on c's song moves it one down, keeping the focus on it.
  await page.focus(`#queue-tracks .queue-row[data-key="${c}"] .queue-song`);
  await page.keyboard.press("Alt+ArrowDown");
  assert.equal(letters(await rowOrder()), "aebdc");
  assert.equal(await page.evaluate(() => document.activeElement.closest(".queue-row")?.dataset.key), c);
  await page.keyboard.press("Alt+ArrowUp");
  await page.keyboard.press("Alt+ArrowUp");
  assert.equal(letters(await rowOrder()), "aecbd");

  await page.click(`#queue-tracks .queue-row[data-key="${b}"] .queue-remove`);
  assert.equal(letters(await rowOrder()), "aecd");
  assert.equal(await page.evaluate(() => document.getElementById("queue-dialog").open), true);

  await page.click("#clear-upcoming");
  assert.equal(letters(await rowOrder()), "a");
  assert.equal(await page.isDisabled("#clear-upcoming"), true);
  assert.equal((await snapshot(page)).current, a);
  assert.equal(await page.evaluate(() => document.getElementById("audio").paused), false);
  await context.close();
});

test("a queue of thousands draws only the rows near view; far rows drag, move by keys, go, and play", async () => {
  const many = manyTracks(3000, 300);
  const { page, context } = await openPage(browser, server, {
    tracks: many,
    records: { [preferencesKey]: { autoplay: false } },
  });
  await until(page, ({ state }) => state.tracks.length === 3000);
  await inPage(page, ({ state, playback }) => playback.playSelection(state.tracks[0], state.tracks));
  await page.click("#show-queue");
  const drawn = () => page.$$eval("#queue-tracks .queue-row", (rows) => rows.map((row) => row.dataset.key));
  const queue = () => inPage(page, ({ state }) => state.queue);
  const rowOf = (id) => `#queue-tracks .queue-row[data-key="${id}"]`;
  const bounded = (keys, when) => assert.ok(keys.length > 5 && keys.length < 100, `${keys.length} rows drawn ${when}`);

  let keys = await drawn();
  bounded(keys, "at the start");
  assert.equal(keys[0], many[0].id);
  assert.equal(await page.getAttribute(`${rowOf(many[0].id)} .queue-song`, "aria-current"), "true");

  // Scrolled to its end, the dialog draws the last songs and no more rows.
  await page.evaluate(() => {
    const dialog = document.getElementById("queue-dialog");
    dialog.scrollTop = dialog.scrollHeight;
  });
  await until(page, (_, id) => Boolean(document.querySelector(`#queue-tracks .queue-row[data-key="${id}"]`)), many[2999].id);
  bounded(await drawn(), "at the end");

  // Drag the last song's handle onto the row three above it.
  const handle = await page.locator(`${rowOf(many[2999].id)} .drag-handle`).boundingBox();
  const target = await page.locator(rowOf(many[2996].id)).boundingBox();
  await page.mouse.move(handle.x + handle.width / 2, handle.y + handle.height / 2);
  await page.mouse.down();
  await page.mouse.move(target.x + 40, target.y + target.height / 2, { steps: 6 });
  await page.mouse.up();
  assert.deepEqual((await queue()).slice(-4), [many[2999], many[2996], many[2997], many[2998]].map((track) => track.id));

  // Alt+Up keeps the focus on the moved song; its remove button takes it out.
  await page.focus(`${rowOf(many[2998].id)} .queue-song`);
  await page.keyboard.press("Alt+ArrowUp");
  assert.deepEqual((await queue()).slice(-3), [many[2996], many[2998], many[2997]].map((track) => track.id));
  assert.equal(await page.evaluate(() => document.activeElement.closest(".queue-row")?.dataset.key), many[2998].id);
  await page.click(`${rowOf(many[2996].id)} .queue-remove`);
  const after = await queue();
  assert.equal(after.length, 2999);
  assert.equal(after.includes(many[2996].id), false);
  assert.equal(await page.evaluate(() => document.getElementById("queue-dialog").open), true);
  bounded(await drawn(), "after the edits");

  // A far song plays when picked; the reopened dialog shows it, marked.
  await page.click(`${rowOf(many[2990].id)} .queue-song`);
  await until(page, ({ state }, id) => state.selected?.id === id, many[2990].id);
  await page.click("#show-queue");
  const current = `${rowOf(many[2990].id)} .queue-song`;
  assert.equal(await page.getAttribute(current, "aria-current"), "true");
  assert.equal(await page.locator(current).isVisible(), true);
  const box = await page.locator(current).boundingBox();
  const dialogBox = await page.locator("#queue-dialog").boundingBox();
  assert.ok(box.y >= dialogBox.y && box.y + box.height <= dialogBox.y + dialogBox.height, "the current song is in view");

  // Clear upcoming leaves the songs heard and the current one.
  await page.click("#clear-upcoming");
  assert.equal((await queue()).at(-1), many[2990].id);
  bounded(await drawn(), "after clearing");
  await context.close();
});

test("a queue row's menu (right click, its … button) goes to the song's album and artist and takes it out of the queue", async () => {
  const songs = [
    localTrack(1, { artist: "Ann", album: "Blue" }),
    localTrack(2, { artist: "Bob", album: "Red" }),
    localTrack(3, { artist: "Bob", album: "Red" }),
  ];
  const { page, context } = await openPage(browser, server, { tracks: songs, records: { [preferencesKey]: { autoplay: false } } });
  await until(page, ({ state }) => state.tracks.length === 3);
  await inPage(page, ({ state, playback }) => playback.playSelection(state.tracks[0], state.tracks));
  const row = (track) => `#queue-tracks .queue-row[data-key="${track.id}"]`;
  const openedPage = () => page.evaluate(() => ({
    queueOpen: document.getElementById("queue-dialog").open,
    library: !document.getElementById("library-view").hidden,
    title: document.getElementById("browse-page-title").textContent,
  }));

  await page.click("#show-queue");
  await page.click(`${row(songs[1])} .queue-song`, { button: "right" });
  const menu = page.locator("#context-menu");
  assert.equal(await menu.isVisible(), true);
  assert.equal(await page.evaluate(() => document.getElementById("context-menu").closest("dialog")?.id), "queue-dialog");
  assert.deepEqual(await menu.getByRole("menuitem").allTextContents(),
    ["Play", "Play next", "Add to playlist", "Go to album", "Go to artist", "Show details", "Remove from queue"]);
  await menu.getByRole("menuitem", { name: "Go to album" }).click();
  assert.deepEqual(await openedPage(), { queueOpen: false, library: true, title: "Red" });

  await page.click("#show-queue");
  await page.click(`${row(songs[0])} button.more`);
  await menu.getByRole("menuitem", { name: "Go to artist" }).click();
  assert.deepEqual(await openedPage(), { queueOpen: false, library: true, title: "Ann" });

  await page.click("#show-queue");
  await page.focus(`${row(songs[2])} .queue-song`);
  await page.keyboard.press("Shift+F10");
  await page.keyboard.press("End");
  await page.keyboard.press("Enter");
  assert.deepEqual(await inPage(page, ({ state }) => state.queue), [songs[0].id, songs[1].id]);
  assert.equal(await page.evaluate(() => document.getElementById("queue-dialog").open), true);
  await context.close();
});
