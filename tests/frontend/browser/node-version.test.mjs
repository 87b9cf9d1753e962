// Which Node.js runs the browser suites, and that the pinned playwright-core
// accepts it: Debian 12's own Node.js is 18, other machines carry 20 or
// later, and a playwright-core that refuses the one in use fails every suite
// with a message about Node instead of the page.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";

const manifest = JSON.parse(
  fs.readFileSync(new URL("../node_modules/playwright-core/package.json", import.meta.url), "utf8"),
);
const pinned = JSON.parse(fs.readFileSync(new URL("../package.json", import.meta.url), "utf8"));

// Whether `version` ("18.20.4") meets a range of the form ">=18" or ">=18.2.0".
function meets(version, range) {
  const floor = /^>=\s*(\d+)(?:\.(\d+))?(?:\.(\d+))?$/.exec(range.trim());
  assert.ok(floor, `playwright-core's engines.node is "${range}", a form this check does not read`);
  const have = version.split(".").map(Number);
  for (let part = 0; part < 3; part += 1) {
    const want = Number(floor[part + 1] ?? 0);
    if (have[part] !== want) return have[part] > want;
  }
  return true;
}

test(`Node.js ${process.versions.node} with playwright-core ${manifest.version}`, () => {
  console.log(`node ${process.version} (${process.execPath}), playwright-core ${manifest.version}`);
  assert.equal(manifest.version, pinned.dependencies["playwright-core"], "the installed playwright-core is the pinned one");
  assert.ok(meets(process.versions.node, manifest.engines.node),
    `playwright-core ${manifest.version} needs Node.js ${manifest.engines.node}, this is ${process.version}`);
});
