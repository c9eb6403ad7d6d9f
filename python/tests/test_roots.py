"""Poles and zeros against NumPy's roots and exact ones (mpmath) on the coefficients as
quelorn-export reads them: quelorn-export --poles and the package's poles() and zeros()."""
import re

import mpmath
import numpy as np
import pytest

import quelorn
from conftest import ROOT, export, quelorn_text, raw, set_args

DECK = ROOT / "tests" / "spice" / "circuits" / "devices" / "ce_two_stage.cir"
COMMENT = re.compile(r"^# netlist (\d+), (\w+), (zero|pole) [^:]*: (?:about \d+ significant digits?|no significant digit)"
                     r", as a relative change of 5e-07 in the coefficients can move it by (\S+) of its size$")


def forged_run(numerator, denominator, printed_top=False):
    """A run of one function z11 whose coefficient of s^k is the symbol n<k> (numerator)
    or d<k> (denominator), and the values that make the coefficients those given, from
    s^0 up; a power whose coefficient is 0 is left out, but for the highest one of the
    denominator where printed_top."""
    values = {}

    def part(prefix, c):
        text = ""
        for k, x in enumerate(c):
            if x != 0 or (printed_top and prefix == "d" and k == len(c) - 1):
                text += " + s^%-2d (\n         1 %s%d   \n\n        )\n" % (k, prefix, k)
                values["%s%d" % (prefix, k)] = repr(float(x))
        return text

    text = ("{program file name quelorn}\n\ninput data:\nr1 1 0 f 1 0 1 0 p z11 end\n\n Function:\n"
            " z( 1, 0; 1, 0) = v( 1, 0)/i( 1, 0) for i( 1, 0)=0\n\n Numerator:\n\n" + part("n", numerator) +
            "\n Denominator:\n\n" + part("d", denominator) +
            "\n End:\n\n\ninput data:\n\n{elapsed time: 0/1000 sec.}\n")
    return text, values


def exported(text, values):
    """{(netlist, function, kind): [(root, spread or None)]} from --poles, the spread where
    a comment gives one, and {(netlist, function, kind, why): roots at infinity}, why
    "doubles" for those past them and "zero" for highest powers that are 0."""
    roots, infinite = {}, {}
    for line in export(set_args(values) + ["--poles"], text).splitlines()[1:]:
        if line.startswith("#"):
            found = COMMENT.match(line)
            if found:
                key = (int(found.group(1)), found.group(2), found.group(3))
                root, _ = roots[key][-1]
                roots[key][-1] = (root, float(found.group(4)))
            else:
                count = re.match(r"^# netlist (\d+), (\w+): (a|\d+) (zero|pole)s? at infinity (?:is|are) not "
                                 r"listed: (past the range of the doubles|the coefficients? .* 0 at these values)$", line)
                assert count, line
                why = "doubles" if count.group(5).startswith("past") else "zero"
                key = (int(count.group(1)), count.group(2), count.group(4), why)
                infinite[key] = infinite.get(key, 0) + (1 if count.group(3) == "a" else int(count.group(3)))
            continue
        fields = line.split(",")
        if fields[2] in ("zero", "pole"):
            roots.setdefault((int(fields[0]), fields[1], fields[2]), []).append(
                (complex(float(fields[3]), float(fields[4])), None))
    return roots, infinite


def exact_roots(c):
    """The roots of c (from s^0 up) to 30 digits, past the doubles as they are."""
    c = list(np.trim_zeros(np.asarray(c, dtype=float), "b"))
    low = next(k for k, x in enumerate(c) if x != 0)
    with mpmath.workdps(60):
        found = mpmath.polyroots([mpmath.mpf(x) for x in c[low:][::-1]], maxsteps=800, extraprec=1200) \
            if len(c) - low > 1 else []
        return [0j] * low + [complex(mpmath.mpc(r)) for r in found]


def nearest_error(found, exact):
    """The largest distance from a root found to the nearest exact one, relative to it."""
    return max((min(abs(z - e) / abs(e) if e else abs(z) for e in exact) for z in found), default=0.0)


def check_against_numpy(listed, c, python):
    """The roots the export lists for a polynomial c (from s^0 up) against NumPy's roots:
    each one-to-one within 1e-9 relative where the export states no spread; where it does,
    no farther from the exact roots than NumPy's worst; the package's within 1e-12 relative
    of the export's, or within the spread stated."""
    exact = exact_roots(c)
    try:
        with np.errstate(over="ignore"):
            theirs = list(np.roots(np.trim_zeros(np.asarray(c, dtype=float), "b")[::-1]))
    except np.linalg.LinAlgError:  # a root past the doubles: NumPy finds none, mpmath all
        theirs = exact
    theirs = [z for z in theirs if np.isfinite(z)]
    assert len(listed) == len(theirs) == np.count_nonzero(np.isfinite(python))
    numpy_error = nearest_error(theirs, exact)
    for z, spread in listed:
        if spread is None:
            nearest = min(range(len(theirs)), key=lambda k: abs(theirs[k] - z))
            assert abs(theirs.pop(nearest) - z) <= 1e-9 * abs(z), (z, c)
        else:
            assert nearest_error([z], exact) <= max(numpy_error, 1e-15), (z, numpy_error)
        assert min(abs(p - z) for p in python) <= (spread or 1e-12) * abs(z), (z, python)


