// Shared set-up of the browser suites: serves the real front-end files on
// loopback (index.html filled in as the host fills it) and drives Debian's
// Chromium headless through playwright-core.
import http from "node:http";
import fs from "node:fs/promises";
import os from "node:os";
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
    .replaceAll("{{services}}", escapeAttribute(JSON.stringify(page)))
    .replaceAll("{{root-style}}", "");
}

// Starts a server for the front end. `routes(request, response)` may answer
// extra paths (fake media, streams) and returns true when it did; `root`
// serves another copy of the front end (a benchmark compares two).
export async function startServer({ routes, services, root = frontendRoot } = {}) {
  const server = http.createServer(async (request, response) => {
    try {
      if (routes && (await routes(request, response))) return;
      const url = new URL(request.url, "http://localhost");
      let file = url.pathname === "/" ? "/index.html" : decodeURIComponent(url.pathname);
      const resolved = path.resolve(root, "." + file);
      if (!resolved.startsWith(root + path.sep)) throw new Error("outside");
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

// A WAV file of silence: 8 kHz, mono, 8-bit, so ten seconds are 80 kB.
export function wavBytes(seconds, sampleRate = 8000) {
  const samples = Math.round(seconds * sampleRate);
  const buffer = Buffer.alloc(44 + samples, 0x80);
  buffer.write("RIFF", 0, "ascii");
  buffer.writeUInt32LE(36 + samples, 4);
  buffer.write("WAVE", 8, "ascii");
  buffer.write("fmt ", 12, "ascii");
  buffer.writeUInt32LE(16, 16);
  buffer.writeUInt16LE(1, 20); // PCM
  buffer.writeUInt16LE(1, 22); // mono
  buffer.writeUInt32LE(sampleRate, 24);
  buffer.writeUInt32LE(sampleRate, 28); // bytes per second
  buffer.writeUInt16LE(1, 32); // block align
  buffer.writeUInt16LE(8, 34); // bits per sample
  buffer.write("data", 36, "ascii");
  buffer.writeUInt32LE(samples, 40);
  return buffer;
}

// Answers a GET for a media file with byte ranges, as the host's media
// handler does, so that the audio element can load, seek and play.
export function sendMedia(request, response, bytes, type = "audio/wav") {
  const total = bytes.length;
  const match = /^bytes=(\d*)-(\d*)$/.exec(request.headers.range ?? "");
  if (!match) {
    response.writeHead(200, { "Content-Type": type, "Content-Length": total, "Accept-Ranges": "bytes" });
    response.end(bytes);
    return;
  }
  let start = match[1] === "" ? Math.max(0, total - Number(match[2])) : Number(match[1]);
  let end = match[1] !== "" && match[2] !== "" ? Math.min(Number(match[2]), total - 1) : total - 1;
  if (start >= total || start > end) {
    response.writeHead(416, { "Content-Range": `bytes */${total}` });
    response.end();
    return;
  }
  response.writeHead(206, {
    "Content-Type": type,
    "Content-Length": end - start + 1,
    "Content-Range": `bytes ${start}-${end}/${total}`,
    "Accept-Ranges": "bytes",
  });
  response.end(bytes.subarray(start, end + 1));
}

// Puts records into the page's local storage before its scripts run, once
// per browser context, so that a reload sees what the page itself wrote.
export async function seedStorage(context, records) {
  await context.addInitScript((entries) => {
    if (sessionStorage.getItem("__seeded")) return;
    sessionStorage.setItem("__seeded", "1");
    localStorage.clear();
    for (const [key, value] of entries) localStorage.setItem(key, value);
  }, Object.entries(records).map(([key, value]) => [key, typeof value === "string" ? value : JSON.stringify(value)]));
}
