// The script the shell installs in the page before the page's own scripts
// run. It gives the page window.orvina.Desktop (one promise-returning function
// per bound method) and window.orvina.on(name, handler) for native events.
// Calls travel as JSON text so that every argument serialises; the native side
// answers with JSON text, or rejects with the error's text. A large answer
// comes as "@" and the address on the page's own origin to fetch it from
// (shell/answer_store.h).
#pragma once

#include <string>
#include <vector>

#include "shell/shell.h"

namespace orvina::shell {

// The script for these bound methods.
std::string pageBridgeScript(const std::vector<BoundMethod>& methods);

// The script's text; "%METHODS%" stands for a JSON array of the bound method names.
inline constexpr const char* pageBridgeTemplate = R"JS(
(() => {
  "use strict";
  if (window.orvina) return;
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.orvina;
  if (!channel) return;
  const names = %METHODS%;
  const handlers = new Map();
  const fetchAnswer = window.fetch.bind(window);
  const call = (method, args) =>
    channel.postMessage(JSON.stringify({ method, args })).then(
      (text) => {
        if (typeof text !== "string" || text === "") return null;
        if (text[0] !== "@") return JSON.parse(text);
        return fetchAnswer(text.slice(1), { cache: "no-store" }).then((response) => {
          if (!response.ok) throw new Error("the answer of " + method + " was lost");
          return response.json();
        });
      },
      (error) => {
        const message = error && typeof error === "object" && "message" in error ? error.message : String(error);
        throw new Error(message);
      });
  const desktop = {};
  for (const name of names) desktop[name] = (...args) => call(name, args);
  Object.freeze(desktop);
  const on = (name, handler) => {
    if (typeof handler !== "function") return;
    if (!handlers.has(name)) handlers.set(name, []);
    handlers.get(name).push(handler);
  };
  Object.defineProperty(window, "orvina", { value: Object.freeze({ Desktop: desktop, on }), enumerable: false });
  Object.defineProperty(window, "__orvinaDispatch", {
    value: (name, args) => {
      for (const handler of handlers.get(name) || []) {
        try { handler(...args); } catch (error) { setTimeout(() => { throw error; }); }
      }
    },
    enumerable: false,
  });
})();
)JS";

}  // namespace orvina::shell
