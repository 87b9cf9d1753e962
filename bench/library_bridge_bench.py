#!/usr/bin/python3
"""Time of the page's Library() call over the real bridge, at 20,000 and 100,000 tracks.

How to run (release build, on a display; about 2 minutes):
    cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release && cmake --build build/release --target orvina
    tests/tools/with-display.sh /usr/bin/python3 bench/library_bridge_bench.py build/release [--rounds 5]

Each run starts the real app in script mode on a library folder whose index lists N tracks, waits
for the page to settle, then calls window.orvina.Desktop.Library() eight times in a row and keeps
the times of the last seven (the first call warms the caches). The sizes run interleaved, so that
a change in the machine's load touches both. Printed: the median per size with the spread of the
rounds' medians, and the load average before and after.
"""
import hashlib
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

SIZES = (20000, 100000)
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


def load_average():
    with open("/proc/loadavg") as file:
        return " ".join(file.read().split()[:3])


def write_index(folder, size):
    """library.json with `size` tracks of ordinary lengths, in the index's own layout."""
    os.makedirs(folder, mode=0o700, exist_ok=True)
    tracks = []
    for number in range(size):
        tracks.append({
            "id": hashlib.sha256(b"track %d" % number).hexdigest(),
            "title": "A song title number %d" % number,
            "artist": "Artist %d" % (number % 700),
            "album": "An album called %d" % (number % 2500),
            "ext": ".mp3",
            "art": "image/jpeg" if number % 3 == 0 else "",
        })
    with open(os.path.join(folder, "library.json"), "w") as file:
        file.write(json.dumps(tracks, indent=2, ensure_ascii=False))


def run_once(binary, home, size):
    script = os.path.join(home, "bench.js")
    with open(script, "w") as file:
        file.write(SCRIPT)
    env = dict(os.environ)
    env.update({
        "HOME": home,
        "XDG_CONFIG_HOME": os.path.join(home, "config"),
        "XDG_DATA_HOME": os.path.join(home, "data"),
        "XDG_CACHE_HOME": os.path.join(home, "cache"),
        "XDG_RUNTIME_DIR": os.path.join(home, "runtime"),
        "NO_AT_BRIDGE": "1",
    })
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
    completed = subprocess.run([binary, "--run-script", script], env=env, capture_output=True, text=True,
                               timeout=300)
    lines = [line for line in completed.stdout.splitlines() if line.strip()]
    if completed.returncode != 0 or not lines:
        raise SystemExit(f"run failed: {completed.stderr}")
    value = json.loads(lines[-1])
    if value["length"] != size:
        raise SystemExit(f"Library() gave {value['length']} tracks, expected {size}")
    return statistics.median(value["times"][1:])


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    binary = os.path.join(sys.argv[1], "orvina")
    rounds = int(sys.argv[sys.argv.index("--rounds") + 1]) if "--rounds" in sys.argv else 5
    print("load average at start:", load_average())
    homes = {}
    for size in SIZES:
        homes[size] = tempfile.mkdtemp(prefix=f"orvina-bridge-bench-{size}-")
        write_index(os.path.join(homes[size], "config", "Orvina Music"), size)
    results = {size: [] for size in SIZES}
    try:
        for round_number in range(rounds):
            order = SIZES if round_number % 2 == 0 else tuple(reversed(SIZES))
            for size in order:
                results[size].append(run_once(binary, homes[size], size))
            print(f"round {round_number + 1}: " +
                  ", ".join(f"{size}: {results[size][-1]:.1f} ms" for size in SIZES), flush=True)
    finally:
        for home in homes.values():
            shutil.rmtree(home, ignore_errors=True)
    for size in SIZES:
        times = results[size]
        print(f"Library() at {size} tracks: median {statistics.median(times):.1f} ms "
              f"(rounds from {min(times):.1f} to {max(times):.1f} ms)")
    print("load average at end:", load_average())


if __name__ == "__main__":
    main()
