"""Refused input and missing programs: QuelornError (a ValueError) with the program's message."""
import math
import os

import numpy as np
import pytest
import sympy

import quelorn
from conftest import EXAMPLES, LOWPASS_VALUES, quelorn_text


@pytest.mark.parametrize("netlist,message", [
    ("r1 1 0\nf 1 0 1 0\nq1 1 2\nend\n", "unrecognized element prefix-- 'q1'"),
    ("r1 1 0\nend\n", "please provide a port node indication"),
    ("r1 1 0\nf 1 0 1 0\nf 1 0 1 0\nend\n", "more than one port indicator"),
    ("r1 1 0\nf 1 0 1 0\n", "f 1 0 1 0"),
])
def test_refused_netlist(netlist, message):
    with pytest.raises(quelorn.QuelornError) as refused:
        quelorn.analyze(netlist)
    assert isinstance(refused.value, ValueError)
    assert message in refused.value.message and "netlist 1" in str(refused.value)


def test_netlists_before_a_refused_one_do_not_hide_it():
    with pytest.raises(quelorn.QuelornError, match="netlist 2"):
        quelorn.analyze("r1 1 0\nf 1 0 1 0\np z11\nend\nr1 1 0\n}oops\nend\n")


@pytest.mark.parametrize("netlist,stop", [
    ("r1 1 2\nq 1 2\nf 1 0 2 0\nend\n", "netlist 1: quelorn stopped at: unrecognized element prefix-- 'q'"),
    ("r1 1 0\nf 1 0 1 0\np z11\nend\nr1 1 0\nF 1 0 1 0\nf 1 0 1 0\nend\n",
     "netlist 2: quelorn stopped at: error-- more than one port indicator is used"),
    ("r1 1 0\nf 1 0 1 0\nr2 1", "netlist 1: quelorn stopped at: the end of its input, inside the statement r2"),
    ("".join("r%d 1 2\n" % k for k in range(1, 61)) + "f 1 0 2 0\nend\n",
     "netlist 1: quelorn stopped at: number of one-port elements(= 60) exceeds limit of 59"),
])
def test_a_stopped_run_raises_quelorns_message(netlist, stop):
    # Also where a netlist before the stop printed its functions.
    with pytest.raises(quelorn.QuelornError) as refused:
        quelorn.analyze(netlist)
    assert refused.value.program == "quelorn"
    assert refused.value.message.splitlines()[0] == stop + ":"


def _skipped_for_memory(netlist, function_header):
    """quelorn's output of netlist with the block of the function under function_header
    gone, as when the tree sum that it needs ran out of memory."""
    text = quelorn_text(netlist)
    start = text.index(" Function:\n " + function_header)
    end = text.index(" End:\n", start) + len(" End:\n")
    return (text[:start] + "insufficient memory to buffer common trees; remainder of function evaluation skipped\n"
            + text[end:])


def test_functions_skipped_for_memory():
    with pytest.raises(quelorn.QuelornError) as refused:
        quelorn.Run(_skipped_for_memory("r1 1 0\nc1 1 0\nf 1 0 1 0\np z11\nend\n", "z("))
    assert refused.value.message == "quelorn-export: netlist 1: quelorn ran out of memory and skipped z11"
    # y11 needs no V, z11 does: one function is left, the other is missing.
    run = quelorn.Run(_skipped_for_memory("r1 1 0\nc1 1 0\nf 1 0 1 0\np y11\np z11\nend\n", "z("))
    assert run["y11"].missing == "" and run["z11"].missing == "out of memory"
    with pytest.raises(quelorn.QuelornError, match="z11 is missing \\(out of memory\\)"):
        run["z11"].freqresp([1.0], {"r1": 1, "c1": 1})


