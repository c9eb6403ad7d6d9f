"""subs and values: SPICE texts read as quelorn-export's --set reads them, and the functions
with symbols set equal to the export's SymPy script under --set."""
import json

import numpy as np
import pytest
import subprocess

import quelorn
from quelorn import programs
from quelorn.values import spicevalue
from conftest import EXAMPLES, LOWPASS_VALUES, set_args, sympy_script

ACCEPTED = ["10n", "1meg", "1MEG", "1M", "4.7k", "10nF", "1mil", "2.5e-3u", "1e3k", "-3p", "1a", "2T", "3g",
            "5\u00b5", ".5", "5.", "100", "1e", "+7E2", "33uF"]
REFUSED = ["1k5", "abc", "", "-", "10k\u03a9", "1.2.3", "1e999"]


def export_parse(text):
    """quelorn-export's reading of a --set value: (value, None) or (None, its message)."""
    lowpass = subprocess.run([programs.find("quelorn")], input=(EXAMPLES / "lowpass.net").read_bytes(),
                             stdout=subprocess.PIPE, check=True).stdout
    done = subprocess.run([programs.find("quelorn-export"), "--format", "json", "--set", "r1=" + text],
                          input=lowpass, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if done.returncode:
        return None, done.stderr.decode("utf-8", "replace").strip()
    return json.loads(done.stdout)["set"]["r1"], None


@pytest.mark.parametrize("text", ACCEPTED + REFUSED)
def test_spice_texts_read_as_the_export_reads_them(text):
    value, message = export_parse(text)
    if value is not None:
        assert spicevalue(text) == value
        assert text in ACCEPTED
    else:
        with pytest.raises(quelorn.QuelornError) as refused:
            quelorn.analyze((EXAMPLES / "lowpass.net").read_text())["g21"].subs({"r1": text})
        if text.isascii():
            assert message.endswith(refused.value.message), (message, refused.value.message)
        assert text in REFUSED


def test_a_comma_in_a_value_sets_nothing_else(lowpass_text):
    f = quelorn.analyze(lowpass_text)["g21"]
    with pytest.raises(quelorn.QuelornError, match="',' after it"):
        f.freqresp([1.0], dict(LOWPASS_VALUES, r1="1k,r2=5"))


SUBS_CASES = [
    ("lowpass", {"r1": "1k", "U": 2}),
    ("lowpass", {"r1": 1000, "r2": "22k", "c1": "100n", "c2": "1n", "U": 1}),
    ("numeric2", {"c2": "3.3u"}),
    ("twintee", {"r1": "10k"}),
]


@pytest.mark.parametrize("example,values", SUBS_CASES)
def test_subs_equals_the_export_script_under_set(example, values):
    run = quelorn.analyze((EXAMPLES / (example + ".net")).read_text())
    expected = sympy_script(run.text, set_args(values))
    for net, script in zip(run.netlists, expected):
        for name, f in net.functions.items():
            held = {k: v for k, v in values.items() if k in f.symbols}
            g = f.subs(held)
            assert g.expr == script[name], name
            assert g.symbols == sorted(str(x) for x in script[name].free_symbols if str(x) != "s")


def test_chained_subs_and_numbers(lowpass_text):
    f = quelorn.analyze(lowpass_text)["g21"]
    once = f.subs({"r1": "1k", "U": 1, "c2": "1n"})
    twice = f.subs({"r1": "1k"}).subs({"U": 1}).subs({"c2": "1n"})
    assert once.expr == twice.expr
    freqs = quelorn.sweep(10, 1e5)
    rest = {"r2": "22k", "c1": "100n"}
    assert np.array_equal(twice.freqresp(freqs, rest), f.freqresp(freqs, LOWPASS_VALUES))
    assert np.allclose(twice.poles(rest), f.poles(LOWPASS_VALUES), rtol=1e-12)
    assert f.symbols == ["U", "c1", "c2", "r1", "r2"] and once.symbols == ["c1", "r2"]


def test_subs_of_an_unknown_name_is_a_key_error(lowpass_text):
    f = quelorn.analyze(lowpass_text)["g21"]
    with pytest.raises(KeyError, match="r9"):
        f.subs({"r1": "1k", "r9": 5})
    with pytest.raises(KeyError, match="r1"):
        f.subs({"r1": "1k"}).subs({"r1": "2k"})


def test_subs_of_an_approximation(lowpass_text):
    f = quelorn.analyze(lowpass_text)["g21"]
    a = f.approx(0.05, quelorn.sweep(10, 1e5), LOWPASS_VALUES)
    valued = a.subs(LOWPASS_VALUES)
    assert valued.symbols == []
    assert np.allclose(valued.freqresp([100.0]), a.freqresp([100.0], LOWPASS_VALUES), rtol=1e-14)
