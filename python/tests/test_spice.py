"""from_spice: decks by path or text, quelorn-spice's options passed as arguments (no shell),
and the mapping of SPICE names."""

import numpy as np
import pytest

import quelorn
from conftest import ROOT

CIRCUITS = ROOT / "tests" / "spice" / "circuits"
SALLEN_KEY_VALUES = {"r1": "10k", "r2": "10k", "c1": "10n", "c2": "10n", "u1": 2}


def test_deck_by_path_and_by_text_give_the_same_run():
    deck = CIRCUITS / "sallen_key.cir"
    by_path = quelorn.from_spice(str(deck))
    for other in (quelorn.from_spice(deck), quelorn.from_spice(deck.read_text()),
                  quelorn.from_spice(deck.read_bytes())):
        assert other["g21"].expr == by_path["g21"].expr
    net = by_path.netlists[0]
    assert net.mapping == {"r1": ("R1", None), "r2": ("R2", None), "c1": ("C1", None), "c2": ("C2", None),
                           "u1": ("E1", None)}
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
                           symbols=["gm_*", "cc"])
    assert refused.value.message == ("[--in][a,b][--out][out][-p][g21,s21][--values][--symbols][gm_*,cc]"
                                     "[./-deck; rm x.cir]")