@pytest.mark.parametrize("values", [
    {"r1": None}, {"r1": 1j}, {"r1": True}, {"r1": [1]}, {"r1": b"1k"}, {"r1": {}}, {1: 5},
    [("r1", 1)], "r1=1k", 5,
])
def test_a_value_of_a_wrong_type_is_refused(lowpass_text, values):
    f = quelorn.analyze(lowpass_text)["g21"]
    for method in (lambda: f.freqresp([1.0], values), lambda: f.poles(values), lambda: f.zeros(values),
                   lambda: f.subs(values), lambda: f.approx(0.05, quelorn.sweep(10, 1e5), values)):
        with pytest.raises(quelorn.QuelornError) as refused:
            method()
        assert "\n" not in refused.value.message


def test_refused_deck():
    with pytest.raises(quelorn.QuelornError) as refused:
        quelorn.from_spice("a MESFET\nV1 in 0 AC 1\nZ1 in c 0 zm\n.end\n")
    assert refused.value.program == "quelorn-spice"
    assert "Z1 is a nonlinear device" in refused.value.message


def test_export_message_is_carried(lowpass_text):
    text = quelorn_text(lowpass_text).replace("-1 r1    r2    c1    c2", "-1 r1 ?? r2")
    with pytest.raises(quelorn.QuelornError) as refused:
        quelorn.Run(text)
    assert refused.value.program == "quelorn-export"
    assert refused.value.message.startswith("quelorn-export: netlist 1")


@pytest.mark.parametrize("program", ["quelorn", "quelorn-export"])
def test_missing_program(tmp_path, monkeypatch, program):
    folder = tmp_path / "bin"
    folder.mkdir()
    for other in {"quelorn", "quelorn-export"} - {program}:
        os.symlink(quelorn.programs.find(other), folder / other)
    monkeypatch.setenv("QUELORN_BIN", str(folder))
    with pytest.raises(quelorn.QuelornError) as missing:
        quelorn.analyze((EXAMPLES / "lowpass.net").read_text())
    assert missing.value.message.startswith(program + " is not in QUELORN_BIN (" + str(folder) + ")")
    assert "cmake --install build" in missing.value.message


def test_missing_on_path(tmp_path, monkeypatch):
    monkeypatch.delenv("QUELORN_BIN")
    monkeypatch.setenv("PATH", str(tmp_path))
    with pytest.raises(quelorn.QuelornError, match="quelorn-spice is not on PATH: build and install"):
        quelorn.from_spice("x.cir")


def test_numbers_of_missing_and_admittance_form_functions():
    run = quelorn.analyze("r1 1 0\nf 1 0 1 0\nt 528\np z11\nend\n")  # 512: no term is stored
    f = run["z11"]
    assert f.missing
    with pytest.raises(quelorn.QuelornError, match="missing"):
        f.freqresp([1.0])
    run = quelorn.analyze("r1 1 0\nc1 1 0\nf 1 0 1 0\nt 16\np z11\nend\n")
    with pytest.raises(quelorn.QuelornError, match="admittance form"):
        run["z11"].freqresp([1.0], {"r1": 1, "c1": 1})


# Forged or truncated quelorn output, and values past the doubles: a QuelornError (or, for
# an argument of the wrong form, a ValueError) with a one-line message, never an error of
# NumPy's or of the arithmetic.

@pytest.mark.parametrize("power", [110, 99999])
def test_a_power_past_what_quelorn_prints_is_refused(lowpass_text, power):
    f = quelorn.Run(quelorn_text(lowpass_text).replace(" + s^2  (", " + s^%d (" % power))["g21"]
    message = r"^netlist 1, g21: s\^%d is above s\^109, the largest power quelorn prints$" % power
    for method in (lambda: f.poles(LOWPASS_VALUES), lambda: f.zeros(LOWPASS_VALUES),
                   lambda: f.freqresp([1.0], LOWPASS_VALUES),
                   lambda: f.approx(0.05, quelorn.sweep(10, 1e5), LOWPASS_VALUES)):
        with pytest.raises(quelorn.QuelornError, match=message):
            method()
    assert f.expr.has(sympy.Symbol("s") ** power)  # the formula itself is no array


