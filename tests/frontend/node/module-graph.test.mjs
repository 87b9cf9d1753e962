// The page's module graph, walked from app.js: every import names a file that
// exists, no module imports from a layer above its own, there is no import
// cycle, and every file of the front end is in the build's list (a file left
// out of it is a 404 in the real app).
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const frontendRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../../frontend");

// Lowest first. app.js, at the top of the front end, sits above them all. A
// layer's subfolders (views/library/) belong to the layer.
const layers = ["pure", "platform", "model", "views", "outlets"];
const entry = "app.js";

// Line and block comments go first, so that an example in a comment is not
// taken for an import.
function withoutComments(source) {
  return source.replace(/\/\*[\s\S]*?\*\//g, "").replace(/^\s*\/\/.*$/gm, "");
}

// The specifiers of static imports, re-exports, side-effect imports and
// dynamic imports.
function importsOf(source) {
  const code = withoutComments(source);
  const found = [];
  const patterns = [
    /(?:^|[;}])\s*(?:import|export)\s[^;"'`]*?\sfrom\s*["']([^"']+)["']/gm,
    /(?:^|[;}])\s*import\s*["']([^"']+)["']/gm,
    /\bimport\(\s*["']([^"']+)["']\s*\)/g,
  ];
  for (const pattern of patterns) for (const match of code.matchAll(pattern)) found.push(match[1]);
  return found;
}

function layerOf(file) {
  if (file === entry) return layers.length;
  const parts = file.split("/");
  if (parts.length >= 3 && parts[0] === "js" && layers.includes(parts[1])) return layers.indexOf(parts[1]);
  return -1;
}

// Walks the graph from the entry. `read(file)` gives a module's source by its
// path relative to the front end's root, or null when there is no such file.
// Gives the modules reached and the problems found, one sentence each.
function walkModules(read) {
  const problems = [];
  const edges = new Map();
  const pending = [entry];
  while (pending.length > 0) {
    const file = pending.pop();
    if (edges.has(file)) continue;
    const source = read(file);
    edges.set(file, []);
    if (source === null) {
      problems.push(`${file} does not exist`);
      continue;
    }
    if (layerOf(file) < 0) problems.push(`${file} is in no layer folder (js/${layers.join("|")}/)`);
    for (const specifier of importsOf(source)) {
      if (!specifier.startsWith("./") && !specifier.startsWith("../")) {
        problems.push(`${file} imports "${specifier}", which the page cannot resolve`);
        continue;
      }
      const target = path.posix.normalize(path.posix.join(path.posix.dirname(file), specifier));
      if (read(target) === null) {
        problems.push(`${file} imports ${target}, which does not exist`);
        continue;
      }
      edges.get(file).push(target);
      const [from, to] = [layerOf(file), layerOf(target)];
      if (from >= 0 && to > from) problems.push(`${file} imports upward from ${target}`);
      pending.push(target);
    }
  }

  const visiting = [];
  const done = new Set();
  const visit = (file) => {
    const index = visiting.indexOf(file);
    if (index >= 0) {
      problems.push(`import cycle: ${[...visiting.slice(index), file].join(" → ")}`);
      return;
    }
    if (done.has(file)) return;
    visiting.push(file);
    for (const target of edges.get(file) ?? []) visit(target);
    visiting.pop();
    done.add(file);
  };
  visit(entry);
  return { modules: [...edges.keys()], problems };
}

function filesUnder(root, folder = "") {
  const files = [];
  for (const item of fs.readdirSync(path.join(root, folder), { withFileTypes: true })) {
    const relative = folder ? `${folder}/${item.name}` : item.name;
    if (item.isDirectory()) files.push(...filesUnder(root, relative));
    else files.push(relative);
  }
  return files;
}

function readFrontend(file) {
  try {
    return fs.readFileSync(path.join(frontendRoot, file), "utf8");
  } catch {
    return null;
  }
}

// The files that frontend/CMakeLists.txt lists for embedding.
function embeddedList() {
  const text = fs.readFileSync(path.join(frontendRoot, "CMakeLists.txt"), "utf8").replace(/#.*$/gm, "");
  const block = /set\(\s*ORVINA_FRONTEND_FILES\s+([^)]*)\)/.exec(text);
  assert.ok(block, "frontend/CMakeLists.txt sets ORVINA_FRONTEND_FILES");
  return block[1].split(/\s+/).filter(Boolean);
}

test("the checker reports cycles, upward imports and missing files", () => {
  const graphs = [
    ["a sound graph", { "app.js": 'import { a } from "./js/views/a.js";', "js/views/a.js": 'export * from "../pure/b.js";', "js/pure/b.js": "" }, []],
    [
      "a cycle",
      {
        "app.js": 'import "./js/model/a.js";',
        "js/model/a.js": 'import { b } from "./b.js";',
        "js/model/b.js": 'import {\n  a,\n} from "./a.js";',
      },
      ["import cycle: js/model/a.js → js/model/b.js → js/model/a.js"],
    ],
    [
      "an upward import",
      { "app.js": 'import { a } from "./js/model/a.js";', "js/model/a.js": 'import { v } from "../views/v.js";', "js/views/v.js": "" },
      ["js/model/a.js imports upward from js/views/v.js"],
    ],
    [
      "a missing file and a bare name",
      { "app.js": 'import { a } from "./js/pure/gone.js";\nimport x from "lodash";' },
      ["app.js imports js/pure/gone.js, which does not exist", 'app.js imports "lodash", which the page cannot resolve'],
    ],
    [
      "a module outside the layers, and a dynamic import",
      { "app.js": 'const m = await import("./js/helpers.js");', "js/helpers.js": "" },
      ["js/helpers.js is in no layer folder (js/pure|platform|model|views|outlets/)"],
    ],
    [
      "a layer's subfolder, and an upward import from it",
      {
        "app.js": 'import "./js/views/library/a.js";',
        "js/views/library/a.js": 'import { b } from "../b.js";\nimport { o } from "../../outlets/o.js";',
        "js/views/b.js": "",
        "js/outlets/o.js": "",
      },
      ["js/views/library/a.js imports upward from js/outlets/o.js"],
    ],
    ["an import in a comment", { "app.js": '// import { a } from "./js/gone.js";\n/* import "./js/gone.js"; */' }, []],
  ];
  for (const [name, files, expected] of graphs) {
    const { problems } = walkModules((file) => files[file] ?? null);
    assert.deepEqual(problems.sort(), [...expected].sort(), name);
  }
});

test("the page's modules are layered, acyclic and all reached from app.js", () => {
  const { modules, problems } = walkModules(readFrontend);
  assert.deepEqual(problems, []);
  // Every module file is loaded by the page; an unreached one would also mean
  // that an import went unseen by the checker.
  const moduleFiles = filesUnder(frontendRoot, "js");
  assert.deepEqual(moduleFiles.filter((file) => !modules.includes(file)), []);
});

test("the build embeds exactly the front end's files", () => {
  const listed = embeddedList();
  // The build's list and Node's package file (which makes the modules ES modules for Node) are not the page's.
  const present = filesUnder(frontendRoot).filter((file) => file !== "CMakeLists.txt" && file !== "package.json");
  assert.deepEqual(present.filter((file) => !listed.includes(file)), [], "files missing from frontend/CMakeLists.txt");
  assert.deepEqual(listed.filter((file) => !present.includes(file)), [], "listed files that do not exist");
  assert.equal(new Set(listed).size, listed.length, "each file listed once");
});
