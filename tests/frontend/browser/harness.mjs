// Shared set-up of the browser suites: serves the real front-end files on
// loopback (index.html filled in as the host fills it) and drives Debian's
// Chromium headless through playwright-core.
import http from "node:http";
import fs from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const here = path.dirname(fileURLToPath(import.meta.url));
export const frontendRoot = path.resolve(here, "../../../frontend");

const mediaTypes = {
  ".html": "text/html; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".json": "application/json",
  ".svg": "image/svg+xml",
};

function escapeAttribute(text) {
  return text.replace(/&/g, "&amp;").replace(/"/g, "&quot;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
}

// Fills the placeholders of index.html the way the host does.
export function renderIndex(html, services = {}) {
  const page = {
    discoveryBase: "https://music.orvina.app/tessary/api/discovery/",
    audiusApiHost: "api.audius.co",
    thumbnailHost: "i.ytimg.com",
    localMedia: "",
    ...services,
  };
  return html
    .replaceAll("{{csp-media}}", services.cspMedia ?? "")
    .replaceAll("{{csp-images}}", services.cspImages ?? "")
    .replaceAll("{{services}}", escapeAttribute(JSON.stringify(page)));
}

// Starts a server for the front end. `routes(request, response)` may answer
// extra paths (fake media, streams) and returns true when it did.
export async function startServer({ routes, services } = {}) {
  const server = http.createServer(async (request, response) => {
    try {
      if (routes && (await routes(request, response))) return;
      const url = new URL(request.url, "http://localhost");
      let file = url.pathname === "/" ? "/index.html" : decodeURIComponent(url.pathname);
      const resolved = path.resolve(frontendRoot, "." + file);
      if (!resolved.startsWith(frontendRoot + path.sep)) throw new Error("outside");
      let body = await fs.readFile(resolved);
      if (file === "/index.html") body = Buffer.from(renderIndex(body.toString("utf8"), services));
      response.writeHead(200, { "Content-Type": mediaTypes[path.extname(file)] ?? "application/octet-stream" });
      response.end(body);
    } catch {
      response.writeHead(404, { "Content-Type": "text/plain; charset=utf-8" });
      response.end("404 page not found\n");
    }
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  return { url: `http://127.0.0.1:${port}`, close: () => new Promise((resolve) => server.close(resolve)) };
}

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
// that runs in the page and returns { methods, onNotch } style fakes; see the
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
