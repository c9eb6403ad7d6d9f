"""Times quelorn.analyze against the programs on the command line, on the 4 x 4 resistor grid
(z11: 286,720 terms): quelorn piped into quelorn-export --format json (output to /dev/null),
then analyze as it reads the export's arrays, and as it reads its JSON; then the SymPy
expression. Each time is the best of several runs.
Run from the source folder: PYTHONPATH=python QUELORN_BIN=build /usr/bin/python3 python/bench_analyze.py"""
import subprocess
import sys
import time
from pathlib import Path

import quelorn
from quelorn import programs


def best(action, repeats):
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        action()
        times.append(time.perf_counter() - start)
    return min(times)


def command_line(net, export_format):
    with open(net, "rb") as data:
        first = subprocess.Popen([programs.find("quelorn")], stdin=data, stdout=subprocess.PIPE)
        second = subprocess.Popen([programs.find("quelorn-export"), "--format", export_format], stdin=first.stdout,
                                  stdout=subprocess.DEVNULL)
        first.stdout.close()
        if second.wait() != 0 or first.wait() != 0:
            raise SystemExit("the programs failed on " + str(net))


def analyze_with(text, export_format):
    quelorn.Run.export_format = export_format
    try:
        return quelorn.analyze(text)
    finally:
        quelorn.Run.export_format = "arrays"


def main():
    net = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).parents[1] / "bench" / "nets" / "grid4.net")
    repeats = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    text = net.read_text()
    line = best(lambda: command_line(net, "json"), repeats)
    line_arrays = best(lambda: command_line(net, "arrays"), repeats)
    arrays = best(lambda: analyze_with(text, "arrays"), repeats)
    json = best(lambda: analyze_with(text, "json"), max(1, repeats // 2))
    print("%-56s %8.3f s" % ("command line, quelorn | quelorn-export --format json", line))
    print("%-56s %8.3f s" % ("command line, quelorn | quelorn-export --format arrays", line_arrays))
    print("%-56s %8.3f s  %5.2f x the command line" % ("analyze (arrays)", arrays, arrays / line))
    print("%-56s %8.3f s  %5.2f x the command line" % ("analyze reading JSON", json, json / line))
    f = quelorn.analyze(text)["z11"]
    start = time.perf_counter()
    f.symbols
    print("%-56s %8.3f s" % ("symbols", time.perf_counter() - start))
    start = time.perf_counter()
    f.expr
    print("%-56s %8.3f s" % ("expr (SymPy, %d over %d terms)" % f._term_count(), time.perf_counter() - start))


if __name__ == "__main__":
    main()
