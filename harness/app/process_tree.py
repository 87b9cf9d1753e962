"""A process and everything it started, read from /proc: for the benchmarks'
CPU and memory figures of the app, its web process and its network process,
and for the tests that look at what the app's processes hold."""
import os


def process_table():
    table = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                text = stat.read()
        except OSError:
            continue
        fields = text[text.rindex(")") + 2:].split()
        table[int(entry)] = (int(fields[1]), int(fields[11]) + int(fields[12]), text[text.index("(") + 1:text.rindex(")")])
    return table


def tree(pid, table=None):
    table = table or process_table()
    own = {pid}
    grew = True
    while grew:
        grew = False
        for child, (parent, _, _) in table.items():
            if child not in own and parent in own:
                own.add(child)
                grew = True
    return [p for p in own if p in table], table


def tree_ticks(pid):
    pids, table = tree(pid)
    return sum(table[p][1] for p in pids)


def tree_ticks_by_name(pid):
    """The tree's ticks by process name (the app, WebKitWebProcess, …)."""
    pids, table = tree(pid)
    ticks = {}
    for p in pids:
        ticks[table[p][2]] = ticks.get(table[p][2], 0) + table[p][1]
    return ticks


def pss_kib(pid):
    """A process's proportional set size, from smaps_rollup; 0 when it is gone."""
    try:
        with open(f"/proc/{pid}/smaps_rollup") as rollup:
            for line in rollup:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def rss_kib(pid):
    """A process's resident set size; 0 when it is gone."""
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0
