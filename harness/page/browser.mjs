// Debian's Chromium, headless through playwright-core, and the fake bridge
// that stands in for the host, for the browser suites and the page
// benchmarks. playwright-core is the one npm package the project uses,
// installed beside tests/frontend/package.json.
import { createRequire } from "node:module";

const { chromium } = createRequire(new URL("../../tests/frontend/package.json", import.meta.url))("playwright-core");

export async function launchBrowser() {
  return chromium.launch({
    executablePath: "/usr/bin/chromium",
    args: [
      "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
      "--disable-background-networking", "--disable-component-update", "--disable-sync",
      "--autoplay-policy=no-user-gesture-required",
    ],
  });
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
