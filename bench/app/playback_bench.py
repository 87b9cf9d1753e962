#!/usr/bin/python3
"""Playback through a real sound card, recorded: the gap at the junction of
two halves of one sweep for each format (WAV, FLAC, MP3, Opus, AAC in MP4), then the
CPU of the whole process tree (and of the sound server) and its memory while
a long MP3 plays, for each build given, interleaved round by round.

    harness/with-display.sh /usr/bin/python3 bench/app/playback_bench.py [--rounds N] [--cpu-seconds S] LABEL=BINARY...
    harness/with-display.sh /usr/bin/python3 bench/app/playback_bench.py before=/path/to/old/orvina after=build/release/orvina

The sound card is a private pulseaudio with one null sink, recorded through
its monitor (harness/audio/). Junction figures, per format: the time added
(+) or lost (-) at the junction, the longest near-silence there and inside
the first half (ms), the largest sample-to-sample jump there and inside.
CPU is % of one core over the window, from /proc ticks; memory is the tree's
resident and proportional set sizes at the window's end.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [os.path.join(here, "..", "harness"), os.path.join(here, "..", "..", "harness", "app"),
                os.path.join(here, "..", "..", "harness", "audio")]
from app_runs import load_average  # noqa: E402
from app_session import Home  # noqa: E402
from process_tree import pss_kib, rss_kib, tree, tree_ticks, tree_ticks_by_name  # noqa: E402
import junction  # noqa: E402
import sound_server  # noqa: E402
import tones  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")
CPU_SETTLE = 8
FORMATS = tones.FORMATS + ("m4a",)

# Imports the picks, plays them in title order from the first at full volume
# and waits for the end (or, for the CPU window, `hold` milliseconds).
SCRIPT = """
const until = async (check, limit = 60000) => {
  const start = performance.now();
  while (!check() && performance.now() - start < limit) await new Promise((resolve) => setTimeout(resolve, 50));
};
const { state } = await import("/js/model/state.js");
const playback = await import("/js/model/playback.js");
await window.orvina.Desktop.Import();
await until(() => state.tracks.length === %(count)d);
const player = playback.audio();
player.volume = 1;
state.autoplay = false;
const songs = [...state.tracks].sort((a, b) => a.title.localeCompare(b.title));
playback.playSelection(songs[0], songs);
if (%(hold)d > 0) await new Promise((resolve) => setTimeout(resolve, %(hold)d));
else await until(() => player.ended);
return true;
"""


def run_app(binary, home, server, picks, hold_ms=0):
    with tempfile.NamedTemporaryFile("w", suffix=".js", delete=False) as file:
        file.write(SCRIPT % {"count": len(picks), "hold": hold_ms})
    command = [binary, "--run-script", file.name]
    for pick in picks:
        command += ["--pick", pick]
    process = subprocess.Popen(command, env=home.env(server.env()), stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    return process, file.name


def junction_figures(binary, server, pair, reference):
    home = Home()
    try:
        recording = os.path.join(home.path, "recording.raw")
        recorder = server.record(recording)
        process, script = run_app(binary, home, server, list(pair))
        process.wait(timeout=120)
        os.unlink(script)
        server.finish(recorder)
        return junction.analyse(recording, reference, tones.CUT)
    finally:
        home.remove()


def playing_costs(binary, server, song, seconds):
    home = Home()
    try:
        process, script = run_app(binary, home, server, [song], hold_ms=int((CPU_SETTLE + seconds + 3) * 1000))
        time.sleep(CPU_SETTLE)
        start_tree, start_server, began = tree_ticks(process.pid), server.cpu_ticks(), time.monotonic()
        start_each = tree_ticks_by_name(process.pid)
        time.sleep(seconds)
        elapsed = time.monotonic() - began
        tree_cpu = (tree_ticks(process.pid) - start_tree) / TICKS / elapsed * 100
        server_cpu = (server.cpu_ticks() - start_server) / TICKS / elapsed * 100
        each = {name: (ticks - start_each.get(name, 0)) / TICKS / elapsed * 100
                for name, ticks in tree_ticks_by_name(process.pid).items()}
        pids, _ = tree(process.pid)
        rss = sum(rss_kib(pid) for pid in pids) / 1024
        pss = sum(pss_kib(pid) for pid in pids) / 1024
        process.wait(timeout=60)
        os.unlink(script)
        costs = {"cpu": tree_cpu, "server cpu": server_cpu, "rss": rss, "pss": pss}
        for name in ("orvina", "WebKitWebProces", "WebKitNetworkPr"):
            costs["cpu of " + name] = each.get(name, 0.0)
        return costs
    finally:
        home.remove()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--cpu-seconds", type=float, default=30)
    parser.add_argument("--skip", action="append", default=[], choices=["gap", "cpu"])
    parser.add_argument("builds", nargs="+", help="LABEL=BINARY")
    arguments = parser.parse_args()
    builds = [tuple(build.split("=", 1)) for build in arguments.builds]
    missing = tones.encoders_missing(FORMATS)
    if missing or not sound_server.available():
        sys.exit("needs pulseaudio, parec and " + ", ".join(missing or ["nothing else"]))

    folder = tempfile.mkdtemp(prefix="orvina-playback-bench-")
    server = sound_server.SoundServer()
    results = {label: {} for label, _ in builds}
    loads = []
    try:
        reference, pairs = tones.cut_pair(folder, FORMATS)
        long_wav = os.path.join(folder, "Long noise.wav")
        import random
        generator = random.Random(7)
        noise = [0.3 * (generator.random() * 2 - 1) for _ in range(int(60 * tones.RATE))]
        tones.write_wav(long_wav, noise)
        long_song = tones.encode(long_wav, "mp3")
        for round_number in range(arguments.rounds):
            order = builds[round_number % len(builds):] + builds[:round_number % len(builds)]
            for label, binary in order:
                rows = results[label]
                if "gap" not in arguments.skip:
                    for kind in FORMATS:
                        figures = junction_figures(binary, server, pairs[kind], reference)
                        if "error" in figures:
                            rows.setdefault(f"{kind}: recordings not analysed ({figures['error']})", []).append(1)
                            continue
                        for key, name in (("added_ms", "added at junction (ms)"),
                                          ("quiet_ms_junction", "longest quiet at junction (ms)"),
                                          ("quiet_ms_inside", "longest quiet inside (ms)"),
                                          ("jump_junction", "largest jump at junction"),
                                          ("jump_inside", "largest jump inside"),
                                          ("error_junction", "largest error at junction"),
                                          ("error_inside", "largest error inside")):
                            rows.setdefault(f"{kind}: {name}", []).append(figures[key])
                if "cpu" not in arguments.skip:
                    costs = playing_costs(binary, server, long_song, arguments.cpu_seconds)
                    for key, name in (("cpu", "CPU % of the tree while playing"),
                                      ("cpu of orvina", "  of which the app's own process"),
                                      ("cpu of WebKitWebProces", "  of which the web process"),
                                      ("cpu of WebKitNetworkPr", "  of which the network process"),
                                      ("server cpu", "CPU % of the sound server"),
                                      ("rss", "RSS of the tree while playing (MiB)"),
                                      ("pss", "PSS of the tree while playing (MiB)")):
                        rows.setdefault(name, []).append(costs[key])
            loads.append(load_average())
    finally:
        server.stop()
        shutil.rmtree(folder, ignore_errors=True)

    labels = [label for label, _ in builds]
    names = []
    for label in labels:
        for name in results[label]:
            if name not in names:
                names.append(name)
    print(f"Orvina playback bench: {arguments.rounds} rounds interleaved, load averages {'; '.join(loads)}, "
          "medians (each round's figures in brackets)")
    print(" " * 52 + "".join(f"{label:>28}" for label in labels))
    for name in names:
        cells = []
        for label in labels:
            values = results[label].get(name, [])
            if not values:
                cells.append(f"{'-':>28}")
                continue
            shown = ", ".join(f"{value:g}" if isinstance(value, int) else f"{value:.2f}" for value in values)
            cells.append(f"{statistics.median(values):>10.2f} [{shown}]".rjust(28))
        print(f"{name:<52}" + "".join(cells))


if __name__ == "__main__":
    main()
