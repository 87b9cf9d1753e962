// The script the shell installs in the page before the page's own scripts
// run. It gives the page window.orvina.Desktop (one promise-returning function
// per bound method) and window.orvina.on(name, handler) for native events.
// Calls travel as JSON text so that every argument serialises; the native side
// answers with the UTF-8 bytes of JSON text in an ArrayBuffer, or rejects with
// the error's text.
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
  const decoder = new TextDecoder();
  const call = (method, args) =>
    channel.postMessage(JSON.stringify({ method, args })).then(
      (answer) => {
        const text = answer instanceof ArrayBuffer ? decoder.decode(answer) : answer;
        return typeof text === "string" && text !== "" ? JSON.parse(text) : null;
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
