"""from_spice: decks by path or text, quelorn-spice's options passed as arguments (no shell),
and the mapping of SPICE names."""

import json
import os

import numpy as np
import pytest

import quelorn
from conftest import ROOT, csv_rows, export, export_roots, export_sweep, quelorn_text, raw

CIRCUITS = ROOT / "tests" / "spice" / "circuits"
SALLEN_KEY_VALUES = {"r1": "10k", "r2": "10k", "c1": "10n", "c2": "10n", "u1": 2}


def test_deck_by_path_and_by_text_give_the_same_run():
    deck = CIRCUITS / "sallen_key.cir"
    by_path = quelorn.from_spice(str(deck))
    for other in (quelorn.from_spice(deck), quelorn.from_spice(deck.read_text()),
                  quelorn.from_spice(deck.read_bytes())):
        assert other["g21"].expr == by_path["g21"].expr
    net = by_path.netlists[0]
    assert net.mapping == {"r1": ("R1", 10000.0), "r2": ("R2", 10000.0), "c1": ("C1", 1e-08), "c2": ("C2", 1e-08),
                           "u1": ("E1", 2.0)}
    assert net.ports == ((1, 0), (4, 0)) and list(net.functions) == ["g21"]


def test_values_option_gives_the_same_response():
    deck = CIRCUITS / "sallen_key.cir"
    freqs = quelorn.sweep(10, 1e5)
    symbolic = quelorn.from_spice(deck)["g21"].freqresp(freqs, SALLEN_KEY_VALUES)
    numeric = quelorn.from_spice(deck, values=True)["g21"]
    assert numeric.symbols == []
    assert np.allclose(numeric.freqresp(freqs), symbolic, rtol=1e-5)


def test_ports_and_functions_chosen():
    run = quelorn.from_spice(CIRCUITS / "sallen_key.cir", inp="a", out=("out", "0"), functions=["y11", "g21"])
    net = run.netlists[0]
    assert list(net.functions) == ["g21", "y11"]
    assert net.ports[1][1] == 0 and "r1" not in run["g21"].symbols  # R1 lies before the input node a


