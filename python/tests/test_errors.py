"""Refused input and missing programs: QuelornError (a ValueError) with the program's message."""
import os

import pytest

import quelorn
from conftest import EXAMPLES, quelorn_text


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


def test_refused_deck():
    with pytest.raises(quelorn.QuelornError) as refused:
        quelorn.from_spice("a switch\nV1 in 0 AC 1\nS1 in 0 c 0 sw\n.end\n")
    assert refused.value.program == "quelorn-spice"
    assert "S1 is a nonlinear device" in refused.value.message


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
