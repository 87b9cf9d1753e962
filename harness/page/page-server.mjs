// Serves the real front-end files on loopback, index.html filled in as the
// host fills it, for the browser suites and the page benchmarks.
import http from "node:http";
import fs from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";

export const frontendRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../frontend");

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
