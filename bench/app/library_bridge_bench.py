#!/usr/bin/python3
"""Time of the page's Library() call over the real bridge, at 20,000 and 100,000 tracks.

How to run (release build, on a display; about 2 minutes):
    harness/with-display.sh /usr/bin/python3 bench/app/library_bridge_bench.py build/release/orvina [--rounds 5] [--sizes 20000,100000]

Each run starts the real app in script mode on a library folder whose index lists N tracks, waits
for the page to settle, then calls window.orvina.Desktop.Library() eight times in a row and keeps
the times of the last seven (the first call warms the caches). The sizes run interleaved, so that
a change in the machine's load touches both. Printed: the median per size with the spread of the
rounds' medians, and the load average before and after.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [os.path.join(here, "..", "harness"), os.path.join(here, "..", "..", "harness", "app")]
from app_runs import load_average, write_index  # noqa: E402
from app_session import Home  # noqa: E402

CALLS = 8

SCRIPT = """
await new Promise((resolve) => setTimeout(resolve, 2000));
const times = [];
let length = 0;
for (let call = 0; call < %d; call++) {
  const start = performance.now();
  const tracks = await window.orvina.Desktop.Library();
  times.push(performance.now() - start);
  length = tracks.length;
}
return { length, times };
""" % CALLS


def run_once(binary, home, size):
    script = os.path.join(home.path, "bench.js")
    with open(script, "w") as file:
        file.write(SCRIPT)
    completed = subprocess.run([binary, "--run-script", script], env=home.env(), capture_output=True, text=True,
                               timeout=300)
    lines = [line for line in completed.stdout.splitlines() if line.strip()]
    if completed.returncode != 0 or not lines:
        raise SystemExit(f"run failed: {completed.stderr}")
    value = json.loads(lines[-1])
    if value["length"] != size:
        raise SystemExit(f"Library() gave {value['length']} tracks, expected {size}")
    return statistics.median(value["times"][1:])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary", help="path/to/orvina (or the build folder that holds it)")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--sizes", default="20000,100000")
    options = parser.parse_args()
    binary = options.binary
    if os.path.isdir(binary):
        binary = os.path.join(binary, "orvina")
    sizes = [int(size) for size in options.sizes.split(",")]
    print("load average at start:", load_average())
    homes = {}
    for size in sizes:
        homes[size] = Home()
        write_index(homes[size].library, size)
    results = {size: [] for size in sizes}
    try:
        for round_number in range(options.rounds):
            order = sizes if round_number % 2 == 0 else list(reversed(sizes))
            for size in order:
                results[size].append(run_once(binary, homes[size], size))
            print(f"round {round_number + 1}: " +
                  ", ".join(f"{size}: {results[size][-1]:.1f} ms" for size in sizes), flush=True)
    finally:
        for home in homes.values():
            home.remove()
    for size in sizes:
        times = results[size]
        print(f"Library() at {size} tracks: median {statistics.median(times):.1f} ms "
              f"(rounds from {min(times):.1f} to {max(times):.1f} ms)")
    print("load average at end:", load_average())


if __name__ == "__main__":
    main()
