#!/usr/bin/python3
"""dbtool beside two independent dBASE programs, on the same files, in turn.

  dump:   `dbtool dump TABLE` against dbfread (bench/peers/dbfread_dump.py),
          both writing CSV of every record, memos included, to /dev/null.
  append: `dbtool append TABLE ROWS.csv` against Perl XBase
          (bench/peers/xbase_append.pl) into a new empty table; both end with
          the table and memo files synced to the disk.

Each pair runs A, B, A, B, ... after one warm-up of each; every run is a
whole process, timed from outside (wall time; peak resident memory as GNU
time reports it). Prints each side's min and median and
the ratio of the medians, with the load average at the start and the end.

usage: bench/dbtool_vs_peers.py DBTOOL [DUMP_RECORDS] [APPEND_ROWS] [RUNS]
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
FIELDS = "NAME C(30); CITY C(20); AMOUNT N(10,2); BORN D; ACTIVE L; NOTES M"
NAMES = ["Berg", "Amsel", "Zorn", "Kiefer", "Oster", "Lind", "Falk", "Muller", "Schmidt", "Weber"]
CITIES = ["Bremen", "Kassel", "Ulm", "Trier", "Jena", "Halle", "Gotha"]


def write_rows(path, count):
    """CSV rows with no quoted cells (the Perl side splits on commas); a memo in every third."""
    with open(path, "w") as f:
        f.write("NAME,CITY,AMOUNT,BORN,ACTIVE,NOTES\n")
        for i in range(1, count + 1):
            memo = ("note %d: " % i + "lorem ipsum dolor sit amet " * (1 + i % 5)) if i % 3 == 0 else ""
            f.write("%s %d,%s,%d.%02d,%04d%02d%02d,%s,%s\n" % (
                NAMES[i % 10], i, CITIES[i % 7], i * 7 % 100000, i % 100, 1930 + i % 80, 1 + i % 12,
                1 + i % 28, "T" if i % 2 else "F", memo))


def run(command, prepare=None):
    """Runs one process with output to /dev/null: (wall seconds, peak resident MB).

    GNU time reports the peak of the command alone (a child forked from this
    Python process would count the interpreter's memory as its own)."""
    if prepare:
        prepare()
    with tempfile.NamedTemporaryFile("r") as report, open(os.devnull, "wb") as null:
        start = time.perf_counter()
        done = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report.name] + command, stdout=null,
                              stderr=subprocess.PIPE)
        wall = time.perf_counter() - start
        if done.returncode != 0:
            sys.exit("failed (%d): %s\n%s" % (done.returncode, " ".join(command), done.stderr.decode(errors="replace")))
        peak_kb = int(report.read().split()[-1])
    return wall, peak_kb / 1024.0


def compare(name, ours, peer, runs, prepare=None):
    run(ours, prepare)
    run(peer, prepare)
    a, b = [], []
    for _ in range(runs):
        a.append(run(ours, prepare))
        b.append(run(peer, prepare))
    wall_a = [w for w, _ in a]
    wall_b = [w for w, _ in b]
    pairs = ", ".join("%.3f" % (x / y) for x, y in zip(wall_a, wall_b))
    print("%-7s dbtool %.3f / %.3f s (min / median), peak %.0f MB;  peer %.3f / %.3f s, peak %.0f MB;"
          "  ratio of medians %.3f (pairs: %s)" % (
              name, min(wall_a), statistics.median(wall_a), max(m for _, m in a), min(wall_b),
              statistics.median(wall_b), max(m for _, m in b), statistics.median(wall_a) / statistics.median(wall_b),
              pairs))
    sys.stdout.flush()


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    dbtool = os.path.abspath(sys.argv[1])
    dump_records = int(sys.argv[2]) if len(sys.argv) > 2 else 1000000
    append_rows = int(sys.argv[3]) if len(sys.argv) > 3 else 100000
    runs = int(sys.argv[4]) if len(sys.argv) > 4 else 3
    work = tempfile.mkdtemp(prefix="okv-dbtool-bench-")
    try:
        print("load average at the start: %.2f %.2f %.2f" % os.getloadavg())
        rows = os.path.join(work, "rows.csv")
        write_rows(rows, dump_records)
        table = os.path.join(work, "DUMP.DBF")
        subprocess.run([dbtool, "create", table, FIELDS], check=True, stdout=subprocess.DEVNULL)
        subprocess.run([dbtool, "append", table, rows], check=True, stdout=subprocess.DEVNULL)
        print("dump: %d records, a memo in every third (%.0f MB table, %.0f MB memos)" % (
            dump_records, os.path.getsize(table) / 1e6, os.path.getsize(os.path.join(work, "DUMP.DBT")) / 1e6))
        compare("dump", [dbtool, "dump", table],
                [sys.executable, os.path.join(HERE, "peers", "dbfread_dump.py"), table], runs)

        write_rows(rows, append_rows)
        target = os.path.join(work, "APPEND.DBF")

        def fresh_table():
            for leftover in ("APPEND.DBF", "APPEND.DBT"):
                path = os.path.join(work, leftover)
                if os.path.exists(path):
                    os.remove(path)
            subprocess.run([dbtool, "create", target, FIELDS], check=True, stdout=subprocess.DEVNULL)

        print("append: %d rows into a new table, synced at the end (%.1f MB of CSV)" % (
            append_rows, os.path.getsize(rows) / 1e6))
        compare("append", [dbtool, "append", target, rows],
                ["perl", os.path.join(HERE, "peers", "xbase_append.pl"), target, rows], runs, fresh_table)
        print("load average at the end: %.2f %.2f %.2f" % os.getloadavg())
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
