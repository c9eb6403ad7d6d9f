"""quelorn-export --format arrays, which the package reads, gives exactly the terms of its
JSON: coefficients bit for bit and their texts, symbols and exponents, names with bytes
outside UTF-8, the values computed under --set and the statements of --approx."""
import subprocess

import numpy as np
import pytest
import sympy

import quelorn
from quelorn import arrays, programs
from conftest import EXAMPLES, GOLDEN, quelorn_text, raw, sympy_script

GALLERY = sorted(p.stem for p in EXAMPLES.glob("*.net"))

# Names with quotes, backslashes, braces, bytes that are no UTF-8 (\xe9 alone) and bytes
# that are (\xc3\xa9).
HOSTILE = (b"r'q 1 2\nr\"q 2 0\nr\\x 1 3\nr}x 3 0\nr%x 3 2\nr#x 1 0\nr^2 2 4\nlambda 4 0\nglobal 4 3\n"
           b"r\xe9 2 0\nr\xc3\xa9 3 0\nc\xff 1 0\nr_x27q 4 1\nreturn 2 3\nf 1 0 2 0\np g21\np z11\nend\n")


def documents(text, args=()):
    data = text.encode("utf-8", "surrogateescape")
    return tuple(arrays.read(raw("quelorn-export", ["--format", form] + list(args), data)) for form in ("arrays", "json"))


def assert_same_documents(a, b):
    assert set(a) - {"symbols"} == set(b)
    for key in b:
        if key != "netlists":
            assert a[key] == b[key]
    assert len(a["netlists"]) == len(b["netlists"])
    for na, nb in zip(a["netlists"], b["netlists"]):
        assert {k: na[k] for k in ("number", "ports", "normalization")} == \
            {k: nb[k] for k in ("number", "ports", "normalization")}
        assert [f["name"] for f in na["functions"]] == [f["name"] for f in nb["functions"]]
        for fa, fb in zip(na["functions"], nb["functions"]):
            assert fa.keys() == fb.keys()
            for key in fb:
                if key in ("numerator", "denominator"):
                    assert fa[key].same_as(fb[key]), (na["number"], fa["name"], key)
                else:
                    assert fa[key] == fb[key]


@pytest.mark.parametrize("name", GALLERY)
def test_arrays_give_the_json_terms_of_the_gallery(name):
    text = quelorn_text((EXAMPLES / (name + ".net")).read_bytes())
    assert_same_documents(*documents(text))


@pytest.mark.parametrize("name", GALLERY)
def test_arrays_give_the_json_values_computed_under_set(name):
    text = quelorn_text((EXAMPLES / (name + ".net")).read_bytes())
    names = quelorn.Run(text).netlists[0]
    symbols = sorted({s for f in names.functions.values() if not f.missing for s in f.symbols})
    if not symbols:
        pytest.skip("no symbols")
    # Every other symbol set, to whole numbers, whose computed coefficients JSON writes as
    # 2000.0, and to numbers of many digits: the rest stay, the terms merge.
    args = []
    for k, symbol in enumerate(symbols[::2]):
        args += ["--set", "%s=%r" % (symbol, 1234.5678 * (k + 1) / 3.0 if k % 2 else 2000.0 * (k + 1))]
    a, b = documents(text, args)
    assert "set" in a
    assert_same_documents(a, b)
    computed = [t for n in a["netlists"] for f in n["functions"] if "missing" not in f
                for t in f["denominator"].texts() + f["numerator"].texts()]
    assert any("." in t for t in computed)


def test_arrays_give_the_json_of_an_approximation():
    text = quelorn_text((EXAMPLES / "twintee.net").read_bytes())
    values = ["--set", "r1=1000,c1=1e-7,U=0.5"]
    a, b = documents(text, values + ["--sweep", "1:1e5:5", "--approx", "0.01"])
    assert "approximation" in a and any("approximation" in f for n in a["netlists"] for f in n["functions"])
    assert_same_documents(a, b)


