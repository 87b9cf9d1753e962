#!/usr/bin/python3
"""The app's everyday costs in one run: idle CPU (static and live backdrop,
shown and minimised), launch to window mapped, launch to the home view
painted, memory of the whole process tree after 10 s idle (empty and with
20,000 songs), close to process gone, and seeking in a local 200 MB WAV.

    harness/with-display.sh /usr/bin/python3 bench/app/app_bench.py [--rounds N] [--skip seek] LABEL=BINARY...
    harness/with-display.sh /usr/bin/python3 bench/app/app_bench.py --scale [SIZES] [--no-import] [--no-details] LABEL=BINARY...

With --scale it measures what a library's size costs instead (library_scale.py):
for each size (1,000 to 1,000,000 songs by default) launch to the list drawn,
the PSS of the tree and of each process, the first Albums click, the filter
keystroke p90 and the CPU over the first minute; and the 1 GiB import beside
`cp -r && sync`.

Several builds may be given (LABEL=path/to/orvina, e.g. before=... after=...);
they run interleaved, round by round, each round beginning one later in the
list (whichever runs second in a round starts a little later, so no build
may always hold that place), and the medians are printed side by side with
the load average. When an established player is installed
(audacious), the rows that apply to any player (window mapped, idle CPU,
memory, close) are measured for it too and printed as ratios; the bench works
without it. CPU is read from the /proc ticks of the process tree over a
window; memory is the proportional set size (PSS) from smaps_rollup, so
shared libraries count once across the tree.
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [here, os.path.join(here, "..", "harness"), os.path.join(here, "..", "..", "harness", "app")]
from app_runs import Player, run_page_script, stop, wait_window, write_index  # noqa: E402
from app_session import Home, WindowManager, close_window  # noqa: E402
from process_tree import pss_kib, tree, tree_ticks  # noqa: E402
from seeking import run_seeks, write_wav  # noqa: E402
import library_scale  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")
CPU_SETTLE = 6
CPU_WINDOW = 15
IDLE_SECONDS = 10
PEER = "audacious"


# ---- one player's rows ----------------------------------------------------------

PALETTE_SCRIPT = """
const palette = %s;
if (palette) document.querySelector(`#palettes button[data-palette="${palette}"]`).click();
await new Promise((resolve) => setTimeout(resolve, %d));
return true;
"""


def idle_cpu(player, palette, minimise):
    home = Home()
    try:
        stay = (CPU_SETTLE + CPU_WINDOW + 3) * 1000
        if player.orvina:
            process, script = run_page_script(player, home, PALETTE_SCRIPT % (json.dumps(palette), stay))
        else:
            process, script = player.start(home), None
        try:
            window, _ = wait_window(process, player.window_name)
            if minimise:
                time.sleep(1)
                subprocess.run(["xdotool", "windowminimize", window], check=False)
            time.sleep(CPU_SETTLE)
            before = tree_ticks(process.pid)
            time.sleep(CPU_WINDOW)
            used = tree_ticks(process.pid) - before
            return 100.0 * used / TICKS / CPU_WINDOW
        finally:
            stop(process)
            if script:
                os.unlink(script)
    finally:
        home.remove()


START_SCRIPT = """
const waited = Date.now();
while (!performance.getEntriesByName("orvina:home-painted").length && document.querySelector("script[src$='app.js']")
       && Date.now() - waited < 5000 && typeof window.orvina === "object" && %s) {
  await new Promise((resolve) => setTimeout(resolve, 20));
}
const paint = performance.getEntriesByType("paint").find((entry) => entry.name === "first-contentful-paint");
const home = performance.getEntriesByName("orvina:home-painted")[0];
const navigation = performance.getEntriesByType("navigation")[0];
const at = (value) => (value === undefined ? null : performance.timeOrigin + value);
return { firstPaint: at(paint && paint.startTime), home: at(home && home.startTime), load: at(navigation.loadEventStart) };
"""


def start_times(player, songs=0):
    """Launch to window mapped (s), and for Orvina launch to first paint, home painted and load (s)."""
    home = Home()
    try:
        if songs:
            write_index(home.library, songs)
        launched_wall = time.time()
        launched = time.monotonic()
        if player.orvina:
            process, script = run_page_script(player, home, START_SCRIPT % json.dumps(player.marks))
        else:
            process, script = player.start(home), None
        try:
            _, mapped = wait_window(process, player.window_name)
            result = {"mapped": mapped - launched}
            if player.orvina:
                output, _ = process.communicate(timeout=120)
                value = json.loads(output.strip().splitlines()[-1])
                for key in ("firstPaint", "home", "load"):
                    if value.get(key):
                        result[key] = value[key] / 1000 - launched_wall
            return result
        finally:
            stop(process)
            if script:
                os.unlink(script)
    finally:
        home.remove()


def memory_and_close(player, songs=0):
    """PSS of the tree after 10 s idle (MiB, per process name too) and the close time (s)."""
    home = Home()
    try:
        if songs:
            write_index(home.library, songs)
        process = player.start(home)
        try:
            window, _ = wait_window(process, player.window_name)
            time.sleep(IDLE_SECONDS)
            pids, table = tree(process.pid)
            parts = {}
            for pid in pids:
                name = table[pid][2]
                parts[name] = parts.get(name, 0) + pss_kib(pid) / 1024
            closed = None
            if not songs:
                asked = time.monotonic()
                close_window(window)
                try:
                    process.wait(timeout=30)
                    closed = time.monotonic() - asked
                except subprocess.TimeoutExpired:
                    closed = float("inf")
            return sum(parts.values()), parts, closed
        finally:
            stop(process)
    finally:
        home.remove()


# ---- seeking -------------------------------------------------------------------

def seek_times(player, wav, seeks=20):
    """The page's time of each seek (ms), or None when the run failed."""
    home = Home()
    try:
        return run_seeks(player.binary, home, wav, seeks)[0]
    except RuntimeError:
        return None
    finally:
        home.remove()


