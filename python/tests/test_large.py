"""quelorn-large from Python: its output (quelorn's, under its own banner, with every
coefficient in full and a dominant-terms comment after a header) read as quelorn's is, and
the command lines analyze and from_spice give it and quelorn-spice."""
import os
import shlex

import numpy as np
import pytest

import quelorn
from quelorn import programs
from conftest import EXAMPLES, quelorn_text

BANNER = "{program file name quelorn}\n"
LARGE_BANNER = "{program file name quelorn-large}\n"
HEADER = " g( 2, 3; 1, 3) = v( 2, 3)/v( 1, 3) for i( 2, 3)=0\n"
NOTE = ("dominant terms: largest error 0.0412 <= 0.05 from 1 to 1e+07 Hz, 20 points per decade; kept 37 terms of "
        "about 1.1e+21")
LOWPASS = (EXAMPLES / "lowpass.net").read_text()
VALUES = {"r1": 1000.0, "r2": 22e3, "c1": 100e-9, "c2": 1e-9, "U": 0.5}
FREQS = quelorn.sweep(1, 1e6, 5)


def replaced(text, old, new):
    assert old in text
    return text.replace(old, new, 1)


def as_large(text, comment=True):
    text = replaced(text, BANNER, LARGE_BANNER)
    return replaced(text, HEADER, HEADER + "{" + NOTE + "}\n") if comment else text


def lowpass_response(freqs, k_r2c2=1.0, k_u=1.0):
    """g21 of the lowpass as printed, with its r2 c2 term and its numerator scaled."""
    v = VALUES
    s = 2j * np.pi * np.asarray(freqs)
    denominator = (-1 + s * (v["r1"] * v["c1"] * v["U"] - v["r1"] * v["c1"] - v["r1"] * v["c2"]
                             - k_r2c2 * v["r2"] * v["c2"]) - s ** 2 * v["r1"] * v["r2"] * v["c1"] * v["c2"])
    return -k_u * v["U"] / denominator


def test_its_output_reads_as_quelorns():
    own = quelorn.Run(quelorn_text(LOWPASS))
    large = quelorn.Run(as_large(own.text))
    assert (own.program, large.program) == ("quelorn", "quelorn-large")
    assert large["g21"].comment == NOTE and own["g21"].comment is None
    assert large["g21"].symbols == own["g21"].symbols
    assert (large["g21"].expr - own["g21"].expr).expand() == 0
    np.testing.assert_array_equal(large["g21"].freqresp(FREQS, VALUES), own["g21"].freqresp(FREQS, VALUES))
    # Without the comment: a function of the output of its exact mode.
    assert quelorn.Run(as_large(own.text, comment=False))["g21"].comment is None


@pytest.mark.parametrize("line, full, part, term, k_r2c2, k_u", [
    ("         -1 r2    c2   ", "         -5.156930000000001 r2    c2   ", "denominator", "r2*c2*s",
     5.156930000000001, 1.0),
    ("         -1 U   ", "         -1234567 U   ", "numerator", "U", 1.0, 1234567.0),   # %g: 1.23457e+06
    ("         -1 U   ", "         -0.30000000000000004 U   ", "numerator", "U", 1.0, 0.30000000000000004),
])
def test_full_precision_coefficients_keep_their_double(line, full, part, term, k_r2c2, k_u):
    import sympy
    own = quelorn_text(LOWPASS)
    f = quelorn.Run(as_large(replaced(own, line, full)))["g21"]
    np.testing.assert_allclose(f.freqresp(FREQS, VALUES), lowpass_response(FREQS, k_r2c2, k_u), rtol=1e-15)
    polynomial = sympy.expand(getattr(f, part))
    names = {str(x): x for x in polynomial.free_symbols}
    coefficient = polynomial.coeff(sympy.Mul(*[names[n] for n in term.split("*")]))
    assert abs(float(coefficient)) == abs(float(full.split()[0]))
    # quelorn's own output keeps its %g: 17 digits there are text quelorn never prints.
    with pytest.raises(quelorn.QuelornError) as refused:
        quelorn.Run(replaced(own, line, full))
    assert "is not a number as quelorn prints it" in refused.value.message


# Stand-ins that keep their arguments: quelorn-spice converts to the lowpass (refusing a
# deck as past quelorn's limits without --any-size where asked), quelorn-large prints a
# prepared output; quelorn-export is the real one.
@pytest.fixture
def stand_ins(tmp_path, monkeypatch):
    folder = tmp_path / "bin"
    folder.mkdir()
    (tmp_path / "lowpass.net").write_text(LOWPASS)
    (tmp_path / "large.out").write_text(as_large(quelorn_text(LOWPASS)))
    os.symlink(programs.find("quelorn-export"), folder / "quelorn-export")
    os.symlink(programs.find("quelorn"), folder / "quelorn")

    def make(spice_refuses=None, large_refuses=None):
        spice = "#!/bin/sh\nprintf '%%s\\n' \"$*\" >> '%s'\n" % (tmp_path / "spice.args")
        if spice_refuses:
            spice += ("case \" $* \" in *' --any-size '*) ;; *) echo %s >&2; exit 1;; esac\n"
                      % shlex.quote(spice_refuses))
        spice += "cat '%s'\n" % (tmp_path / "lowpass.net")
        large = "#!/bin/sh\nprintf '%%s\\n' \"$*\" >> '%s'\ncat > /dev/null\n" % (tmp_path / "large.args")
        large += ("echo %s >&2\nexit 1\n" % shlex.quote(large_refuses) if large_refuses
                  else "cat '%s'\n" % (tmp_path / "large.out"))
        for name, text in (("quelorn-spice", spice), ("quelorn-large", large)):
            (folder / name).write_text(text)
            (folder / name).chmod(0o755)
        monkeypatch.setenv("QUELORN_BIN", str(folder))

    def args(program):
        path = tmp_path / (program + ".args")
        return path.read_text().splitlines() if path.exists() else []

    make.args = args
    return make


