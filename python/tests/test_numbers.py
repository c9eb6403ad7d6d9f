"""Responses, poles and zeros against quelorn-export's --sweep and --poles on the same runs."""
import numpy as np
import pytest

import quelorn
from conftest import EXAMPLES, GOLDEN, LOWPASS_VALUES, ROOT, export_roots, export_sweep, quelorn_text, sympy_script

BASE = {"r": 1e3, "z": 2e3, "l": 1e-3, "c": 1e-8, "g": 1e-3, "y": 2e-3, "u": 3.0, "b": 20.0, "m": 1e-4,
        "o": 1e5, "Y": 0.02, "Z": 50.0, "U": 2.0}


def some_values(symbols):
    """A value for every symbol by the kind its first letter names, distinct per symbol."""
    values = {}
    for k, name in enumerate(symbols):
        base = 1e3 if name.startswith("rm") else 1e-3 if name.startswith("gm") else BASE.get(name[0], 1.0)
        values[name] = base * (1 + 0.37 * k)
    return values


def valued_cases():
    cases = [("lowpass", (EXAMPLES / "lowpass.net").read_text(), LOWPASS_VALUES, "10:100k:10"),
             ("numeric2", (EXAMPLES / "numeric2.net").read_text(), {"c2": "2u"}, "1:1meg:5")]
    for name in ("sample_c05_bandpass", "sample_c16_biquad", "sample_c18_twin_tee", "sample_equiv_rm",
                 "sample_gyrator_native_capacitors", "sparam_attenuator", "dump_m", "dump_b"):
        cases.append((name, (GOLDEN / (name + ".out")).read_text(), None, "1:100k:7"))
    cases.append(("sallenkey5", (ROOT / "bench" / "nets" / "sallenkey5.net").read_text(), None, "10:100k:8"))
    return cases


def run_of(text):
    return quelorn.Run(text) if text.startswith("{program file name quelorn}") else quelorn.analyze(text)


@pytest.fixture(scope="module", params=valued_cases(), ids=lambda c: c[0])
def case(request):
    name, text, values, band = request.param
    run = run_of(text)
    if values is None:
        values = some_values(sorted({s for n in run.netlists for f in n.functions.values() for s in f.symbols}))
    return run, values, band


def close(a, b, rtol):
    scale = np.maximum(np.abs(a), np.abs(b))
    return np.all(np.abs(a - b) <= rtol * scale + 1e-300)


def test_freqresp_equals_the_sweep(case):
    run, values, band = case
    swept = export_sweep(run.text, values, band)
    for net in run.netlists:
        for f in net.functions.values():
            if (net.number, f.name) not in swept:  # the denominator is 0: the export writes no rows
                with pytest.raises(quelorn.QuelornError, match="denominator 0"):
                    f.freqresp([1.0], values)
                continue
            freqs, h, _, _ = swept[(net.number, f.name)]
            assert close(f.freqresp(freqs, values), h, 1e-11), f.name


def test_poles_and_zeros_equal_the_export(case):
    run, values, _ = case
    roots = export_roots(run.text, values)
    for net in run.netlists:
        for f in net.functions.values():
            if (net.number, f.name, "infinite") in roots:
                with pytest.raises(quelorn.QuelornError, match="denominator 0"):
                    f.poles(values)
                continue
            for kind, mine in (("pole", f.poles(values)), ("zero", f.zeros(values))):
                theirs = np.array(roots.get((net.number, f.name, kind), []))
                assert mine.shape == theirs.shape, (f.name, kind)
                scale = max(1.0, np.max(np.abs(theirs), initial=0.0))
                assert np.allclose(mine, theirs, rtol=1e-8, atol=1e-9 * scale), (f.name, kind, mine, theirs)
                assert np.all(np.diff(np.abs(mine)) >= -1e-9 * scale)


def test_a_pole_past_the_doubles_is_infinite():
    z11 = quelorn.analyze("r1 1 0\nc1 1 0\nf 1 0 1 0\np z11\nend\n")["z11"]  # pole -1/(r1 c1)
    assert np.array_equal(z11.poles({"r1": 1e-160, "c1": 1e-160}), [complex(-np.inf, 0)])
    assert z11.poles({"r1": 1e-100, "c1": 1e-100}) == pytest.approx([-1e200], rel=1e-12)


def test_grid4_response_without_sympy():
    run = quelorn.analyze((ROOT / "bench" / "nets" / "grid4.net").read_text())
    f = run["z11"]
    values = some_values(f.symbols)
    freqs, h, _, _ = export_sweep(run.text, values, "1:1e12:1")[(1, "z11")]
    assert close(f.freqresp(freqs, values), h, 1e-11)
    assert "sympy" not in f._cache


def test_values_name_more_symbols_than_the_function_holds(lowpass_text):
    f = quelorn.analyze(lowpass_text)["g21"]
    more = dict(LOWPASS_VALUES, Z0=50, r9="1meg")
    assert np.array_equal(f.freqresp([1e3], more), f.freqresp([1e3], LOWPASS_VALUES))


