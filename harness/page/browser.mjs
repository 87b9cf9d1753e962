// Debian's Chromium, headless through playwright-core, and the fake bridge
// that stands in for the host, for the browser suites and the page
// benchmarks. playwright-core is the one npm package the project uses,
// installed beside tests/frontend/package.json.
import fs from "node:fs/promises";
import { createRequire } from "node:module";
import os from "node:os";
import path from "node:path";

const { chromium } = createRequire(new URL("../../tests/frontend/package.json", import.meta.url))("playwright-core");

// Chromium keeps files of its own in the temporary folder (the media
// session's artwork, for the desktop's media controls) and leaves them
// behind when it is ended; each browser gets a folder of its own, removed
// when it is closed.
export async function launchBrowser() {
  const scratch = await fs.mkdtemp(path.join(os.tmpdir(), "orvina-chromium-"));
  const browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    args: [
      "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
      "--disable-background-networking", "--disable-component-update", "--disable-sync",
      "--autoplay-policy=no-user-gesture-required",
    ],
    env: { ...process.env, TMPDIR: scratch },
  });
  const close = browser.close.bind(browser);
  browser.close = async (...options) => {
    try {
      await close(...options);
    } finally {
      await fs.rm(scratch, { recursive: true, force: true });
    }
  };
  return browser;
}

// Installs window.orvina before the page's scripts run. `setup` is a function
// that runs in the page and returns the fake Desktop methods by name; see the
// suites for examples. Calls are recorded in window.__calls.
export async function installFakeBridge(page, setup, argument) {
  await page.addInitScript(
    ([source, arg]) => {
      const make = new Function(`return (${source})`)();
      const methods = make(arg) || {};
      const handlers = {};
      window.__calls = [];
      const desktop = {};
      for (const [name, impl] of Object.entries(methods)) {
        desktop[name] = (...args) => {
          window.__calls.push({ name, args });
          try {
            return Promise.resolve(impl(...args));
          } catch (error) {
            return Promise.reject(error);
          }
        };
      }
      window.orvina = {
        Desktop: desktop,
        on(name, handler) {
          (handlers[name] ||= []).push(handler);
        },
      };
      window.__emit = (name, ...args) => (handlers[name] || []).forEach((handler) => handler(...args));
    },
    [setup.toString(), argument ?? null],
  );
}
