#!/usr/bin/python3
"""Typing in the search box of the real app (WebKitGTK), with large libraries:
the app starts on a library of N songs, and as soon as the list shows, a page
script types the same phrases as bench/page/library_page_bench.mjs, one key a frame.
For each key it takes the input handler and the layout of its result, and the
time its task waited after the frame before it (what the page ran meanwhile:
the search texts' preparation, the library view's grouping and sorting). The
three slowest keys of each run are printed as it ends (wait + key). The
engine's clock counts whole milliseconds.

    harness/with-display.sh /usr/bin/python3 bench/app/app_keys_bench.py [--rounds N] [--sizes 20000,100000] LABEL=BINARY...

Builds run interleaved, round by round, each round beginning one later in the
list; medians over the rounds are printed with the load average. The page
bench measures the same in Chromium, with more detail; this one is the engine
the listener has.
"""
import argparse
import json
import os
import statistics
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [os.path.join(here, "..", "harness"), os.path.join(here, "..", "..", "harness", "app")]
from app_runs import Player, load_average, run_page_script, stop, wait_window, write_index  # noqa: E402
from app_session import Home  # noqa: E402

PHRASES = ["morning riv", "golden band 12", "sumer sesions"]

TYPING_SCRIPT = """
const total = %d;
const phrases = %s;
const waited = Date.now();
const count = () => document.getElementById("track-count").textContent;
while (count() !== `${total} songs` || !document.querySelector("#tracks .track-row")) {
  if (Date.now() - waited > 60000) return { error: "the list never showed: " + count() };
  await new Promise((resolve) => setTimeout(resolve, 5));
}
await new Promise((resolve) => requestAnimationFrame(resolve));
const shownAt = performance.now();
const box = document.getElementById("search");
const list = document.getElementById("tracks");
const keys = [];
let frameAt = performance.now();
for (const text of phrases) {
  for (let length = 1; length <= text.length; length += 1) {
    const begin = performance.now();
    box.value = text.slice(0, length);
    box.dispatchEvent(new Event("input", { bubbles: true }));
    void list.offsetHeight;
    const end = performance.now();
    keys.push({ text: box.value, since: Math.round(begin - shownAt), key: end - begin, waited: begin - frameAt });
    await new Promise((resolve) => requestAnimationFrame(() => {
      frameAt = performance.now();
      setTimeout(resolve, 0);
    }));
  }
}
return keys;
"""


def typing(player, songs):
    home = Home()
    try:
        write_index(home.library, songs)
        process, script = run_page_script(player, home, TYPING_SCRIPT % (songs, json.dumps(PHRASES)))
        try:
            wait_window(process, player.window_name)
            output, _ = process.communicate(timeout=180)
            value = json.loads(output.strip().splitlines()[-1])
            if isinstance(value, dict):
                raise RuntimeError(value.get("error", "no keys"))
            return value
        finally:
            stop(process)
            os.unlink(script)
    finally:
        home.remove()


def quantile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(len(ordered) * share))]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("builds", nargs="+", help="LABEL=path/to/orvina")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--sizes", default="20000,100000")
    options = parser.parse_args()
    players = [Player(*build.split("=", 1)) for build in options.builds]
    sizes = [int(size) for size in options.sizes.split(",")]
    print("load average at start: %s" % load_average())
    rows = {}
    for round_number in range(options.rounds):
        order = players[round_number % len(players):] + players[:round_number % len(players)]
        for size in sizes:
            for player in order:
                keys = typing(player, size)
                slowest = sorted(keys, key=lambda key: -(key["key"] + key["waited"]))[:3]
                print("  %s, %d songs, slowest: %s" % (player.label, size, "; ".join(
                    '"%s" at +%d ms: %.0f + %.0f' % (key["text"], key["since"], key["waited"], key["key"])
                    for key in slowest)), flush=True)
                felt = [key["key"] + key["waited"] for key in keys]
                figures = {
                    "key median": statistics.median(key["key"] for key in keys),
                    "key p90": quantile([key["key"] for key in keys], 0.9),
                    "key worst": max(key["key"] for key in keys),
                    "wait + key median": statistics.median(felt),
                    "wait + key p90": quantile(felt, 0.9),
                    "wait + key worst": max(felt),
                }
                for name, value in figures.items():
                    rows.setdefault((size, name), {}).setdefault(player.label, []).append(value)
    labels = [player.label for player in players]
    print("%-32s" % "ms, median of %d rounds" % options.rounds + "".join("%12s" % label for label in labels))
    for (size, name), values in rows.items():
        print("%-32s" % ("%d songs, %s" % (size, name))
              + "".join("%12.1f" % statistics.median(values[label]) for label in labels))
    print("load average at end: %s" % load_average())


if __name__ == "__main__":
    main()
