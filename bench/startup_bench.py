#!/usr/bin/env python3
"""Start-up benchmark of the real app.

Measures, over several cold starts, the time from launching the process to the
page's load event and to the first bound call answered (Library), and the
resident memory of the app and its web processes once started. Run it on a
display (or under tests/tools/with-display.sh):

    tests/tools/with-display.sh /usr/bin/python3 bench/startup_bench.py build/test/orvina [runs]
"""
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from orvina_app import Home, find_windows  # noqa: E402

SCRIPT = """
const navigation = performance.getEntriesByType("navigation")[0];
const loaded = performance.timeOrigin + navigation.loadEventStart;
await window.orvina.Desktop.Library();
return { loaded, answered: Date.now() };
"""


def children(pid):
    found = subprocess.run(["ps", "-o", "pid=", "--ppid", str(pid)], capture_output=True, text=True)
    pids = [int(p) for p in found.stdout.split()]
    for child in list(pids):
        pids += children(child)
    return pids


def rss_kib(pid):
    """Resident memory and its anonymous part (the part that is the process's
    own; the rest is mostly the shared WebKit and GTK libraries)."""
    values = {"VmRSS:": 0, "RssAnon:": 0}
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                key = line.split(":")[0] + ":"
                if key in values:
                    values[key] = int(line.split()[1])
    except OSError:
        pass
    return values["VmRSS:"], values["RssAnon:"]


def process_name(pid):
    try:
        with open(f"/proc/{pid}/comm") as comm:
            return comm.read().strip()
    except OSError:
        return "?"


def main():
    binary = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    os.environ["ORVINA_BINARY"] = binary
    to_load, to_answer = [], []
    with tempfile.NamedTemporaryFile("w", suffix=".js", delete=False) as file:
        file.write(SCRIPT)
        script = file.name
    for _ in range(runs):
        home = Home()  # a fresh home: no web cache, no local storage
        started = time.time() * 1000
        done = subprocess.run([binary, "--run-script", script], env=home.env(), capture_output=True, text=True,
                              timeout=120)
        value = json.loads(done.stdout.strip().splitlines()[-1])
        to_load.append(value["loaded"] - started)
        to_answer.append(value["answered"] - started)
        home.remove()
    os.unlink(script)

    home = Home()
    app = subprocess.Popen([binary], env=home.env(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    find_windows("Orvina", pid=app.pid)
    time.sleep(5)
    memory = {}
    for pid in [app.pid] + children(app.pid):
        memory[f"{process_name(pid)}[{pid}]"] = rss_kib(pid)
    app.terminate()
    app.wait(timeout=30)
    home.remove()

    print(f"cold start to load event:      median {statistics.median(to_load):7.0f} ms "
          f"(min {min(to_load):.0f}, max {max(to_load):.0f}, {runs} runs)")
    print(f"cold start to first call back: median {statistics.median(to_answer):7.0f} ms "
          f"(min {min(to_answer):.0f}, max {max(to_answer):.0f})")
    total = sum(rss for rss, _ in memory.values())
    anonymous = sum(anon for _, anon in memory.values())
    for name, (rss, anon) in memory.items():
        print(f"resident memory {name:28s} {rss / 1024:7.1f} MiB ({anon / 1024:6.1f} MiB anonymous)")
    print(f"resident memory in all:                      {total / 1024:7.1f} MiB ({anonymous / 1024:6.1f} MiB anonymous)")


if __name__ == "__main__":
    main()
