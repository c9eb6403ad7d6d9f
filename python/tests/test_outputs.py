"""Touchstone networks read back by scikit-rf, and Bode figures, against quelorn-export."""
import numpy as np
import pytest

import quelorn
from conftest import LOWPASS_VALUES, ROOT, commands, export, export_sweep, gnuplot_script, set_args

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


# Two inverting stages and three coupling capacitors: the phase comes down from 270 at
# 1 Hz, and the midband reads 0 only when the turns unwrapped into it are taken out.
TWO_STAGE = """Two-stage amplifier
V1 src 0 AC 1
RS src a 600
C1 a b 1u
RB1 b 0 10k
G1 c 0 b 0 40m
RC1 c 0 2.2k
CP1 c 0 20p
C2 c d 1u
RB2 d 0 10k
G2 e 0 d 0 40m
RC2 e 0 2.2k
CP2 e 0 20p
C3 e out 1u
RL out 0 10k
CL out 0 10p
.print ac v(out)
.end
"""


def bounds(text):
    """"[-9:-3]" as (-9.0, -3.0); None for gnuplot's own range, "[*:*]"."""
    low, high = text.strip("[]").split(":")
    return None if low == "*" else (float(low), float(high))


def drawn(figure):
    from matplotlib.backends.backend_agg import FigureCanvasAgg
    canvas = FigureCanvasAgg(figure)
    canvas.draw()
    return canvas.get_renderer()


# (case, run, values, sweep, a frequency and the phase the picture shows there)
BODE_CASES = [
    ("two-stage amplifier", lambda: quelorn.from_spice(TWO_STAGE, values=True), {}, "1:100meg:10", 1e4, 0.0),
    ("divider loaded by 1 pF: flat", lambda: quelorn.analyze("r1 1 2\nr2 2 0\nc1 2 0\nf 1 0 2 0\np g21\nend\n"),
     {"r1": "1k", "r2": "1k", "c1": "1p"}, "10:1meg:10", 1e3, 0.0),
    ("low-pass", lambda: quelorn.analyze((ROOT / "examples" / "lowpass.net").read_text()), LOWPASS_VALUES,
     "10:100k:10", 1e5, -180.0),
]


@pytest.mark.parametrize("case,make,values,band,where,phase", BODE_CASES, ids=[c[0] for c in BODE_CASES])
def test_bode_figure_draws_as_the_export_picture(tmp_path, case, make, values, band, where, phase):
    from matplotlib.colors import to_hex
    run = make()
    script, blocks = gnuplot_script(set_args(values) + ["--sweep", band], run.text, tmp_path)
    data = blocks["$curve1"]
    figure = run["g21"].bode(data[:, 0], values)
    magnitude_ax, phase_ax = figure.axes
    (mline,), (pline,) = magnitude_ax.get_lines(), phase_ax.get_lines()
    assert np.allclose(mline.get_ydata(), data[:, 1], rtol=1e-12, atol=1e-9)
    assert np.allclose(pline.get_ydata(), data[:, 2], rtol=0, atol=1e-9)
    at = np.argmin(np.abs(data[:, 0] / where - 1))
    assert pline.get_ydata()[at] == pytest.approx(phase, abs=1.0)
    # The axes as the picture has them: the magnitude's least span, the phase in
    # multiples of 45, the colour, Hz with SI prefixes.
    magnitude, phases = commands(script, "set yrange ")
    if bounds(magnitude):
        assert magnitude_ax.get_ylim() == bounds(magnitude)
    assert phase_ax.get_ylim() == bounds(phases)
    step = float(commands(script, "set ytics ")[-1])
    ticks = [t for t in phase_ax.get_yticks() if bounds(phases)[0] <= t <= bounds(phases)[1]]
    assert np.allclose(np.diff(ticks), step) and all(t % 45 == 0 for t in ticks)
    assert [to_hex(mline.get_color()), to_hex(pline.get_color())] == [commands(script, "plot $curve1 using 1:2 with lines lw 2 lc rgb ")[0][1:8]] * 2
    renderer = drawn(figure)
    labels = {t.get_text() for t in phase_ax.get_xticklabels() if t.get_text()}
    assert {"1k", "10k"} <= labels and not any("^" in x or "e" in x for x in labels), labels
    assert all(axes.get_ylabel().endswith(unit) for axes, unit in ((magnitude_ax, "(dB)"), (phase_ax, "(degrees)")))
    assert phase_ax.get_xlabel() == "frequency (Hz)"
    # The legend above the panels, over no curve.
    assert magnitude_ax.get_legend().get_window_extent(renderer).y0 >= magnitude_ax.get_window_extent(renderer).y1 - 1


def test_bode_figures_drawn_together_take_colours_of_their_own(lowpass_text):
    run = quelorn.analyze(lowpass_text)
    freqs = quelorn.sweep(10, 1e5, 10)
    figure = run["g21"].bode(freqs, LOWPASS_VALUES)
    for k in (2, 3):
        run["g21"].subs({"U": k}).bode(freqs, LOWPASS_VALUES, ax=figure.axes)
    colours = [line.get_color() for line in figure.axes[0].get_lines()]
    assert colours == [line.get_color() for line in figure.axes[1].get_lines()]
    assert len(set(colours)) == 3
    # The axes take in every curve: U = 3 puts a pole on the imaginary axis, U = 2 peaks.
    drawn = np.concatenate([line.get_ydata() for line in figure.axes[1].get_lines()])
    low, high = figure.axes[1].get_ylim()
    assert low <= np.nanmin(drawn) and np.nanmax(drawn) <= high
