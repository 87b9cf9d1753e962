// The page names only generic font families. The web engine looks up every
// named family that the desktop lacks, again for each size and weight in use,
// before it falls back; a list of platform fonts ("Segoe UI", Cantarell, …)
// held the first frame back by half a second or more on a desktop without them.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const frontendRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../../frontend");
const generic = new Set([
  "system-ui", "sans-serif", "serif", "monospace", "cursive", "fantasy", "math", "emoji",
  "ui-sans-serif", "ui-serif", "ui-monospace", "ui-rounded", "inherit", "initial", "unset",
]);

// The families of each `font-family:` or `font:` value in a text (a style
// sheet, or a script that sets styles or draws text on a canvas).
function familiesIn(text) {
  const found = [];
  const declaration = /font(-family)?\s*[:=]\s*["'`]?([^;}"'`\n]*(?:["'][^"'\n]*["'][^;}"'`\n]*)*)/g;
  for (const [, familyOnly, value] of text.matchAll(declaration)) {
    // In the `font` shorthand the families follow the size (and line height).
    const list = familyOnly ? value : value.replace(/^.*?\d(?:px|rem|em|%|pt)(?:\s*\/\s*[\d.]+\w*)?\s+/, "");
    if (!familyOnly && list === value && !/[,"']/.test(value)) continue;  // `font: inherit` and the like
    for (const family of list.split(",")) {
      const name = family.trim().replace(/^["']|["']$/g, "").replace(/\s*!important$/, "");
      if (name) found.push(name);
    }
  }
  return found;
}

function pageFiles(folder) {
  const files = [];
  for (const entry of fs.readdirSync(folder, { withFileTypes: true })) {
    const full = path.join(folder, entry.name);
    if (entry.isDirectory()) files.push(...pageFiles(full));
    else if (/\.(css|js|html)$/.test(entry.name)) files.push(full);
  }
  return files;
}

test("the reader finds named and generic families in both forms", () => {
  const cases = [
    ["a { font: 15px/1.4 system-ui, \"Segoe UI\", sans-serif; }", ["system-ui", "Segoe UI", "sans-serif"]],
    ["a { font-family: Cantarell, monospace }", ["Cantarell", "monospace"]],
    ["context.font = \"600 12px 'Noto Sans', sans-serif\";", ["Noto Sans", "sans-serif"]],
    ["button { font: inherit; }", []],
  ];
  for (const [text, families] of cases) assert.deepEqual(familiesIn(text), families, text);
});

test("the page's styles and scripts name no font family but generic ones", () => {
  const named = [];
  for (const file of pageFiles(frontendRoot)) {
    for (const family of familiesIn(fs.readFileSync(file, "utf8"))) {
      if (!generic.has(family.toLowerCase())) named.push(`${path.relative(frontendRoot, file)}: ${family}`);
    }
  }
  assert.deepEqual(named, []);
});