def test_a_symbol_without_a_value_is_refused(lowpass_text):
    f = quelorn.analyze(lowpass_text)["g21"]
    values = dict(LOWPASS_VALUES)
    del values["c2"], values["U"]
    for method in (lambda: f.freqresp([1.0], values), lambda: f.poles(values), lambda: f.zeros(values)):
        with pytest.raises(quelorn.QuelornError, match="no value given for U c2"):
            method()


def test_approx_keeps_the_terms_the_export_keeps(lowpass_text):
    run = quelorn.analyze(lowpass_text)
    f = run["g21"]
    freqs = quelorn.sweep(10, 1e5, 10)
    a = f.approx(0.05, freqs, LOWPASS_VALUES)
    assert (a.kept, a.total) == (6, 7) and 0 < a.error <= 0.05
    assert len(a.symbols) == len(f.symbols)
    exact, simple = f.freqresp(freqs, LOWPASS_VALUES), a.freqresp(freqs, LOWPASS_VALUES)
    assert np.max(np.abs(simple - exact) / np.abs(exact)) == pytest.approx(a.error, rel=1e-9)
    assert np.allclose(np.geomspace(10, 1e5, 41), freqs, rtol=1e-12)
    assert f.approx(0.05, np.geomspace(10, 1e5, 41), LOWPASS_VALUES).kept == 6
    with pytest.raises(ValueError, match="sweep"):
        f.approx(0.05, [10, 20, 1e5], LOWPASS_VALUES)


def test_sweep_is_the_export_grid(lowpass_text):
    for band, args in (("10:100k:10", (10, 1e5, 10)), ("3:1000:4", (3, 1000, 4)), ("7:7", (7, 7)),
                       ("1e-10:1.7976931348623157e308:1", (1e-10, 1.7976931348623157e308, 1))):
        freqs = export_sweep(quelorn_text(lowpass_text), LOWPASS_VALUES, band)[(1, "g21")][0]
        assert np.array_equal(quelorn.sweep(*args), freqs)


def test_functions_of_other_netlists_need_no_values():
    run = quelorn.analyze("r1 1 2\nc1 2 0\nf 1 0 2 0\np g21\nend\nr1 1 2\nl1 2 0\nf 1 0 2 0\np g21\nend\n")
    lowpass, highpass = (net.functions["g21"] for net in run.netlists)
    assert run["g21"] is lowpass and highpass.symbols == ["l1", "r1"]
    values = {"r1": "1k", "l1": "1m"}
    freqs = quelorn.sweep(10, 1e6, 10)
    w = 2 * np.pi * freqs
    assert close(highpass.freqresp(freqs, values), 1j * w * 1e-3 / (1e3 + 1j * w * 1e-3), 1e-14)
    assert np.allclose(highpass.zeros(values), [0]) and np.allclose(highpass.poles(values), [-1e6])
    simple = highpass.approx(0.01, quelorn.sweep(10, 100), values)
    assert (simple.kept, simple.total) == (2, 3) and simple.netlist == 2


def test_names_no_language_holds_as_they_stand():
    run = quelorn.analyze(b"r\xff 1 2\nr'q 2 0\nc\\x 2 0\nlambda 1 2\nc\xc3\xa9 2 0\nf 1 0 2 0\np g21\nend\n")
    f = run["g21"]
    assert f.symbols == ["c\\x", "c\u00e9", "lambda", "r'q", "r\udcff"]
    assert f.expr == sympy_script(run.text)[0]["g21"]
    values = {name: 10.0 * (k + 1) for k, name in enumerate(f.symbols)}
    freqs, h, _, _ = export_sweep(run.text, values, "1:1e6:2")[(1, "g21")]
    assert close(f.freqresp(freqs, values), h, 1e-12)
    assert f.subs({"r\udcff": "1k"}).symbols == ["c\\x", "c\u00e9", "lambda", "r'q"]


def test_latin1_names_come_back_from_every_export_run():
    # c² and r³ as a Latin-1 deck writes them (0xb2, 0xb3); r³, in series with the open
    # port 2, is in z22 only, so that -f g21 leaves a name of the run in no selected function.
    run = quelorn.analyze(b"r1 1 2\nc\xb2 2 0\nr\xb3 2 3\nf 1 0 3 0\np g21\np z22\nend\n")
    g21, z22 = run["g21"], run["z22"]
    assert g21.symbols == ["c\udcb2", "r1"] and z22.symbols == ["c\udcb2", "r\udcb3"]
    values = {"r1": "1k", "c\udcb2": "1n", "r\udcb3": 5}
    freqs = quelorn.sweep(10, 1e7, 10)
    assert close(g21.freqresp(freqs, values), 1 / (1 + 2j * np.pi * freqs * 1e-6), 1e-14)
    assert np.allclose(g21.poles(values), [-1e6], rtol=1e-12)
    simple = g21.approx(0.01, freqs, values)
    assert (simple.kept, simple.total) == (3, 3) and simple.symbols == ["c\udcb2", "r1"]
    assert z22.subs({"c\udcb2": "1n"}).symbols == ["r\udcb3"]
