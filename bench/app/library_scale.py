"""What a library's size costs the real app, from 1,000 songs to a million,
and what importing a gigabyte costs beside `cp -r && sync`; app_bench.py
runs it with --scale.

For each size the app starts on a generated library: library.json (the
records of app_runs.write_index) and details.sqlite with every song's
details, as an import of this build leaves them, without the audio files.
With --no-details the database is left out, as for a library imported
before details existed: the background fill then looks at every song (and,
finding no file, marks it read) during the first minute.

A page script

- takes the page's own mark for the library drawn ("orvina:library-answered",
  set once the whole list has been drawn; and "orvina:library-first-rows"
  where the page draws its first rows from the first piece of the answer);
- stays idle until a minute after the launch, while the bench reads the CPU
  ticks of the process tree from the list drawn to the minute, and the
  proportional set size (PSS) of the tree and of each process at its end,
  with the part of it that is each process's own memory (anonymous and
  shared-memory pages; the rest is mapped files, shared libraries above all,
  whose share depends on what else runs on the machine);
- then opens the library view and times the first click of the Albums tab,
  from the click to the next frame, and types the same three phrases as
  app_keys_bench.py one key a frame, taking each key's input handler with
  the layout of its result.

The import copies eight files of 128 MiB of random bytes (about 1 GiB,
read from the page cache) into an empty library through the page's
ImportFolders, timed in the page from the call to its answer, beside
`cp -r` of the same folder followed by `sync`, and reads the tree's CPU
from two to thirty seconds after the import's answer: background work that
an import leaves behind.
"""
import json
import os
import sqlite3
import shutil
import statistics
import subprocess
import tempfile
import threading
import time

from app_runs import load_average, run_page_script, stop
from process_tree import tree, tree_ticks

TICKS = os.sysconf("SC_CLK_TCK")
IDLE_UNTIL = 60          # seconds after the launch
PSS_AT = 58              # seconds after the launch
RUN_LIMIT = 600          # seconds a run may take at most
PHRASES = ["morning riv", "golden band 12", "sumer sesions"]


def write_large_index(folder, size):
    """library.json for `size` songs, written a record at a time in the
    index's own form (the same records as app_runs.write_index)."""
    import hashlib
    os.makedirs(folder, mode=0o700, exist_ok=True)
    with open(os.path.join(folder, "library.json"), "w", encoding="utf-8") as file:
        file.write("[")
        for number in range(size):
            record = (
                '%s\n  {\n    "id": "%s",\n    "title": "A song title number %d",\n    "artist": "Artist %d",\n'
                '    "album": "An album called %d",\n    "ext": ".mp3",\n    "art": "%s"\n  }'
                % ("," if number else "", hashlib.sha256(b"track %d" % number).hexdigest(), number, number % 700,
                   number % 2500, "image/jpeg" if number % 3 == 0 else ""))
            file.write(record)
        file.write("\n]" if size else "]")


def write_details(folder, size):
    """details.sqlite with every song of write_large_index filled and read, in
    the database's second version (builds after it add their columns as they
    open it)."""
    import hashlib
    database = sqlite3.connect(os.path.join(folder, "details.sqlite"))
    try:
        database.execute("PRAGMA journal_mode=WAL")
        database.execute(
            "CREATE TABLE songs(id TEXT PRIMARY KEY NOT NULL,"
            " track INTEGER NOT NULL DEFAULT 0, track_total INTEGER NOT NULL DEFAULT 0,"
            " disc INTEGER NOT NULL DEFAULT 0, disc_total INTEGER NOT NULL DEFAULT 0,"
            " year INTEGER NOT NULL DEFAULT 0, genre TEXT NOT NULL DEFAULT '', album_artist TEXT NOT NULL DEFAULT '',"
            " duration_ms INTEGER NOT NULL DEFAULT 0, codec TEXT NOT NULL DEFAULT '', bitrate INTEGER NOT NULL DEFAULT 0,"
            " sample_rate INTEGER NOT NULL DEFAULT 0, channels INTEGER NOT NULL DEFAULT 0,"
            " added INTEGER NOT NULL DEFAULT 0, filled INTEGER NOT NULL DEFAULT 0,"
            " plays INTEGER NOT NULL DEFAULT 0, last_played INTEGER NOT NULL DEFAULT 0, skips INTEGER NOT NULL DEFAULT 0,"
            " tags_read INTEGER NOT NULL DEFAULT 0) WITHOUT ROWID")
        added = 1767225600000
        database.executemany(
            "INSERT INTO songs(id, track, track_total, year, genre, album_artist, duration_ms, codec, bitrate,"
            " sample_rate, channels, added, filled, tags_read) VALUES (?, ?, 12, ?, 'Rock', ?, ?, 'MP3', 192000,"
            " 44100, 2, ?, 1, 1)",
            ((hashlib.sha256(b"track %d" % number).hexdigest(), number % 12 + 1, 1970 + number % 50,
              "Artist %d" % (number % 700), 120000 + number % 180000, added + number) for number in range(size)))
        database.execute("PRAGMA user_version=2")
        database.commit()
    finally:
        database.close()


