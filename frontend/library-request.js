// Asks the host for the music library as the document starts, before the
// page's styles, its first frame and its main script: the host then reads
// and sends the library, and the web engine fetches the answer, while the
// page gets ready, instead of after. The library module takes this request
// (js/model/library.js) instead of making its own. Library changes that the
// host sends before that module listens are held for it here, in order.
"use strict";
(() => {
  const shell = window.orvina;
  const desktop = shell && shell.Desktop;
  if (!desktop || typeof desktop.Library !== "function") return;
  const request = { answer: null, changes: [], forward: null };
  if (typeof shell.on === "function") {
    shell.on("orvina:library", (payload) => {
      if (request.forward) request.forward(payload);
      else request.changes.push(payload);
    });
  }
  // The start-up benchmark reads when the library was asked for.
  performance.mark("orvina:library-asked");
  request.answer = desktop.Library();
  // A failed read is reported where the library module awaits it.
  request.answer.catch(() => {});
  Object.defineProperty(window, "orvinaLibraryRequest", { value: request, configurable: true });
})();
