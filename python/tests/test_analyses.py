"""The designer's analyses from Python: sensitivities against centred differences of the
package's own responses, approximate poles against the package's roots, Monte Carlo against a
sampling of the test's own, on the two-stage op amp of the examples."""
import math

import numpy as np
import pytest

import quelorn
from conftest import EXAMPLES
from quelorn import numerics

VALUES = {"gm1": "100u", "r1": "1meg", "c1": "100f", "cc": "2p", "gm2": "1m", "r2": "100k", "cl": "10p"}
NUMBERS = {"gm1": 1e-4, "r1": 1e6, "c1": 1e-13, "cc": 2e-12, "gm2": 1e-3, "r2": 1e5, "cl": 1e-11}


@pytest.fixture(scope="module")
def opamp():
    return quelorn.analyze((EXAMPLES / "twostage_opamp.net").read_text())["g21"]


def test_sensitivities_match_centred_differences(opamp):
    freqs = quelorn.sweep(1, 1e9, 2)
    sens = opamp.sens(freqs, VALUES)
    assert sorted(sens.symbols) == sorted(NUMBERS)
    h = 1e-5
    nominal = opamp.freqresp(freqs, NUMBERS)
    for name in sens.symbols:
        up, down = dict(NUMBERS), dict(NUMBERS)
        up[name] *= 1 + h
        down[name] *= 1 - h
        s = (opamp.freqresp(freqs, up) - opamp.freqresp(freqs, down)) / (2 * h) / nominal
        magnitude, phase = sens[name]
        np.testing.assert_allclose(magnitude, s.real, atol=1e-6, rtol=1e-6, err_msg=name)
        np.testing.assert_allclose(phase, np.degrees(s.imag), atol=1e-4, rtol=1e-6, err_msg=name)


def test_rank_puts_the_gain_setting_elements_first(opamp):
    freqs = quelorn.sweep(1, 1e9, 5)
    ranked = opamp.sens_rank(freqs, VALUES)
    assert [r.symbol for r in ranked[:4]] == ["gm1", "gm2", "r2", "r1"]
    sens = opamp.sens(freqs, VALUES)
    for r in ranked:
        magnitude, _ = sens[r.symbol]
        k = int(np.argmax(np.abs(magnitude)))
        assert r.sens_mag == magnitude[k] and r.frequency == pytest.approx(freqs[k], rel=1e-12)


def test_dominant_pole_as_a_formula(opamp):
    roots = opamp.pz_approx(VALUES)
    poles = sorted(opamp.poles(VALUES), key=abs)
    dominant = next(r for r in roots if r.kind == "pole" and r.index == 1)
    assert dominant.formula == "-1/(r1*c1 + r1*cc*gm2*r2 + r1*cc + cc*r2 + r2*cl)"
    assert dominant.exact == pytest.approx(poles[0], rel=1e-12)
    assert dominant.approx == pytest.approx(poles[0], rel=1e-4) and dominant.separated
    short = next(r for r in opamp.pz_approx(VALUES, eps=0.01) if r.kind == "pole" and r.index == 1)
    assert short.formula == "-1/(r1*cc*gm2*r2 + r1*cc)"
    assert abs(short.approx / dominant.approx - 1) <= 0.01


def _responses(f, samples, freq):
    """H at freq for each dict of values, from the function's own terms."""
    s = 2j * math.pi * freq
    out = []
    for values in samples:
        n, d = (numerics.horner(numerics.columns_at(cols, values), s) for cols in f._columns())
        out.append(n / d)
    return np.array(out)


def test_monte_carlo_agrees_with_an_own_sampling(opamp):
    freqs = quelorn.sweep(10, 1e7, 1)
    n = 20000
    spread = opamp.monte_carlo({"r*": 1, "c*": "10%g"}, n, freqs, VALUES, seed=5)
    rng = np.random.default_rng(11)
    for k, freq in enumerate(freqs):
        samples = []
        for _ in range(n // 4):
            values = dict(NUMBERS)
            for name in values:
                if name[0] == "r":
                    values[name] *= 1 + 0.01 * rng.uniform(-1, 1)
                elif name[0] == "c":
                    values[name] *= 1 + 0.1 * rng.standard_normal()
            samples.append(values)
        db = 20 * np.log10(np.abs(_responses(opamp, samples, freq)))
        standard_error = math.sqrt(db.var(ddof=1) / db.size + spread.std_db[k] ** 2 / n)
        assert abs(spread.mean_db[k] - db.mean()) <= 5 * standard_error + 1e-12, freq
        assert spread.std_db[k] == pytest.approx(db.std(ddof=1), rel=0.1, abs=1e-12)
        assert np.quantile(db, 0.002) <= spread.p01_db[k] <= np.quantile(db, 0.03)
        assert np.quantile(db, 0.97) <= spread.p99_db[k] <= np.quantile(db, 0.998)
    again = opamp.monte_carlo("r*=1,c*=10%g", n, freqs, VALUES, seed=5)
    np.testing.assert_array_equal(again.mean_db, spread.mean_db)


def test_refusals(opamp):
    with pytest.raises(ValueError):
        opamp.sens([1, 3, 7], VALUES)  # no sweep's frequencies
    with pytest.raises(quelorn.QuelornError, match="no value given"):
        opamp.sens(quelorn.sweep(1, 10), {"r1": 1})
    with pytest.raises(quelorn.QuelornError, match="q\\*: no selected function holds a symbol it matches"):
        opamp.monte_carlo({"q*": 1}, 10, quelorn.sweep(1, 10), VALUES)
    with pytest.raises(quelorn.QuelornError, match="--samples wants a whole number"):
        opamp.monte_carlo({"r*": 1}, 1, quelorn.sweep(1, 10), VALUES)
