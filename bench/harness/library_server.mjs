// Serves the page with a benchmark's library and details beside it, as
// "/bench-library.json" and "/bench-details.json", for the browse benches'
// fake bridges to fetch. `root` defaults to this tree's frontend/.
import { startServer } from "../../harness/page/page-server.mjs";

export function serveBenchLibrary({ root, tracks, details }) {
  const files = {
    "/bench-library.json": JSON.stringify(tracks),
    "/bench-details.json": JSON.stringify(details),
  };
  return startServer({
    ...(root ? { root } : {}),
    routes(request, response) {
      const body = files[new URL(request.url, "http://x").pathname];
      if (body === undefined) return false;
      response.writeHead(200, { "Content-Type": "application/json" });
      response.end(body);
      return true;
    },
  });
}
