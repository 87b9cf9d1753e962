"""The native folders' include rules, read from README's "may use" table.

Every C++ source outside tests/ and bench/ lives in a folder of the table; each
#include "…" names an existing file, in its own folder or in one the table says
its folder may use; portable folders include no GTK or WebKit header (those
belong in a gtk/ folder); and the table's "may use" relation has no cycle, so
that the folders stack in one dependency order. The table is the only copy of
the rules: README says them, this test holds the code to them.

    /usr/bin/python3 tests/layout/include_rules_test.py [SOURCE_DIR]
"""
import os
import re
import sys
import tempfile
import unittest

SOURCE_SUFFIXES = (".h", ".hh", ".hpp", ".c", ".cc", ".cpp", ".mm")
# Folders of the tree that hold no area of the table: the suites, the
# benchmarks and build output.
UNCHECKED = {"tests", "bench", "build", "node_modules"}
# Headers of the windowing toolkit and the web engine, which only a gtk/
# folder may include.
PLATFORM_HEADER = re.compile(r"^(gtk|gdk|webkit2|JavaScriptCore|jsc|gtk-layer-shell)[/.]")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')
TABLE_HEADER = re.compile(r"^\|\s*Folder\s*\|.*\|\s*→\s*may use\s*\|\s*$")
BACKTICKED = re.compile(r"`([^`]+)`")


def folder_name(text):
    return text.strip().strip("/")


def read_table(readme_text):
    """The folders of README's "may use" table: {folder: set of folders, or
    None for "everything"}. Rows that are not native areas ("—") are left out.
    Gives (table, problems)."""
    table, problems = {}, []
    lines = readme_text.splitlines()
    start = next((index for index, line in enumerate(lines) if TABLE_HEADER.match(line)), None)
    if start is None:
        return table, ["README has no table with the columns Folder … → may use"]
    for line in lines[start + 2:]:
        if not line.startswith("|"):
            break
        cells = [cell.strip() for cell in line.strip().strip("|").split("|")]
        folders = [folder_name(name) for name in BACKTICKED.findall(cells[0])]
        uses = cells[-1]
        if uses == "—":
            continue
        if len(folders) != 1:
            problems.append(f"README's table row {cells[0]} names {len(folders)} folders, not one")
            continue
        if uses == "everything":
            allowed = None
        elif uses == "nothing":
            allowed = set()
        else:
            allowed = {folder_name(name) for name in BACKTICKED.findall(uses)}
            if not allowed:
                problems.append(f"README's table row {cells[0]} says neither folders, \"nothing\" nor \"everything\"")
        table[folders[0]] = allowed
    if not table:
        problems.append("README's \"may use\" table lists no folder")
    return table, problems


def cycle_in(table):
    """A cycle of the "may use" relation as a list of folders, or None."""
    state = {}

    def visit(folder, path):
        if state.get(folder) == "done":
            return None
        if folder in path:
            return path[path.index(folder):] + [folder]
        for used in sorted(table.get(folder) or ()):
            found = visit(used, path + [folder])
            if found:
                return found
        state[folder] = "done"
        return None

    for folder in sorted(table):
        found = visit(folder, [])
        if found:
            return found
    return None


def native_sources(root):
    for top in sorted(os.listdir(root)):
        if top.startswith(".") or top in UNCHECKED or not os.path.isdir(os.path.join(root, top)):
            continue
        for folder, subfolders, files in os.walk(os.path.join(root, top)):
            subfolders[:] = sorted(name for name in subfolders if not name.startswith("."))
            for name in sorted(files):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.relpath(os.path.join(folder, name), root)


