"""Function.loop against quelorn-export --loop on the same runs: T, Ainf and H0 at every
frequency of its sweep, the identity that gives the function back, the margins, the refusals."""
import math

import numpy as np
import pytest
import sympy

import quelorn
from conftest import EXAMPLES, csv_rows, export, set_args

# A two-stage op amp as a unity-gain follower: gm1 driven by v(in) - v(out), the inverting
# second stage gm2, the Miller capacitor cc.
TWOSTAGE = ("gm1 0 2 3 1\nr1 2 0\nc1 2 0\ncc 2 3\ngm2 3 0 2 0\nr2 3 0\nc2 3 0\n"
            "f 1 0 3 0\np g21 p g22\nend\n")
TWOSTAGE_VALUES = {"gm1": "1m", "r1": "100k", "c1": "1p", "cc": "3p", "gm2": "5m", "r2": "50k", "c2": "10p"}
LOWPASS_VALUES = {"r1": "1k", "r2": "22k", "c1": "100n", "c2": "1n", "U": 2}

CASES = [("twostage", TWOSTAGE, "gm1", TWOSTAGE_VALUES, "1k:1g:20"),
         ("twostage_cc", TWOSTAGE, "cc", TWOSTAGE_VALUES, "1k:1g:20"),
         ("lowpass_U", (EXAMPLES / "lowpass.net").read_text(), "U", LOWPASS_VALUES, "10:1meg:20")]


@pytest.fixture(scope="module", params=CASES, ids=lambda c: c[0])
def case(request):
    name, netlist, symbol, values, band = request.param
    run = quelorn.analyze(netlist)
    return run, symbol, values, band


def export_loop(run, symbol, values, band, extra=()):
    return csv_rows(export(["--loop", symbol] + set_args(values) + ["--sweep", band] + list(extra), run.text))


def test_loop_equals_the_exports_sweep_and_gives_the_function_back(case):
    run, symbol, values, band = case
    rows = export_loop(run, symbol, values, band)
    assert rows
    for name in {r["function"] for r in rows}:
        mine = [r for r in rows if r["function"] == name]
        freqs = np.array([float(r["frequency"]) for r in mine])
        f = run[name]
        loop = f.loop(symbol)
        t, ainf, h0 = (part.freqresp(freqs, values) for part in (loop.t, loop.ainf, loop.h0))
        for got, key in ((t, "t"), (ainf, "ainf"), (h0, "h0")):
            want = np.array([complex(float(r[key + "_real"]), float(r[key + "_imag"])) for r in mine])
            assert np.allclose(got, want, rtol=1e-12, atol=0), (name, key)
        h = f.freqresp(freqs, values)
        assert np.allclose((ainf * t + h0) / (1 + t), h, rtol=1e-10, atol=1e-300), name


def test_the_identity_holds_exactly_in_sympy(case):
    run, symbol, _, _ = case
    for net in run.netlists:
        for f in net.functions.values():
            loop = f.loop(symbol)
            t, a, h0 = loop.t.expr, loop.ainf.expr, loop.h0.expr
            assert sympy.simplify(a * t / (1 + t) + h0 / (1 + t) - f.expr) == 0, f.name
            x = sympy.Symbol(symbol)
            assert sympy.simplify(t - (sympy.fraction(f.expr)[1] / sympy.fraction(f.expr)[1].subs(x, 0) - 1)) == 0


def test_margins_equal_the_exports(case):
    run, symbol, values, band = case
    rows = csv_rows(export(["--loop", symbol] + set_args(values) + ["--sweep", band, "--margins"], run.text))
    swept = export_loop(run, symbol, values, band)
    for row in rows:
        freqs = np.array([float(r["frequency"]) for r in swept if r["function"] == row["function"]])
        m = run[row["function"]].loop(symbol).margins(freqs, values)
        for got, key in ((m.crossover_hz, "crossover_hz"), (m.phase_margin_deg, "phase_margin_deg"),
                         (m.gain_margin_db, "gain_margin_db")):
            if row[key] == "":
                assert got is None, key
            else:
                assert got == pytest.approx(float(row[key]), rel=1e-12), key


def test_margins_of_a_three_pole_loop():
    freqs = np.logspace(1, 5, 161)
    k, fp = 100.0, 1e3
    m = quelorn.loop.margins_of(freqs, k / (1 + 1j * freqs / fp) ** 3)
    fc = fp * math.sqrt(k ** (2 / 3) - 1)
    assert m.crossover_hz == pytest.approx(fc, rel=2e-3)
    assert m.phase_margin_deg == pytest.approx(180 - 3 * math.degrees(math.atan(fc / fp)), abs=0.2)
    assert m.gain_margin_db == pytest.approx(20 * math.log10(8 / k), abs=0.02)
    assert quelorn.loop.margins_of(freqs, 0.5 / (1 + 1j * freqs / fp)) == (None, None, None, None)


@pytest.mark.parametrize("netlist,symbol,name,message", [
    (TWOSTAGE, "gm9", "g21", "does not hold this symbol"),
    ("r1 1 2\nr2 2 0\nU 3 0 2 0\nf 1 0 3 0\np g21\nend\n", "U", "g21", "no term of its denominator holds it"),
    ("r1 1 2\nf 1 0 2 0\np y11\nend\n", "r1", "y11", "every term of its denominator holds it"),
    ("r1 1 2\nc1 2 0\nr2 2 3\nc1 3 0\nf 1 0 3 0\np g21\nend\n", "c1", "g21", r"a term holds c1\^2"),
])
def test_refusals(netlist, symbol, name, message):
    with pytest.raises(quelorn.QuelornError, match=message):
        quelorn.analyze(netlist)[name].loop(symbol)
