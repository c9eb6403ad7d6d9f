"""Touchstone networks read back by scikit-rf, and Bode figures, against quelorn-export."""
import numpy as np
import pytest

import quelorn
from conftest import LOWPASS_VALUES, ROOT, export, export_sweep, set_args

ATTENUATOR = ("{3 dB T attenuator: two series r1, a shunt r2}\n"
              "r1 1 3\nr1 3 2\nr2 3 0\nf 1 0 2 0\nn %d\np s11 p s21 p s12 p s22\nend\n")


@pytest.mark.parametrize("norm,values", [(1, {"Z0": 50, "r1": "8.5", "r2": "141.9"}),
                                         (0, {"Y0": "20m", "r1": "8.5", "r2": "141.9"}),
                                         (2, {"r1": "0.17", "r2": "2.838"})])
def test_touchstone_reads_back_as_the_export_s2p(tmp_path, norm, values):
    import skrf
    run = quelorn.analyze("r1 1 0\nf 1 0 1 0\np z11\nend\n" + ATTENUATOR % norm)
    path = tmp_path / "att.s2p"
    path.write_text(export(set_args(values) + ["--sweep", "1meg:1g:10", "--touchstone"], run.text))
    theirs = skrf.Network(str(path))
    mine = run.touchstone(quelorn.sweep(1e6, 1e9, 10), values)
    assert np.array_equal(mine.f, theirs.f)
    assert np.allclose(mine.s, theirs.s, rtol=1e-13, atol=1e-15)
    assert np.allclose(mine.z0, theirs.z0, rtol=1e-15)
    assert mine.s.shape == (31, 2, 2)
    if norm == 1:
        assert abs(mine.s[0, 1, 0]) == pytest.approx(0.7086, abs=1e-4)


def test_touchstone_needs_the_reference_and_the_four_functions():
    with pytest.raises(quelorn.QuelornError, match="Z0"):
        quelorn.analyze(ATTENUATOR % 1).touchstone([1e6], {"r1": 8.5, "r2": 141.9})
    with pytest.raises(quelorn.QuelornError, match="s11, s21, s12 and s22"):
        quelorn.analyze("r1 1 0\nf 1 0 2 0\np s11\nend\n").touchstone([1e6], {"Y0": 0.02})


def test_bode_figure_has_the_export_sweep(lowpass_text):
    run = quelorn.analyze(lowpass_text)
    f = run["g21"]
    freqs, _, magnitude, phase = export_sweep(run.text, LOWPASS_VALUES, "10:1meg:10")[(1, "g21")]
    figure = f.bode(freqs, LOWPASS_VALUES)
    assert len(figure.axes) == 2
    (mline,), (pline,) = figure.axes[0].get_lines(), figure.axes[1].get_lines()
    assert figure.axes[0].get_xscale() == figure.axes[1].get_xscale() == "log"
    assert np.array_equal(mline.get_xdata(), freqs) and np.array_equal(pline.get_xdata(), freqs)
    assert np.allclose(mline.get_ydata(), magnitude, rtol=1e-12, atol=1e-12)
    assert np.allclose(pline.get_ydata(), phase, rtol=1e-12, atol=1e-9)
    again = run["g21"].subs({"U": 2}).bode(freqs, LOWPASS_VALUES, ax=figure.axes)
    assert again is figure and len(figure.axes[0].get_lines()) == 2


def test_bode_phase_unwraps_as_the_export_does():
    run = quelorn.analyze((ROOT / "bench" / "nets" / "sallenkey5.net").read_text())
    f = next(iter(run.netlists[0].functions.values()))
    values = {name: (1e4 if name[0] == "r" else 1e-8 if name[0] == "c" else 1.5) for name in f.symbols}
    freqs, _, _, phase = export_sweep(run.text, values, "10:1meg:20")[(1, f.name)]
    line = f.bode(freqs, values).axes[1].get_lines()[0]
    assert phase.min() < -540
    assert np.allclose(line.get_ydata(), phase, rtol=1e-12, atol=1e-9)