SCALE_SCRIPT = """
const launched = %(launched)f;
const phrases = %(phrases)s;
const limit = Date.now() + %(limit)d * 1000;
const mark = (name) => { const e = performance.getEntriesByName(name)[0]; return e ? performance.timeOrigin + e.startTime : null; };
while (!mark("orvina:library-answered")) {
  if (Date.now() > limit) return { error: "the library was never drawn" };
  await new Promise((resolve) => setTimeout(resolve, 20));
}
const result = { drawn: mark("orvina:library-answered") / 1000 - launched, firstRows: null };
if (mark("orvina:library-first-rows")) result.firstRows = mark("orvina:library-first-rows") / 1000 - launched;
// Idle until a minute after the launch, while the bench reads the CPU and the memory.
while (Date.now() / 1000 < launched + %(idle)d) await new Promise((resolve) => setTimeout(resolve, 250));
const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
document.getElementById("nav-library").click();
await frame(); await frame();
const albums = document.querySelector('#browse-tabs button[data-tab="albums"]');
let begin = performance.now();
albums.click();
await frame();
result.albums = performance.now() - begin;
document.querySelector('#browse-tabs button[data-tab="songs"]').click();
await frame(); await frame();
const box = document.getElementById("search");
const list = document.getElementById("tracks");
const keys = [];
for (const text of phrases) {
  for (let length = 1; length <= text.length; length += 1) {
    begin = performance.now();
    box.value = text.slice(0, length);
    box.dispatchEvent(new Event("input", { bubbles: true }));
    void list.offsetHeight;
    keys.push(performance.now() - begin);
    await frame();
  }
}
result.keys = keys;
return result;
"""


def quantile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(len(ordered) * share))]


def memory_kib(pid):
    """PSS, and the part of it that is the process's own memory (anonymous
    and shared-memory pages): the rest is the files the process maps,
    shared libraries above all, whose share depends on what else runs on
    the machine."""
    found = {"Pss": 0, "Pss_Anon": 0, "Pss_Shmem": 0}
    try:
        with open(f"/proc/{pid}/smaps_rollup") as rollup:
            for line in rollup:
                key = line.split(":")[0]
                if key in found:
                    found[key] = int(line.split()[1])
    except OSError:
        pass
    return found["Pss"], found["Pss_Anon"] + found["Pss_Shmem"]


def scale_run(player, home_class, size, details=True):
    """One start on a library of `size` songs; the figures, or an error text."""
    home = home_class()
    try:
        write_large_index(home.library, size)
        if details:
            write_details(home.library, size)
        launched = time.time()
        process, script = run_page_script(player, home, SCALE_SCRIPT % {
            "launched": launched, "phrases": json.dumps(PHRASES), "limit": RUN_LIMIT, "idle": IDLE_UNTIL})
        samples = []
        memory = {}
        stop_sampling = threading.Event()

        def sample():
            while not stop_sampling.is_set():
                try:
                    samples.append((time.time(), tree_ticks(process.pid)))
                except (OSError, ValueError):
                    pass
                if not memory and time.time() >= launched + PSS_AT:
                    pids, table = tree(process.pid)
                    for pid in pids:
                        pss, own = memory_kib(pid)
                        name = table[pid][2]
                        memory[name] = memory.get(name, 0) + pss / 1024
                        memory["own:" + name] = memory.get("own:" + name, 0) + own / 1024
                stop_sampling.wait(0.5)

        sampler = threading.Thread(target=sample)
        sampler.start()
        try:
            output, _ = process.communicate(timeout=RUN_LIMIT + IDLE_UNTIL)
        except subprocess.TimeoutExpired:
            return {"error": "timed out"}
        finally:
            stop_sampling.set()
            sampler.join()
            stop(process)
            os.unlink(script)
        lines = output.strip().splitlines()
        if not lines:
            return {"error": "no answer from the page"}
        value = json.loads(lines[-1])
        if "error" in value:
            return value
        drawn_at = launched + value["drawn"]
        window = [(t, ticks) for t, ticks in samples if drawn_at + 1 <= t <= launched + IDLE_UNTIL]
        cpu = None
        if len(window) >= 2:
            cpu = 100.0 * (window[-1][1] - window[0][1]) / TICKS / (window[-1][0] - window[0][0])
        return {"drawn": value["drawn"], "firstRows": value.get("firstRows"), "albums": value["albums"],
                "key p90": quantile(value["keys"], 0.9), "cpu": cpu, "memory": memory}
    finally:
        home.remove()