def test_includes_resolve_beside_the_deck(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    run = quelorn.from_spice(CIRCUITS / "tow_thomas.cir")
    assert run["g21"].symbols


def test_arguments_reach_the_program_as_given(tmp_path, monkeypatch):
    folder = tmp_path / "bin"
    folder.mkdir()
    fake = folder / "quelorn-spice"
    fake.write_text("#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\" >&2; done\nexit 1\n")
    fake.chmod(0o755)
    monkeypatch.setenv("QUELORN_BIN", str(folder))
    with pytest.raises(quelorn.QuelornError) as refused:
        quelorn.from_spice("-deck; rm x.cir", inp="a,b", out="out", functions="g21,s21", values=True,
                           symbols=["gm_*", "cc"], noise=True)
    assert refused.value.message == ("[--noise][--in][a,b][--out][out][-p][g21,s21][--values][--symbols][gm_*,cc]"
                                     "[./-deck; rm x.cir]")


def test_an_endless_ngspice_run_ends_in_quelorn_error(tmp_path, monkeypatch):
    folder = tmp_path / "bin"
    folder.mkdir()
    fake = folder / "ngspice"
    fake.write_text("#!/bin/sh\nexec sleep 1000\n")
    fake.chmod(0o755)
    monkeypatch.setenv("PATH", str(folder) + ":" + os.environ.get("PATH", ""))
    deck = "diode stage\nV1 in 0 DC 0.7 AC 1\nR1 in a 1k\nD1 a 0 dd\n.model dd d\n.print ac v(a)\n"
    with pytest.raises(quelorn.QuelornError) as late:
        quelorn.from_spice(deck, timeout=0.25)
    assert late.value.message.endswith("ngspice did not finish within 0.25 s and was stopped "
                                       "(--timeout SECONDS sets the limit)")
    for wrong in (0, -1, float("nan"), 1e9, "10", True):
        with pytest.raises(quelorn.QuelornError):
            quelorn.from_spice(deck, timeout=wrong)


MAPPED_DECK = """mapping of values written as expressions, scaled, and of sources
.param rtot=3k
V1 in 0 AC 1
VDD vdd 0 DC 5
I1 vdd 0 DC 1m
R1 in out {rtot}
R2 out 0 '2*rtot' m=2
R3 out 0 1k tc1=0.01
C1 out 0 1n
E1 y 0 out 0 2
RY y 0 1k
B1 z 0 V=3*v(y)
RZ z 0 1k
.temp 50
.print ac v(z)
.end
"""


# Every element's value in every mode: written as a number, computed, or scaled.
@pytest.mark.parametrize("symbols", [None, "r1,r2,r3"])
def test_mapping_holds_computed_values_and_no_sources(symbols):
    net = quelorn.from_spice(MAPPED_DECK, symbols=symbols).netlists[0]
    assert net.mapping == {"r1": ("R1", 3000.0), "r2": ("R2", 3000.0), "r3": ("R3", 1230.0), "c1": ("C1", 1e-9),
                           "u1": ("E1", 2.0), "ry": ("RY", 1000.0), "u1_2": ("B1", 3.0), "rz": ("RZ", 1000.0)}


def test_mapping_of_an_element_named_like_a_source_state():
    # An E source Epen under --opamp-gain is the nullor o-pen.
    run = quelorn.analyze("{VDD -> short}\n{I1 -> open}\n{Epen -> open}\n{RA -> ra = 1000}\n"
                          "open 1 0 2 0\nra 2 0\nr1 1 2\nf 1 0 2 0\np g21\nend\n")
    assert run.netlists[0].mapping == {"open": ("Epen", None), "ra": ("RA", 1000.0)}


def test_transistor_deck_with_symbols_kept():
    run = quelorn.from_spice(CIRCUITS / "devices" / "cs_level1.cir", symbols="gm_*,gds_*")
    net, f = run.netlists[0], run["g21"]
    assert f.symbols == ["gds_m1", "gm_m1"]
    assert net.mapping["gm_m1"] == ("M1 gm", 0.00030389553984431887) and net.mapping["rd"] == ("RD", 20000.0)
    assert "short" not in net.mapping
    values = {name: net.mapping[name][1] for name in f.symbols}
    freqs = quelorn.sweep(1e3, 1e9, 3)
    expected = export_sweep(quelorn_text(raw("quelorn-spice", ["--symbols", "gm_*,gds_*",
                                                            str(CIRCUITS / "devices" / "cs_level1.cir")], b"")),
                            values, "1e3:1e9:3")[(1, "g21")]
    assert np.allclose(f.freqresp(freqs, values), expected[1], rtol=1e-9)


def test_roots_spanning_many_decades_keep_the_small_ones():
    # ota5's zeros run from 1e-7 to 6e11 rad/s: balanced eigenvalues alone gave 0 for the first.
    import mpmath
    deck = str(CIRCUITS / "devices" / "ota5.cir")
    run = quelorn.from_spice(deck, symbols="gm_*,gds_*")
    f, mapping = run["g21"], run.netlists[0].mapping
    values = {name: mapping[name][1] for name in f.symbols}
    oracle = export_roots(quelorn_text(raw("quelorn-spice", ["--symbols", "gm_*,gds_*", deck], b"")), values)
    for kind, found, columns in (("zero", f.zeros(values), f._valued(values)[0]),
                                 ("pole", f.poles(values), f._valued(values)[1])):
        assert np.allclose(found, oracle[(1, "g21", kind)], rtol=1e-5, atol=0)
        coefficients = quelorn.numerics.dense(columns)[::-1]
        with mpmath.workdps(50):
            exact = sorted((complex(r) for r in mpmath.polyroots([mpmath.mpf(c) for c in coefficients],
                                                                  maxsteps=200, extraprec=200)), key=abs)
        assert np.allclose(found, exact, rtol=1e-9, atol=0)



def deck_sweep(text, args, band):
    """g21 of netlist 1 as quelorn-export --deck-values --sweep gives it, with args before."""
    rows = [r for r in csv_rows(export(["--deck-values"] + args + ["--sweep", band], text))
            if (r["netlist"], r["function"]) == ("1", "g21")]
    return np.array([float(r["real"]) + 1j * float(r["imag"]) for r in rows])


# The run's values, from its mapping comments, where the caller gives none; the caller's over them.
def test_the_runs_values_fill_in_for_the_numbers():
    deck = CIRCUITS / "devices" / "ce_stage.cir"
    run = quelorn.from_spice(deck)
    net, f = run.netlists[0], run["g21"]
    text = quelorn_text(raw("quelorn-spice", [str(deck)], b""))
    assert net.values == {name: value for name, (_, value) in net.mapping.items() if value is not None}
    assert set(f.symbols) <= set(net.values) and all(type(v) is float for v in net.values.values())
    assert net.values["gm_q1"] == 0.009954957619511828 and "oexbc_q1" not in net.values  # a nullor: no value
    freqs = quelorn.sweep(10, 1e9, 4)
    h = f.freqresp(freqs)
    assert np.array_equal(h, f.freqresp(freqs, net.values))
    assert np.allclose(h, deck_sweep(text, [], "10:1e9:4"), rtol=1e-12, atol=0)
    for method in ("poles", "zeros"):
        assert np.array_equal(getattr(f, method)(), getattr(f, method)(net.values))
    assert f.bode(freqs) is not None
    # A value given stands over the run's: the emitter's bypass capacitor at 1u, not 10u.
    changed = f.freqresp(freqs, {"ce": "1u"})
    assert np.array_equal(changed, f.freqresp(freqs, dict(net.values, ce=1e-6)))
    assert np.allclose(changed, deck_sweep(text, ["--set", "ce=1u"], "10:1e9:4"), rtol=1e-12, atol=0)
    assert not np.allclose(changed, h, rtol=0.1)
    assert np.array_equal(f.poles({"ce": "1u"}), f.poles(dict(net.values, ce=1e-6)))
    a = f.approx(0.05, quelorn.sweep(10, 1e9, 1))
    assert a.kept < a.total and set(a.symbols) <= set(f.symbols)


# The comments that give a value, as quelorn-export --deck-values reads them: the symbols
# that keep no value are those the export leaves in the formula.
def test_mapping_values_are_the_exports():
    comments = ["{R1 -> r1 = 1000}", "{R2 -> r2 = inf}", "{R3 -> r3 = 1_000}", "{a -> b -> r4 = 5}",
                " {R5 -> r5 = 7}", "{R6 -> r6 = 8 from (p)}", "{R7 -> r7, 9}", "{R8 -> r8 = 1}", "{X -> r8}",
                "{R9 -> r9 = 0x10}", "{R10 -> r10 = 1e999}", "{R11 -> r11 = 2} {a note}"]
    names = ["r%d" % k for k in range(1, 12)]
    # In series from node 1 to node 0: z11 is their sum.
    netlist = "\n".join(comments) + "\n" + "".join("%s %d %d\n" % (n, k, (k + 1) % 12) for k, n in enumerate(names, 1))
    netlist += "f 1 0 1 0\np z11\nend\n"
    text = quelorn_text(netlist)
    net = quelorn.Run(text).netlists[0]
    assert net.values == {"r1": 1000.0, "r4": 5.0, "r6": 8.0, "r7": 9.0}
    formula = json.loads(export(["--deck-values", "--format", "json"], text))["netlists"][0]["functions"][0]
    left = {name for part in ("numerator", "denominator") for c in formula[part] for t in c["terms"]
            for name in t["symbols"]}
    assert left == set(names) - set(net.values)
