#!/usr/bin/python3
"""Where the app's start goes: a timeline from launching the process to the
home view painted, with medians over several cold starts of each build.

    harness/with-display.sh /usr/bin/python3 bench/app/startup_bench.py [--runs N] [--songs N] LABEL=BINARY...

Each start gets a fresh home (no web cache, no local storage, no saved look),
under openbox as in bench/app/app_bench.py. Builds given together run
interleaved, run by run, each run beginning with the next. The timeline joins three sources, all as seconds
after the launch:

- the host's own marks (ORVINA_START_TRACE: main, library opened, GTK ready,
  window shown, web view created, page asked for, window mapped, the first
  and last request for the page's files, load committed and finished);
  builds without them simply lack those rows;
- the start of each child process (the web engine's network and web
  processes), from their start times in /proc;
- the page's performance entries: the document's request and response, its
  sub-resources (styles, scripts, modules), parse end, first paint, the
  page's own marks (wired, library answered, home painted) and load.

"window visible" is when xdotool first finds the window viewable, as in
bench/app/app_bench.py (which polls the same way), so it compares across builds.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [os.path.join(here, "..", "harness"), os.path.join(here, "..", "..", "harness", "app")]
from app_runs import visible_window, write_index  # noqa: E402
from app_session import Home, WindowManager  # noqa: E402
from process_tree import process_table, tree  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")

SCRIPT = """
const waited = Date.now();
const marked = (name) => performance.getEntriesByName(name).length > 0;
// A page without the library's method (the engine's floor, bench/app/startup_floor.cpp) never answers it.
const asks = Boolean(window.orvina && window.orvina.Desktop && window.orvina.Desktop.Library);
while (!(marked("orvina:home-painted") && (marked("orvina:library-answered") || !asks)) && Date.now() - waited < 8000) {
  await new Promise((resolve) => setTimeout(resolve, 20));
}
const at = (value) => (value === undefined || value === null || value === 0 ? null : performance.timeOrigin + value);
const navigation = performance.getEntriesByType("navigation")[0] || {};
const entries = { "page: navigation start": performance.timeOrigin };
entries["page: document requested"] = at(navigation.requestStart);
entries["page: document received"] = at(navigation.responseEnd);
entries["page: document parsed (interactive)"] = at(navigation.domInteractive);
entries["page: DOMContentLoaded"] = at(navigation.domContentLoadedEventStart);
entries["page: load event"] = at(navigation.loadEventStart);
const resources = performance.getEntriesByType("resource").filter((entry) => entry.name.startsWith("orvina://app/"));
const styles = resources.filter((entry) => entry.name.endsWith(".css"));
const scripts = resources.filter((entry) => entry.name.endsWith(".js"));
if (styles.length) entries["page: styles received"] = at(Math.max(...styles.map((entry) => entry.responseEnd)));
if (scripts.length) {
  entries["page: first script requested"] = at(Math.min(...scripts.map((entry) => entry.startTime)));
  entries["page: last script received"] = at(Math.max(...scripts.map((entry) => entry.responseEnd)));
}
for (const paint of performance.getEntriesByType("paint")) entries["page: " + paint.name] = at(paint.startTime);
for (const mark of performance.getEntriesByType("mark")) {
  if (mark.name.startsWith("orvina:")) entries["page: " + mark.name.slice(7)] = at(mark.startTime);
}
return { entries, requests: resources.length + 1, scripts: scripts.length };
"""


class Watcher(threading.Thread):
    """Notes when the window first shows and when each child process started."""

    def __init__(self, process):
        super().__init__(daemon=True)
        self.process = process
        self.visible = None
        self.children = {}
        self.done = False

    def run(self):
        own_start = None
        while not self.done and self.process.poll() is None:
            table = process_table()
            pids, _ = tree(self.process.pid, table)
            for pid in pids:
                try:
                    with open(f"/proc/{pid}/stat") as stat:
                        text = stat.read()
                except OSError:
                    continue
                started = int(text[text.rindex(")") + 2:].split()[19])
                if pid == self.process.pid:
                    own_start = started
                elif own_start is not None:
                    name = table[pid][2]
                    self.children.setdefault(f"process: {name} started", (started - own_start) / TICKS)
            if self.visible is None and visible_window(self.process.pid, "^Orvina$"):
                self.visible = time.monotonic()
            time.sleep(0.01)


def one_start(binary, songs):
    home = Home()
    try:
        if songs:
            write_index(home.library, songs)
        with tempfile.NamedTemporaryFile("w", suffix=".js", delete=False) as file:
            file.write(SCRIPT)
        launched_wall = time.time()
        launched = time.monotonic()
        process = subprocess.Popen([binary, "--run-script", file.name], env=home.env({"ORVINA_START_TRACE": "1"}),
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        watcher = Watcher(process)
        watcher.start()
        try:
            output, errors = process.communicate(timeout=120)
        finally:
            watcher.done = True
            watcher.join()
            os.unlink(file.name)
        times = dict(watcher.children)
        if watcher.visible is not None:
            times["window visible (xdotool)"] = watcher.visible - launched
        for line in errors.splitlines():
            parts = line.split()
            if len(parts) == 3 and parts[0] == "orvina-start":
                name = "host: " + parts[1]
                # A mark given more than once (each page request) keeps its first and its last time.
                times[name + " (last)" if name in times else name] = float(parts[2]) / 1000 - launched_wall
        lines = output.strip().splitlines()
        if process.returncode != 0 or not lines:
            raise RuntimeError(f"the start script failed: {errors[-2000:]}")
        value = json.loads(lines[-1])
        for name, stamp in value["entries"].items():
            if stamp:
                times[name] = stamp / 1000 - launched_wall
        times["page: requests"] = value["requests"]
        return times
    finally:
        home.remove()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("builds", nargs="+", help="LABEL=path/to/orvina")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--songs", type=int, default=0, help="songs in the library (library.json only)")
    options = parser.parse_args()
    builds = [build.split("=", 1) for build in options.builds]
    results = {label: [] for label, _ in builds}
    loads = [os.getloadavg()[0]]
    manager = WindowManager()
    try:
        for run in range(options.runs):
            # Each run begins one later in the list: whichever starts second
            # in a run starts a little later, so no build always holds that place.
            turn = run % len(builds)
            for label, binary in builds[turn:] + builds[:turn]:
                results[label].append(one_start(os.path.abspath(binary), options.songs))
                loads.append(os.getloadavg()[0])
    finally:
        manager.stop()

    labels = [label for label, _ in builds]
    medians = {}
    for label in labels:
        names = {name for run in results[label] for name in run}
        medians[label] = {name: statistics.median([run[name] for run in results[label] if name in run])
                          for name in names}
    order = sorted({name for label in labels for name in medians[label]},
                   key=lambda name: min(medians[label].get(name, 1e9) for label in labels))
    print(f"Orvina start timeline: {options.runs} runs interleaved, {options.songs} songs, "
          f"load average {min(loads):.1f}-{max(loads):.1f}; medians, seconds after launch")
    print(f"{'':46}" + "".join(f"{label:>12}" for label in labels))
    for name in order:
        cells = ""
        for label in labels:
            value = medians[label].get(name)
            if value is None:
                cells += f"{'-':>12}"
            elif name == "page: requests":
                cells += f"{value:12.0f}"
            else:
                cells += f"{value:12.3f}"
        print(f"{name:46}{cells}")


if __name__ == "__main__":
    main()
