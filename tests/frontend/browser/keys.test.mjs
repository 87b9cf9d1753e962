import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { suiteBrowser, openPage, pageState, waitForText, calls, catalogueRecord } from "./online-fixtures.mjs";

let browser;
before(async () => {
  browser = await suiteBrowser();
});
after(async () => {
  await browser?.close();
});

const cid = (name) => (name + "___________").slice(0, 11);
const songs = ["a", "b", "c"].map((name) => catalogueRecord(cid(name), "Song " + name.toUpperCase(), "Artist " + name));

async function open({ answers = {}, ...options } = {}) {
  const session = await openPage(browser, {
    homeSeed: false,
    answers: { HomeCatalogue: songs, RelatedCatalogue: [], ...answers },
    ...options,
  });
  await waitForText(session.page, "featured-title", "Song A");
  return session;
}

async function playFirst(page) {
  await page.click("#featured-play");
  await waitForText(page, "playback-status", "Streaming");
}

function focused(page) {
  return page.evaluate(() => document.activeElement?.id || document.activeElement?.tagName);
}

function blur(page) {
  return page.evaluate(() => document.activeElement?.blur());
}

function dialogOpen(page, id) {
  return page.evaluate((dialogId) => document.getElementById(dialogId).open, id);
}

test("shortcut labels name Control off the Mac and Command on it", async () => {
  const expectations = [
    ["Linux x86_64", "Control", "Ctrl"],
    ["MacIntel", "Meta", "Command"],
  ];
  for (const [platform, attribute, shown] of expectations) {
    const session = await open({ platform });
    try {
      const labels = await session.page.evaluate(() =>
        ["nav-home", "next", "art", "search", "appearance"].map((id) => [
          document.getElementById(id).getAttribute("aria-keyshortcuts"),
          document.getElementById(id).title,
        ]),
      );
      assert.deepEqual(labels, [
        [`${attribute}+1`, `Home (${shown}+1)`],
        [`${attribute}+ArrowRight`, `Next song (${shown}+Right Arrow)`],
        [`${attribute}+3`, `Open Now Playing (${shown}+3)`],
        [`${attribute}+f`, `Search music (${shown}+F)`],
        [`${attribute}+,`, `Appearance (${shown}+,)`],
      ], platform);
    } finally {
      await session.close();
    }
  }
});

test("the now-playing shortcut needs a song and works with Control and Command alike", async () => {
  const session = await open();
  const { page } = session;
  try {
    await page.keyboard.press("Control+3");
    assert.equal(await dialogOpen(page, "now-playing"), false, "nothing selected");

    await playFirst(page);
    await page.keyboard.press("Meta+3");
    assert.equal(await dialogOpen(page, "now-playing"), true);
    await page.keyboard.press("Control+3");
    assert.equal(await dialogOpen(page, "now-playing"), false);
    assert.equal(await focused(page), "art");
    assert.equal(await page.getAttribute("#art", "title"), "Open Now Playing");

    await page.keyboard.press("Control+3");
    await page.keyboard.press("Control+f");
    assert.equal(await dialogOpen(page, "now-playing"), false);
    assert.equal(await focused(page), "search", "the view closes without focusing the cover");

    await page.keyboard.press("Control+2");
    assert.equal(await focused(page), "nav-library");
    assert.equal(await page.isVisible("#library-view"), true);

    await page.keyboard.press("Control+,");
    assert.equal(await dialogOpen(page, "settings"), true);
    await page.keyboard.press("Control+1");
    assert.equal(await page.isVisible("#library-view"), true, "shortcuts do nothing while a dialog is open");
    await page.keyboard.press("Escape");
    await page.keyboard.press("Control+1");
    assert.equal(await page.isVisible("#home-view"), true);
    assert.equal(await focused(page), "nav-home");
  } finally {
    await session.close();
  }
});

test("arrow shortcuts leave text fields and sliders alone and step elsewhere", async () => {
  const session = await open();
  const { page } = session;
  try {
    await playFirst(page);
    await page.fill("#search", "abc");
    await page.focus("#search");
    await page.keyboard.press("Control+ArrowRight");
    await page.focus("#volume");
    await page.keyboard.press("Control+ArrowRight");
    assert.equal((await pageState(page)).selected, cid("a"));

    await blur(page);
    await page.keyboard.press("Control+ArrowRight");
    assert.equal((await pageState(page)).selected, cid("b"));
    await page.keyboard.press("Meta+ArrowLeft");
    assert.equal((await pageState(page)).selected, cid("a"));
    await page.keyboard.press("Control+Shift+ArrowRight");
    assert.equal((await pageState(page)).selected, cid("a"), "Shift makes it no shortcut");
  } finally {
    await session.close();
  }
});

test("space toggles playback only outside buttons, fields and dialogs", async () => {
  const session = await open();
  const { page } = session;
  try {
    await blur(page);
    await page.keyboard.press(" ");
    assert.equal(await page.textContent("#playback-status"), "Choose a song to start listening.");

    await playFirst(page);
    await blur(page);
    await page.keyboard.press(" ");
    await waitForText(page, "playback-status", "Paused");

    await page.focus("#shuffle");
    await page.keyboard.press(" ");
    assert.equal(await page.getAttribute("#shuffle", "aria-pressed"), "true", "the focused button acts");
    assert.equal(await page.textContent("#playback-status"), "Paused", "and only that button");

    await page.focus("#search");
    await page.keyboard.press(" ");
    assert.equal(await page.inputValue("#search"), " ");

    await page.click("#appearance");
    assert.equal(await dialogOpen(page, "settings"), true);
    await blur(page);
    await page.keyboard.press(" ");
    assert.equal(await page.textContent("#playback-status"), "Paused");
  } finally {
    await session.close();
  }
});

test("keyboard mode follows the last key or pointer press", async () => {
  const session = await open();
  const { page } = session;
  try {
    const mode = () => page.evaluate(() => document.documentElement.dataset.keyboard);
    await page.keyboard.press("Tab");
    assert.equal(await mode(), "true");
    await page.mouse.click(5, 5);
    assert.equal(await mode(), "false");
  } finally {
    await session.close();
  }
});

test("the floating-player focus shortcut and button follow the setting", async () => {
  const session = await open({ answers: { FocusFloatingPlayer: { reject: "no floating player" } } });
  const { page } = session;
  try {
    // Until a song is loaded the floating player is hidden, with nothing to focus.
    assert.equal(await page.isDisabled("#focus-pill"), true);
    await page.keyboard.press("Control+4");
    assert.equal((await calls(page, "FocusFloatingPlayer")).length, 0);
    await playFirst(page);

    await page.keyboard.press("Control+4");
    assert.equal((await calls(page, "FocusFloatingPlayer")).length, 1);
    await waitForText(page, "status", "Couldn’t focus the floating player.");

    await page.click("#appearance");
    await page.uncheck("#floating-player");
    assert.equal(await page.isDisabled("#focus-pill"), true);
    await page.keyboard.press("Escape");
    await page.keyboard.press("Control+4");
    assert.equal((await calls(page, "FocusFloatingPlayer")).length, 1, "off: nothing happens");

    await page.click("#appearance");
    await page.check("#floating-player");
    await page.evaluate(() => (window.__answers.FocusFloatingPlayer = null));
    await page.click("#focus-pill");
    assert.equal((await calls(page, "FocusFloatingPlayer")).length, 2);
    assert.equal(await dialogOpen(page, "settings"), false, "the settings close before the floating player takes focus");
  } finally {
    await session.close();
  }
});