def poly(roots, lead=1.0):
    """lead * prod (s - r) from s^0 up."""
    return list(np.real(np.poly(roots))[::-1] * lead)


POLYNOMIALS = {
    # Two coupling poles 5 % apart beside the transistors' (the amplifier's, as reported).
    "close": poly([-7.534, -7.947, -11273998.29, -126069904.2, -4680933088.9, -45777114374.1], 4.45841e-34),
    "a thousandth apart": poly([-10, -10.001, -300], 2),
    "triple": poly([-2, -2, -2, -50]),
    "double, complex": poly([-3 + 4j, -3 - 4j, -3 + 4j, -3 - 4j, -1e4], 1e-3),
    "twelve decades": poly([-1e-3, -1e-1, -10, -1e3, -1e5, -1e7, -1e9]),
    "complex": poly([-1e3 + 1e5j, -1e3 - 1e5j, -5 + 2j, -5 - 2j, -100], 3e-9),
    "zeros at 0": [0, 0, 5e6, 5e6 + 5 + 2e6, 2e6 + 2 + 1e6 + 5, 1e6 + 1 + 2, 1],
    "a pole past the doubles": [1, 1, 1e-320],  # -1 and -1e320
    "a highest power 0": poly([-4, -1e6]) + [0.0],
}


@pytest.mark.parametrize("name", sorted(POLYNOMIALS))
def test_roots_of_polynomials_equal_numpys(name):
    c = POLYNOMIALS[name]
    numerator = poly([-1, 2e3]) if name != "zeros at 0" else c
    text, values = forged_run(numerator, c, printed_top=name == "a highest power 0")
    roots, infinite = exported(text, values)
    f = quelorn.Run(text)["z11"]
    for kind, coefficients, python in (("zero", numerator, f.zeros(values)), ("pole", c, f.poles(values))):
        check_against_numpy(roots[(1, "z11", kind)], coefficients, python)
        assert infinite.get((1, "z11", kind, "doubles"), 0) == np.count_nonzero(np.isinf(python))
    assert infinite == {"a pole past the doubles": {(1, "z11", "pole", "doubles"): 1},
                        "a highest power 0": {(1, "z11", "pole", "zero"): 1}}.get(name, {})
    uncertain = [z for z, spread in roots[(1, "z11", "pole")] if spread is not None]
    expected = {"close": 2, "a thousandth apart": 2, "triple": 3, "double, complex": 4}.get(name, 0)
    assert len(uncertain) == expected, roots


@pytest.fixture(scope="module")
def amplifier():
    text = quelorn_text(raw("quelorn-spice", ["--values", str(DECK)], b""))
    symbolic = quelorn_text(raw("quelorn-spice", ["--symbols", "gm_q1,gm_q2", str(DECK)], b""))
    return text, symbolic


def test_two_stage_amplifier_poles_and_zeros_equal_numpys(amplifier):
    text, symbolic = amplifier
    run = quelorn.from_spice(DECK, symbols="gm_q1,gm_q2")
    mapping = run.netlists[0].mapping
    values = {name: mapping[name][1] for name in ("gm_q1", "gm_q2")}
    for output, given in ((text, {}), (symbolic, values)):
        roots, infinite = exported(output, given)
        assert not infinite
        f = quelorn.Run(output)["g21"]
        numerator, denominator = (quelorn.numerics.dense(part) for part in f._valued(given))
        for kind, c, python in (("zero", numerator, f.zeros(given)), ("pole", denominator, f.poles(given))):
            listed = roots[(1, "g21", kind)]
            check_against_numpy(listed, c, python)
            # with long double the export finds even the uncertain ones to all their digits
            assert nearest_error([z for z, _ in listed], exact_roots(c)) <= 1e-12
        poles = roots[(1, "g21", "pole")]
        # The three lowest poles are within a factor 1.7: the printed digits leave them 4.
        assert [spread is not None for _, spread in poles[:3]] == [True] * 3
        assert all(1e-5 < spread < 1e-4 for _, spread in poles[:3])
        assert all(z.imag == 0 and z.real < 0 for z, _ in poles)
        assert [spread for _, spread in poles[5:]] == [None] * (len(poles) - 5)