IMPORT_SCRIPT = """
const begin = performance.now();
const result = await window.orvina.Desktop.ImportFolders();
const took = performance.now() - begin;
const ended = Date.now();
await new Promise((resolve) => setTimeout(resolve, 30000));
return { seconds: took / 1000, ended: ended / 1000, added: result.added, failed: result.failed };
"""


def make_import_sources(folder):
    os.makedirs(folder, exist_ok=True)
    for number in range(1, 9):
        with open(os.path.join(folder, f"track{number}.flac"), "wb") as file:
            for _ in range(128):
                file.write(os.urandom(1 << 20))


def warm(folder):
    for name in os.listdir(folder):
        with open(os.path.join(folder, name), "rb") as file:
            while file.read(1 << 24):
                pass


def import_run(player, home_class, sources):
    home = home_class()
    try:
        warm(sources)
        subprocess.run(["sync"], check=False)
        with tempfile.NamedTemporaryFile("w", suffix=".js", delete=False) as file:
            file.write(IMPORT_SCRIPT)
            script = file.name
        process = player.start(home, ["--run-script", script, "--pick", sources])
        samples = []
        stop_sampling = threading.Event()

        def sample():
            while not stop_sampling.is_set():
                try:
                    samples.append((time.time(), tree_ticks(process.pid)))
                except (OSError, ValueError):
                    pass
                stop_sampling.wait(0.5)

        sampler = threading.Thread(target=sample)
        sampler.start()
        try:
            output, _ = process.communicate(timeout=300)
        finally:
            stop_sampling.set()
            sampler.join()
            stop(process)
            os.unlink(script)
        value = json.loads(output.strip().splitlines()[-1])
        window = [(t, ticks) for t, ticks in samples if value["ended"] + 2 <= t <= value["ended"] + 30]
        cpu = None
        if len(window) >= 2:
            cpu = 100.0 * (window[-1][1] - window[0][1]) / TICKS / (window[-1][0] - window[0][0])
        return {"seconds": value["seconds"], "added": value["added"], "cpu": cpu}
    finally:
        home.remove()


def copy_and_sync(sources, scratch):
    warm(sources)
    subprocess.run(["sync"], check=False)
    target = os.path.join(scratch, "copy")
    begin = time.monotonic()
    subprocess.run(["cp", "-r", sources, target], check=True)
    subprocess.run(["sync"], check=True)
    took = time.monotonic() - begin
    shutil.rmtree(target)
    subprocess.run(["sync"], check=False)
    return took