def test_the_largest_power_quelorn_prints_has_its_roots(lowpass_text):
    f = quelorn.Run(quelorn_text(lowpass_text).replace(" + s^2  (", " + s^109 ("))["g21"]
    poles = f.poles(LOWPASS_VALUES)
    assert poles.size == 109 and np.all(np.isfinite(poles))


@pytest.mark.parametrize("values,message", [
    # r1 r2 c1 c2 = 1e400: the coefficient of s^2 is infinite.
    (dict(LOWPASS_VALUES, r1=1e200, r2=1e200), "denominator: a coefficient at these values is not a finite number"),
    # -1 - 1e300 s - 1e-300 s^2: a root near -1e600, which no double holds.
    ({"r1": 1e300, "r2": 1e-300, "c1": 1e-300, "c2": 1, "U": 0},
     "denominator: the roots at these values lie too far apart for double precision"),
])
def test_roots_past_the_doubles_are_refused(lowpass_text, values, message):
    with pytest.raises(quelorn.QuelornError, match="^netlist 1, g21, " + message):
        quelorn.analyze(lowpass_text)["g21"].poles(values)


@pytest.mark.parametrize("call", [
    lambda f: f.freqresp([1.0], dict(LOWPASS_VALUES, r1=10 ** 400)),
    lambda f: f.subs({"r1": 10 ** 400}),
    lambda f: f.approx(10 ** 400, quelorn.sweep(10, 1e5), LOWPASS_VALUES),
    lambda f: f.approx(0.05, [1.0, float(np.nextafter(1.0, 2.0))], LOWPASS_VALUES),
    lambda f: f.approx(0.05, [0.0, 1.0], LOWPASS_VALUES),
    lambda f: quelorn.sweep(1, 10 ** 400),
    lambda f: quelorn.sweep(1, math.inf),
    lambda f: quelorn.sweep(1, 10, math.inf),
    lambda f: quelorn.sweep(1, 1e6, 10 ** 7),  # 6e7 frequencies, past the export's 10^6
], ids=["value", "subs", "eps", "step", "zero", "f2", "infinite f2", "infinite N", "frequencies"])
def test_values_past_the_doubles_are_refused(lowpass_text, call):
    with pytest.raises(ValueError) as refused:
        call(quelorn.analyze(lowpass_text)["g21"])
    assert "\n" not in str(refused.value)


@pytest.mark.parametrize("text", ["r\ud800 1 0\nf 1 0 1 0\nend\n", "r1 1 0\nf 1 0 1 0\nend\n\udfff"])
def test_a_character_that_no_byte_stands_for_is_refused(text):
    with pytest.raises(quelorn.QuelornError, match="a character that no byte stands for"):
        quelorn.analyze(text)


def test_a_path_the_system_cannot_take_is_refused():
    for path in ("deck\0.cir", "deck\ud800.cir"):
        with pytest.raises(quelorn.QuelornError) as refused:
            quelorn.from_spice(path)
        assert refused.value.program == "quelorn-spice"


def test_a_run_is_taken_as_bytes_too(lowpass_text):
    text = quelorn_text(lowpass_text)
    assert quelorn.Run(text.encode()).text == text


def test_every_truncation_of_a_run_is_a_run_or_refused(lowpass_text):
    text = quelorn_text(lowpass_text)
    cuts = [k for k, c in enumerate(text) if c == "\n"]
    for cut in cuts:
        try:
            run = quelorn.Run(text[:cut + 1])
        except quelorn.QuelornError:
            continue
        for net in run.netlists:
            for f in net.functions.values():
                for method in (lambda: f.expr, lambda: f.poles(LOWPASS_VALUES), lambda: f.zeros(LOWPASS_VALUES),
                               lambda: f.freqresp([1.0], LOWPASS_VALUES)):
                    try:
                        method()
                    except quelorn.QuelornError:
                        pass