# ---- the table ------------------------------------------------------------------

def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("builds", nargs="+", help="LABEL=path/to/orvina")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--skip", action="append", default=[], help="cpu, start, memory, seek")
    parser.add_argument("--scale", nargs="?", const="1000,10000,100000,1000000", default=None,
                        help="instead: the library sizes to start on (library_scale.py), and the 1 GiB import")
    parser.add_argument("--no-import", action="store_true", help="with --scale: leave out the 1 GiB import")
    parser.add_argument("--no-details", action="store_true",
                        help="with --scale: libraries without details.sqlite (the background fill reads every song)")
    options = parser.parse_args()
    players = [Player(*build.split("=", 1)) for build in options.builds]
    if options.scale:
        manager = WindowManager()
        try:
            library_scale.run(players, Home, [int(size) for size in options.scale.split(",")], options.rounds,
                              not options.no_import, not options.no_details)
        finally:
            manager.stop()
        return
    peer = shutil.which(PEER)
    if peer:
        players.append(Player(PEER, peer, orvina=False))

    rows = {}

    def note(row, label, value):
        rows.setdefault(row, {}).setdefault(label, []).append(value)

    loads = [os.getloadavg()[0]]
    manager = WindowManager()
    wav_folder = tempfile.mkdtemp(prefix="orvina-bench-wav-")
    try:
        wav = None
        if "seek" not in options.skip:
            wav = os.path.join(wav_folder, "long.wav")
            write_wav(wav, 200)
        for round_number in range(options.rounds):
            turn = round_number % len(players)
            for player in players[turn:] + players[:turn]:
                if "cpu" not in options.skip:
                    note("CPU %, paused, shown, static palette", player.label, idle_cpu(player, "carbon", False))
                    if player.orvina:
                        note("CPU %, paused, shown, live palette (aurora)", player.label, idle_cpu(player, "aurora", False))
                        note("CPU %, paused, minimised, live palette (aurora)", player.label, idle_cpu(player, "aurora", True))
                if "start" not in options.skip:
                    times = start_times(player)
                    note("launch -> window mapped (s)", player.label, times["mapped"])
                    for key, row in (("firstPaint", "launch -> first paint (s)"), ("home", "launch -> home painted (s)"),
                                     ("load", "launch -> page load event (s)")):
                        if key in times:
                            note(row, player.label, times[key])
                    if player.orvina:
                        times = start_times(player, 20000)
                        for key, row in (("home", "launch -> home painted, 20k songs (s)"),
                                         ("load", "launch -> page load event, 20k songs (s)")):
                            if key in times:
                                note(row, player.label, times[key])
                if "memory" not in options.skip:
                    total, parts, closed = memory_and_close(player)
                    note("PSS after 10 s idle (MiB)", player.label, total)
                    for name, value in parts.items():
                        note(f"  PSS of {name} (MiB)", player.label, value)
                    note("close -> process gone (s)", player.label, closed)
                    if player.orvina:
                        total, parts, _ = memory_and_close(player, 20000)
                        note("PSS after 10 s idle, 20k songs (MiB)", player.label, total)
                        for name, value in parts.items():
                            note(f"  PSS of {name}, 20k songs (MiB)", player.label, value)
                if wav and player.orvina:
                    times = seek_times(player, wav)
                    if times:
                        note("seek median (ms)", player.label, statistics.median(times))
                        note("seek worst (ms)", player.label, max(times))
                        note("seek first three (ms)", player.label, statistics.mean(times[:3]))
                loads.append(os.getloadavg()[0])
    finally:
        manager.stop()
        shutil.rmtree(wav_folder, ignore_errors=True)

    labels = [player.label for player in players]
    print(f"Orvina app bench: {options.rounds} rounds interleaved, load average {min(loads):.1f}-{max(loads):.1f}, "
          f"medians of the rounds")
    print(f"{'':52}" + "".join(f"{label:>12}" for label in labels) + ("   ratio" if peer and len(labels) > 1 else ""))
    for row, values in rows.items():
        medians = [median(values.get(label, [])) for label in labels]
        cells = "".join(f"{'-':>12}" if m is None else f"{m:12.3f}" if m < 10 else f"{m:12.1f}" for m in medians)
        ratio = ""
        if peer and medians[-1] and medians[-2] is not None:
            ratio = f"   {medians[-2] / medians[-1]:.2f}x"
        print(f"{row:52}{cells}{ratio}")


if __name__ == "__main__":
    main()