def run(players, home_class, sizes, rounds, with_import, details=True):
    """Runs every size for every build, interleaved, then the import; prints the table."""
    rows = {}
    loads = [load_average()]

    def note(row, label, value):
        if value is not None:
            rows.setdefault(row, {}).setdefault(label, []).append(value)

    for round_number in range(rounds):
        order = players[round_number % len(players):] + players[:round_number % len(players)]
        for size in sizes:
            for player in order:
                figures = scale_run(player, home_class, size, details)
                name = f"{size:,} songs"
                if "error" in figures:
                    print(f"  {player.label}, {name}: {figures['error']}", flush=True)
                    continue
                pss = {process: value for process, value in figures["memory"].items() if ":" not in process}
                own = {process[4:]: value for process, value in figures["memory"].items() if process.startswith("own:")}
                print(f"  {player.label}, {name}: drawn {figures['drawn']:.2f} s, albums {figures['albums']:.0f} ms, "
                      f"key p90 {figures['key p90']:.0f} ms, CPU {figures['cpu'] or 0:.1f} %, "
                      f"PSS {sum(pss.values()):.0f} MiB, own {sum(own.values()):.0f} MiB", flush=True)
                note(f"{name}: launch -> list drawn (s)", player.label, figures["drawn"])
                note(f"{name}: launch -> first rows (s)", player.label, figures["firstRows"])
                note(f"{name}: PSS of the tree (MiB)", player.label, sum(pss.values()) or None)
                for process, value in sorted(pss.items()):
                    note(f"{name}:   PSS of {process} (MiB)", player.label, value)
                note(f"{name}: own memory of the tree (MiB)", player.label, sum(own.values()) or None)
                for process, value in sorted(own.items()):
                    note(f"{name}:   own memory of {process} (MiB)", player.label, value)
                note(f"{name}: first Albums click (ms)", player.label, figures["albums"])
                note(f"{name}: filter keystroke p90 (ms)", player.label, figures["key p90"])
                note(f"{name}: CPU % from list drawn to 1 min", player.label, figures["cpu"])
            loads.append(load_average())
    if with_import:
        scratch = tempfile.mkdtemp(prefix="orvina-bench-import-", dir="/var/tmp")
        try:
            sources = os.path.join(scratch, "Music")
            make_import_sources(sources)
            for round_number in range(rounds):
                order = players[round_number % len(players):] + players[:round_number % len(players)]
                note("1 GiB: cp -r && sync (s)", "cp", copy_and_sync(sources, scratch))
                for player in order:
                    figures = import_run(player, home_class, sources)
                    print(f"  {player.label}, 1 GiB import: {figures['seconds']:.2f} s, {figures['added']} added, "
                          f"CPU after {figures['cpu'] or 0:.1f} %", flush=True)
                    note("1 GiB: import (s)", player.label, figures["seconds"])
                    note("1 GiB: CPU % from 2 to 30 s after the import", player.label, figures["cpu"])
                loads.append(load_average())
        finally:
            shutil.rmtree(scratch, ignore_errors=True)

    labels = [player.label for player in players]
    print(f"Orvina library scale: {rounds} rounds interleaved, load average {loads[0]} at start, "
          f"{loads[-1]} at end; medians of the rounds; "
          f"{'every song with its details' if details else 'no details.sqlite (the fill reads every song)'}")
    print(f"{'':52}" + "".join(f"{label:>12}" for label in labels))
    cp = statistics.median(rows["1 GiB: cp -r && sync (s)"]["cp"]) if "1 GiB: cp -r && sync (s)" in rows else None
    for row, values in rows.items():
        if row.startswith("1 GiB: cp"):
            print(f"{row:52}" + f"{cp:12.2f}")
            continue
        medians = [statistics.median(values[label]) if values.get(label) else None for label in labels]
        print(f"{row:52}" + "".join(f"{'-':>12}" if m is None else f"{m:12.3f}" if m < 10 else f"{m:12.1f}"
                                    for m in medians))
        if row == "1 GiB: import (s)" and cp:
            print(f"{'1 GiB: import / (cp -r && sync)':52}" + "".join(
                f"{'-':>12}" if m is None else f"{m / cp:12.2f}" for m in medians))
    # Each size against the smallest: the start's growth and the memory a song adds.
    median = lambda row, label: statistics.median(rows[row][label]) if rows.get(row, {}).get(label) else None
    smallest = min(sizes) if sizes else None
    for size in sorted(sizes):
        if size == smallest:
            continue
        name, base = f"{size:,} songs", f"{smallest:,} songs"
        for what in ("launch -> first rows (s)", "launch -> list drawn (s)"):
            ratios = [(median(f"{name}: {what}", label), median(f"{base}: {what}", label)) for label in labels]
            print(f"{name + ': ' + what.split(' (')[0] + ' / ' + base:52}" + "".join(
                f"{'-':>12}" if not (a and b) else f"{a / b:12.2f}" for a, b in ratios))
        for what in ("PSS of the tree", "own memory of the tree"):
            growth = [(median(f"{name}: {what} (MiB)", label), median(f"{base}: {what} (MiB)", label)) for label in labels]
            print(f"{name + ': ' + what + ', KiB a song more':52}" + "".join(
                f"{'-':>12}" if a is None or b is None else f"{(a - b) * 1024 / (size - smallest):12.3f}"
                for a, b in growth))
