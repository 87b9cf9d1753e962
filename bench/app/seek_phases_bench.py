#!/usr/bin/python3
"""Where a seek's time goes: the same seeks as app_bench.py (play a local
200 MB WAV, wait 1 s, 20 seeks 300 ms apart across the file), with the web
engine's GStreamer log read back to split each seek into its phases.

    harness/with-display.sh /usr/bin/python3 bench/app/seek_phases_bench.py [--runs N] path/to/orvina

For each seek it prints the time the page measured (`currentTime` set to
`seeked`) and, from the engine's log: whether the engine had the target
already (served from its download buffer, no request) or had to ask the
audio server; the time from the seek to the source's request; from the
request to our response; from the response to the first data handed to the
engine's source (the network process holds media data before passing it on);
and from that data to the seek's end. Then it prints the number of requests
the source made and the medians. The log's own cost is small at these levels.
"""
import argparse
import os
import re
import shutil
import statistics
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [os.path.join(here, "..", "harness"), os.path.join(here, "..", "..", "harness", "app")]
from app_session import Home  # noqa: E402
from seeking import run_seeks, write_wav  # noqa: E402

GST_LOG = "webkitwebsrc:6,webkitmediaplayer:5"
STAMP = re.compile(r"^(\d+):(\d+):(\d+\.\d+)\s")


def run(binary, wav, seeks):
    home = Home()
    try:
        return run_seeks(binary, home, wav, seeks, {"GST_DEBUG": GST_LOG, "GST_DEBUG_NO_COLOR": "1"})
    finally:
        home.remove()


def phases(log):
    """One record per seek, in order, from the engine's log."""
    seeks, current, requests = [], None, {}
    for line in log.splitlines():
        stamp = STAMP.match(line)
        if not stamp:
            continue
        at = (int(stamp.group(1)) * 3600 + int(stamp.group(2)) * 60 + float(stamp.group(3))) * 1000
        if "[Seek] seek attempt to" in line:
            current = {"begin": at, "requests": []}
            seeks.append(current)
        elif current is None:
            continue
        elif "webKitWebSrcDoSeek" in line and "end" not in current:
            # The engine's source was asked to seek: the target was not in its download buffer.
            current["asked"] = True
        elif (found := re.search(r"Started request R(\d+)", line)):
            requests[found.group(1)] = {"started": at}
            if current.get("asked") and "end" not in current:
                current["requests"].append(found.group(1))
        elif (found := re.search(r"R(\d+): Received response", line)) and found.group(1) in requests:
            requests[found.group(1)].setdefault("response", at)
        elif (found := re.search(r"R(\d+): Have \d+ bytes", line)) and found.group(1) in requests:
            requests[found.group(1)].setdefault("data", at)
        elif "[Seek] seeked to" in line and "end" not in current:
            current["end"] = at
    records = []
    for seek in seeks:
        record = {"engine": seek.get("end", seek["begin"]) - seek["begin"], "asked": seek.get("asked", False)}
        if seek["requests"]:
            # The data that ended the seek came on the last request whose data
            # arrived before the end; earlier ones were dropped by the engine.
            asked = [requests[n] for n in seek["requests"]]
            end = seek.get("end", float("inf"))
            served = [r for r in asked if "data" in r and "response" in r and r["data"] <= end]
            chosen = served[-1] if served else asked[-1]
            record["requests"] = len(asked)
            record["to request"] = asked[0]["started"] - seek["begin"]
            if "response" in chosen:
                record["to response"] = chosen["response"] - asked[0]["started"]
            if served:
                record["to data"] = chosen["data"] - chosen["response"]
                record["after data"] = seek.get("end", chosen["data"]) - chosen["data"]
        records.append(record)
    return records, len(requests)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--runs", type=int, default=1)
    parser.add_argument("--seeks", type=int, default=20)
    options = parser.parse_args()
    folder = tempfile.mkdtemp(prefix="orvina-seek-phases-")
    columns = ["to request", "to response", "to data", "after data"]
    collected = {name: [] for name in ["page", "page, asked", "page, not asked"] + columns}
    try:
        wav = os.path.join(folder, "long.wav")
        write_wav(wav, 200)
        for number in range(options.runs):
            load = os.getloadavg()[0]
            times, log = run(options.binary, wav, options.seeks)
            records, request_count = phases(log)
            print(f"run {number + 1}: load average {load:.1f}, {request_count} requests from the engine's source")
            print(f"{'seek':>4} {'page ms':>8} {'engine':>7} {'requests':>9}" + "".join(f"{c:>12}" for c in columns))
            for index, page in enumerate(times):
                record = records[index] if index < len(records) else {}
                cells = "".join(f"{record[c]:12.1f}" if c in record else f"{'-':>12}" for c in columns)
                asked = record.get("asked")
                print(f"{index:4} {page:8.1f} {record.get('engine', 0):7.1f} {record.get('requests', 0):9}{cells}")
                collected["page"].append(page)
                collected["page, asked" if asked else "page, not asked"].append(page)
                for c in columns:
                    if c in record:
                        collected[c].append(record[c])
        print("medians (ms) over all runs:")
        for name, values in collected.items():
            if values:
                print(f"  {name:16} {statistics.median(values):8.1f}   worst {max(values):8.1f}   ({len(values)} seeks)")
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