DECK = "* a deck\nR1 1 0 1k\n.end\n"
LIMIT = "deck.cir: the converted netlist needs 1200 nodes; quelorn takes at most 998: convert a smaller part"


@pytest.mark.parametrize("call, spice, large", [
    (lambda: quelorn.analyze(LOWPASS, large=True), [], [""]),
    (lambda: quelorn.analyze(LOWPASS, large=True, set={"r1": "1k", "c2": 1e-9}), [], ["--set r1=1000.0,c2=1e-09"]),
    (lambda: quelorn.analyze(LOWPASS, error=0.05, band=(1, 1e7, 20), max_terms=40), [],
     ["--error 0.05 --band 1.0:10000000.0:20 --max-terms 40"]),
    (lambda: quelorn.analyze(LOWPASS, error=0.05, band="10:1e5"), [], ["--error 0.05 --band 10:1e5"]),
    (lambda: quelorn.from_spice(DECK, large=True), ["--any-size"], [""]),
    (lambda: quelorn.from_spice(DECK, symbols="r*", error=0.01, band=(1, 1e6)),
     ["--symbols r* --any-size"], ["--error 0.01 --band 1.0:1000000.0"]),
])
def test_command_lines(stand_ins, call, spice, large):
    stand_ins()
    run = call()
    assert run.program == "quelorn-large" and run["g21"].comment == NOTE
    assert (stand_ins.args("spice"), stand_ins.args("large")) == (spice, large)


def test_a_symbols_selection_past_quelorns_limits_goes_to_quelorn_large(stand_ins):
    stand_ins(spice_refuses=LIMIT)
    assert quelorn.from_spice(DECK, symbols="r*").program == "quelorn-large"
    assert stand_ins.args("spice") == ["--symbols r*", "--symbols r* --any-size"]
    # Without a selection, or with large=False, the refusal stands.
    for call in (lambda: quelorn.from_spice(DECK), lambda: quelorn.from_spice(DECK, symbols="r*", large=False)):
        with pytest.raises(quelorn.QuelornError) as refused:
            call()
        assert refused.value.message == LIMIT
    assert stand_ins.args("large") == [""]


def test_a_deck_within_the_limits_stays_with_quelorn(stand_ins):
    stand_ins()
    run = quelorn.from_spice(DECK, symbols="r*")
    assert run.program == "quelorn" and stand_ins.args("large") == []


def test_its_refusal_is_a_quelorn_error_with_its_line(stand_ins):
    line = "quelorn-large: netlist 1: t 16: quelorn-large prints no trace output"
    stand_ins(large_refuses=line)
    for call in (lambda: quelorn.analyze(LOWPASS, large=True), lambda: quelorn.from_spice(DECK, error=0.05)):
        with pytest.raises(quelorn.QuelornError) as refused:
            call()
        assert (refused.value.message, refused.value.program) == (line, "quelorn-large")


@pytest.mark.parametrize("call, says", [
    (lambda: quelorn.analyze(LOWPASS, set={"r1": 1}), "quelorn-large's"),
    (lambda: quelorn.analyze(LOWPASS, large=True, band=(1, 10)), "give error too"),
    (lambda: quelorn.analyze(LOWPASS, error=0.1, band=(1,)), "band is"),
    (lambda: quelorn.analyze(LOWPASS, error="5%"), "error takes a number"),
    (lambda: quelorn.analyze(LOWPASS, large=True, max_terms=2.5), "max_terms takes a whole number"),
    (lambda: quelorn.from_spice(DECK, error=0.1, large=False), "not with large=False"),
    (lambda: quelorn.from_spice(DECK, error=0.1, noise=True), "noise takes quelorn"),
    (lambda: quelorn.from_spice(DECK, max_terms=3), "max_terms is quelorn-large's"),
])
def test_options_quelorn_large_cannot_take_are_refused_before_it_runs(stand_ins, call, says):
    stand_ins()
    with pytest.raises(quelorn.QuelornError) as refused:
        call()
    assert says in refused.value.message
    assert stand_ins.args("large") == []


def test_quelorn_large_agrees_with_quelorn():
    try:
        programs.find("quelorn-large")
    except quelorn.QuelornError:
        pytest.skip("quelorn-large is not built")
    large = quelorn.analyze(LOWPASS, large=True, set={"r1": 1000})
    own = quelorn.analyze(LOWPASS)
    assert large.program == "quelorn-large"
    f, g = large["g21"], own["g21"]
    assert f.symbols == [name for name in g.symbols if name != "r1"]
    rest = {name: value for name, value in VALUES.items() if name != "r1"}
    np.testing.assert_allclose(f.freqresp(FREQS, rest), g.freqresp(FREQS, VALUES), rtol=1e-12)
