"""Fails when any run of the app in the end-to-end suites wrote a CRITICAL
line (GTK, GLib, GObject or any other library) to its standard error. The
suites start the app through tests/tools/logged-app.sh, which keeps a copy of
each run's standard error in the log folder given as the only argument."""
import glob
import os
import sys


def main(folder):
    logs = sorted(glob.glob(os.path.join(folder, "*.log")))
    if not logs:
        print(f"no app logs in {folder}: the end-to-end suites did not start the app through logged-app.sh")
        return 1
    found = 0
    for log in logs:
        with open(log, errors="replace") as file:
            for number, line in enumerate(file, 1):
                if "CRITICAL" in line:
                    found += 1
                    print(f"{os.path.basename(log)}:{number}: {line.rstrip()}")
    print(f"{len(logs)} app runs checked, {found} CRITICAL lines")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
