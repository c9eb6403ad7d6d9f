"""Times the package on the 4 x 4 resistor grid (z11: 286,720 terms): the run, then freqresp
at 251 frequencies, first at new values (one quelorn-export process) and again at the same.
Run from the source folder: PYTHONPATH=python QUELORN_BIN=build /usr/bin/python3 python/bench_freqresp.py"""
import sys
import time
from pathlib import Path

import quelorn


def timed(label, action):
    start = time.perf_counter()
    result = action()
    print("%-34s %8.3f s" % (label, time.perf_counter() - start))
    return result


def main():
    net = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).parents[1] / "bench" / "nets" / "grid4.net")
    run = timed("analyze", lambda: quelorn.analyze(net.read_text()))
    f = run["z11"]
    symbols = timed("symbols", lambda: f.symbols)
    values = {name: 100.0 * (1 + 0.37 * k) for k, name in enumerate(symbols)}
    freqs = quelorn.sweep(1, 1e25, 10)
    h = timed("freqresp, %d frequencies" % len(freqs), lambda: f.freqresp(freqs, values))
    timed("freqresp again, same values", lambda: f.freqresp(freqs, values))
    other = dict(values, r1=150.0)
    timed("freqresp at other values", lambda: f.freqresp(freqs, other))
    timed("poles", lambda: f.poles(values))
    print("terms: %d over %d; |z11| at 1 Hz = %.6g ohm" % (*f._term_count(), abs(h[0])))
    print("SymPy objects built: %s" % ("sympy" in f._cache))


if __name__ == "__main__":
    main()