def test_arrays_give_the_json_of_golden_runs():
    for name in ("hostile_numbers", "two_netlists", "echo_comments", "trace_bit_512", "units_carry_over"):
        text = (GOLDEN / (name + ".out")).read_bytes().decode("utf-8", "surrogateescape")
        assert_same_documents(*documents(text))


def runs(text, monkeypatch):
    got = quelorn.Run(text)
    monkeypatch.setattr(quelorn.Run, "export_format", "json")
    return got, quelorn.Run(text)


def test_names_outside_utf8_read_alike(monkeypatch):
    text = quelorn_text(HOSTILE)
    a, b = runs(text, monkeypatch)
    fa, fb = a["z11"], b["z11"]
    assert "r\udce9" in fa.symbols and "c\udcff" in fa.symbols and "r\u00e9" in fa.symbols
    assert fa.symbols == fb.symbols
    for name in ("g21", "z11"):
        assert sympy.srepr(a[name].expr) == sympy.srepr(b[name].expr)
        values = {s: 1.0 + k for k, s in enumerate(a[name].symbols)}
        assert np.array_equal(a[name].freqresp([1.0, 1e3], values), b[name].freqresp([1.0, 1e3], values))


@pytest.mark.parametrize("name", GALLERY)
def test_functions_read_alike_from_both(name, monkeypatch):
    text = quelorn_text((EXAMPLES / (name + ".net")).read_bytes())
    a, b = runs(text, monkeypatch)
    for na, nb in zip(a.netlists, b.netlists):
        assert list(na.functions) == list(nb.functions)
        for fname, fa in na.functions.items():
            fb = nb.functions[fname]
            assert (fa.missing, fa.admittance_form, fa.header) == (fb.missing, fb.admittance_form, fb.header)
            if fa.missing:
                continue
            assert fa.symbols == fb.symbols and fa._term_count() == fb._term_count()
            assert fa._top_power() == fb._top_power()
            if sum(fa._term_count()) < 3000:
                assert sympy.srepr(fa.expr) == sympy.srepr(fb.expr)


def test_numerator_alone_takes_the_sign_of_the_denominator(lowpass_text):
    # quelorn prints the low-pass as -U over -1 + ...: both are written negated.
    text = quelorn_text(lowpass_text)
    expected = sympy.fraction(sympy_script(text)[0]["g21"])
    f = quelorn.Run(text)["g21"]
    numerator = f.numerator
    assert ("sympy", 1) not in f._cache
    assert sympy.srepr(numerator) == sympy.srepr(expected[0])
    assert sympy.srepr(f.denominator) == sympy.srepr(expected[1])


@pytest.mark.parametrize("cut", [1, 20, 100, -1, -8, -9, -40])
def test_cut_arrays_are_refused(cut, lowpass_text):
    output = raw("quelorn-export", ["--format", "arrays"], quelorn_text(lowpass_text).encode())
    with pytest.raises(quelorn.QuelornError):
        arrays.read(output[:cut])


def test_arrays_past_the_last_polynomial_are_refused(lowpass_text):
    output = raw("quelorn-export", ["--format", "arrays"], quelorn_text(lowpass_text).encode())
    with pytest.raises(quelorn.QuelornError, match="past the last"):
        arrays.read(output + b"\0" * 8)


def test_a_symbol_id_past_the_table_is_refused():
    output = raw("quelorn-export", ["--format", "arrays"], quelorn_text(b"r1 1 0 f 1 0 1 0 p z11 end\n").encode())
    first = output.index(b"\n") + 1
    head_end = first + int(output[:first].split()[-1])
    # The numerator r1: 4 counts, its power, column end, coefficient and term end, then r1's id.
    at = head_end - head_end % 8 + 8 + 8 * 8
    assert output[at:at + 2] == b"\0\0"
    with pytest.raises(quelorn.QuelornError, match="symbol id"):
        arrays.read(output[:at] + b"\x07\0" + output[at + 2:])


def test_arrays_do_not_go_with_noise():
    done = subprocess.run([programs.find("quelorn-export"), "--noise", "--format", "arrays"], input=b"",
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    assert done.returncode == 1 and done.stdout == b""
    assert done.stderr == b"quelorn-export: --format arrays does not go with --noise\n"
