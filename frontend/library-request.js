// Asks the host for the music library as the document starts, before the
// page's styles, its first frame and its main script: the host then reads
// and sends the library, and the web engine fetches the answer, while the
// page gets ready, instead of after. The library module takes this request
// (js/model/library.js) instead of making its own. Where the document names
// the path of the library in pieces (its services' "libraryPieces"), the
// answer is read from there as it arrives; otherwise Library() gives it
// whole. Library changes that the host sends before that module listens are
// held for it here, in order.
"use strict";
(() => {
  const shell = window.orvina;
  const desktop = shell && shell.Desktop;
  if (!desktop || typeof desktop.Library !== "function") return;
  const request = { pieces: null, answer: null, changes: [], forward: null };
  if (typeof shell.on === "function") {
    shell.on("orvina:library", (payload) => {
      if (request.forward) request.forward(payload);
      else request.changes.push(payload);
    });
  }
  let path = "";
  try {
    const meta = document.querySelector('meta[name="orvina-services"]');
    const services = meta ? JSON.parse(meta.content) : null;
    if (services && typeof services.libraryPieces === "string" && services.libraryPieces.startsWith("/")) {
      path = services.libraryPieces;
    }
  } catch {
    // No services: the whole list from Library().
  }
  // The start-up benchmark reads when the library was asked for.
  performance.mark("orvina:library-asked");
  if (path) {
    // A failed fetch is the library module's to report.
    request.pieces = fetch(path, { cache: "no-store" }).then(
      (response) => (response.ok && response.body ? response : null),
      () => null);
  } else {
    request.answer = desktop.Library();
    // A failed read is reported where the library module awaits it.
    request.answer.catch(() => {});
  }
  Object.defineProperty(window, "orvinaLibraryRequest", { value: request, configurable: true });
})();
