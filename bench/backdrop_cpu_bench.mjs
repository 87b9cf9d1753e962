// CPU cost of the page's backdrop in headless Chromium: the page idles for a
// fixed time in each state and the CPU time of every browser process (read
// from /proc) is reported as a share of one core. Run from tests/frontend so
// playwright-core resolves:
//   cd tests/frontend && node ../../bench/backdrop_cpu_bench.mjs [seconds]
// Aim: nothing measurable when static, still or unfocused; at most 3 % of one
// core while a live palette animates.
import fs from "node:fs";
import os from "node:os";
import { openPage, startFixture } from "../tests/frontend/browser/appearance-page.mjs";

const seconds = Number(process.argv[2] ?? 20);
const ticksPerSecond = 100; // USER_HZ on Linux

function children() {
  const parents = new Map();
  for (const entry of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, "utf8");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      parents.set(Number(entry), { parent: Number(fields[1]), ticks: Number(fields[11]) + Number(fields[12]) });
    } catch {
      // The process ended while we looked.
    }
  }
  return parents;
}

// CPU ticks of every process below this one (the browser and its helpers).
function browserTicks() {
  const table = children();
  const own = new Set([process.pid]);
  let total = 0;
  let grew = true;
  while (grew) {
    grew = false;
    for (const [pid, { parent, ticks }] of table) {
      if (!own.has(pid) && own.has(parent)) {
        own.add(pid);
        total += ticks;
        grew = true;
      }
    }
  }
  return total;
}

async function measure(page) {
  await page.waitForTimeout(1000);
  const before = browserTicks();
  await page.waitForTimeout(seconds * 1000);
  const used = browserTicks() - before;
  return (100 * used) / ticksPerSecond / seconds;
}

const scenarios = [
  { name: "static palette (carbon)", appearance: { palette: "carbon", paletteVersion: 2 } },
  { name: "static palette, frosted deck", appearance: { palette: "cobalt", paletteVersion: 2, surface: "frosted" } },
  ...["aurora", "wavelength", "afterglow", "orbit"].map((palette) => ({
    name: `${palette} animating`,
    appearance: { palette, paletteVersion: 2 },
  })),
  { name: "aurora animating, frosted deck", appearance: { palette: "aurora", paletteVersion: 2, surface: "frosted" } },
  { name: "aurora with Reduce motion (still)", appearance: { palette: "aurora", paletteVersion: 2, reduce: true } },
  { name: "aurora, window unfocused", appearance: { palette: "aurora", paletteVersion: 2 }, unfocus: true },
];

const fixture = await startFixture();
console.log(`Backdrop CPU, ${seconds} s per state, 1280 × 760, ${os.cpus().length} cores, load ${os.loadavg()[0].toFixed(1)}`);
try {
  for (const scenario of scenarios) {
    const page = await openPage(fixture, { preferences: { appearance: scenario.appearance } });
    if (scenario.unfocus) {
      const session = await page.context().newCDPSession(page);
      await session.send("Emulation.setFocusEmulationEnabled", { enabled: false });
      const other = await page.context().newPage();
      await other.bringToFront();
      await page.waitForFunction(() => !document.hasFocus(), null, { timeout: 5000 });
    }
    const share = await measure(page);
    const timers = await page.evaluate(() => window.__backdropTimers());
    console.log(`${scenario.name.padEnd(36)} ${share.toFixed(2).padStart(6)} % of one core  (backdrop timers: ${timers})`);
    await page.context().close();
  }
} finally {
  await fixture.close();
}