def check(root):
    """Every problem of the tree at `root`, one sentence each."""
    with open(os.path.join(root, "README.md"), encoding="utf-8") as file:
        table, problems = read_table(file.read())
    for folder in sorted(table):
        if not os.path.isfile(os.path.join(root, folder, "CMakeLists.txt")):
            problems.append(f"{folder}/, a folder of README's table, has no CMakeLists.txt")
        for used in sorted(table[folder] or ()):
            if used not in table:
                problems.append(f"README's table lets {folder}/ use {used}/, which is not in the table")
    cycle = cycle_in(table)
    if cycle:
        problems.append("README's table goes round in a circle: " + " → ".join(cycle))

    for path in native_sources(root):
        folder = os.path.dirname(path)
        if folder not in table:
            problems.append(f"{path} is in {folder}/, which README's table does not list")
            continue
        allowed = table[folder]
        portable = os.path.basename(folder) != "gtk"
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as file:
            for number, line in enumerate(file, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                kind, name = match.groups()
                where = f"{path}:{number}"
                if kind == "<":
                    if portable and PLATFORM_HEADER.match(name):
                        problems.append(f"{where} includes <{name}>, a platform header, outside a gtk/ folder")
                    continue
                if not os.path.isfile(os.path.join(root, name)):
                    problems.append(f'{where} includes "{name}", which is no file of the tree')
                    continue
                target = os.path.dirname(name)
                if target == folder or allowed is None or target in allowed:
                    continue
                problems.append(f'{where} includes "{name}": {folder}/ may not use {target}/')
    return problems


class IncludeRules(unittest.TestCase):
    source_dir = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))

    def tree(self, files):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        for name, text in files.items():
            path = os.path.join(folder.name, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as file:
                file.write(text)
        return folder.name

    def test_the_checker_reports_each_kind_of_fault(self):
        readme = "\n".join([
            "| Folder | What lives there | → may use |",
            "|---|---|---|",
            "| `low/` | the floor | nothing |",
            "| `mid/` | above it | `low` |",
            "| `mid/gtk/` | its platform half | `mid` |",
            "| `top/` | the entry | everything |",
            "| `frontend/` | the page | — |",
            "",
        ])
        sound = {
            "README.md": readme,
            "low/CMakeLists.txt": "", "mid/CMakeLists.txt": "", "mid/gtk/CMakeLists.txt": "", "top/CMakeLists.txt": "",
            "low/a.h": "#include <string>\n",
            "mid/b.h": '#include "low/a.h"\n#include "mid/c.h"\n',
            "mid/c.h": "",
            "mid/gtk/d.cpp": '#include <gtk/gtk.h>\n#include "mid/b.h"\n',
            "top/main.cpp": '#include "mid/gtk/d.cpp"\n#include "low/a.h"\n',
            "tests/t.cpp": '#include "top/main.cpp"\n',
        }
        cases = [
            ("a sound tree", {}, []),
            ("an include upward", {"low/up.cpp": '#include "mid/b.h"\n'},
             ['low/up.cpp:1 includes "mid/b.h": low/ may not use mid/']),
            ("a portable file reaching its gtk/ half", {"mid/e.cpp": '// x\n#include "mid/gtk/d.cpp"\n'},
             ['mid/e.cpp:2 includes "mid/gtk/d.cpp": mid/ may not use mid/gtk/']),
            ("a platform header outside gtk/", {"mid/f.cpp": "#include <webkit2/webkit2.h>\n"},
             ["mid/f.cpp:1 includes <webkit2/webkit2.h>, a platform header, outside a gtk/ folder"]),
            ("an include of no file", {"low/g.cpp": '#include "low/gone.h"\n'},
             ['low/g.cpp:1 includes "low/gone.h", which is no file of the tree']),
            ("a folder the table does not list", {"other/h.cpp": ""},
             ["other/h.cpp is in other/, which README's table does not list"]),
            ("a circle in the table", {"README.md": readme.replace("| nothing |", "| `mid` |")},
             ["README's table goes round in a circle: low → mid → low"]),
        ]
        for name, change, expected in cases:
            with self.subTest(name):
                self.assertEqual(sorted(check(self.tree({**sound, **change}))), sorted(expected))

    def test_the_native_tree_keeps_the_readme_table(self):
        self.assertEqual(check(self.source_dir), [])


if __name__ == "__main__":
    if len(sys.argv) > 1:
        IncludeRules.source_dir = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
