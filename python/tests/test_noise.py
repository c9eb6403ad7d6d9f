"""Run.noise, .total and noise_formulas against quelorn-export's own CSV and SymPy script on
the noise decks, and the refusals."""
import numpy as np
import pytest

import quelorn
from conftest import ROOT, commands, csv_rows, export, gnuplot_script, quelorn_text, raw, set_args

NOISE = ROOT / "tests" / "spice" / "circuits" / "noise"
DIVIDER_VALUES = {"r1": "10k", "r2": "20k", "r3": "1k", "c1": "10n", "r4": "1meg"}
BAND = "10:100k:5"
FREQS = quelorn.sweep(10, 1e5, 5)


def deck_text(deck, options):
    return quelorn_text(raw("quelorn-spice", ["--noise"] + options + [str(NOISE / deck)], b""))


def mapped_values(run):
    """The values quelorn-spice states for the symbols of a run (device parts)."""
    return {name: value for net in run.netlists[:1] for name, (_, value) in net.mapping.items() if value is not None}


# (deck, quelorn-spice options, values): a dtemp and noisy=0 at .temp 85, symbolic; all
# numbers; a MOSFET's channel and flicker noise with gm symbolic.
CASES = [("divider.cir", [], DIVIDER_VALUES), ("rc_ladder.cir", ["--values"], {}),
         ("flicker_cs.cir", ["--symbols", "gm_*"], None)]


@pytest.mark.parametrize("deck,options,values", CASES)
def test_densities_equal_the_export_table(deck, options, values):
    run = quelorn.from_spice(NOISE / deck, noise=True, values="--values" in options,
                             symbols=options[1] if "--symbols" in options else None)
    values = mapped_values(run) if values is None else values
    noise = run.noise(FREQS, values)
    held = {name for net in run.netlists for f in net.functions.values() for name in f.symbols}
    oracle = {name: value for name, value in values.items() if name in held}  # --set refuses the others
    rows = csv_rows(export(["--noise", "--sweep", BAND] + set_args(oracle), deck_text(deck, options)))
    assert np.array_equal(noise.frequency, [float(r["frequency"]) for r in rows])
    assert np.allclose(noise.frequency, FREQS, rtol=1e-12)
    assert np.array_equal(noise.onoise, [float(r["onoise_spectrum"]) for r in rows])
    assert np.array_equal(noise.inoise, [float(r["inoise_spectrum"]) for r in rows])
    assert list(noise.contributions) == [k[len("onoise_"):] for k in rows[0] if k.startswith("onoise_")][1:]
    for name, column in noise.contributions.items():
        assert np.array_equal(column, [float(r["onoise_" + name]) for r in rows])
    # The parts add up, and the input-referred density is the output's over |H|.
    assert np.allclose(sum(c ** 2 for c in noise.contributions.values()), noise.onoise ** 2, rtol=1e-9)
    h = run["g21"].freqresp(FREQS, values)
    assert np.allclose(noise.inoise, noise.onoise / np.abs(h), rtol=1e-9)


def test_total_equals_the_export_lines():
    run = quelorn.from_spice(NOISE / "divider.cir", noise=True)
    total = run.noise(FREQS, DIVIDER_VALUES).total
    lines = [line.split(",") for line in
             export(["--noise", "--sweep", BAND, "--total"] + set_args(DIVIDER_VALUES),
                    deck_text("divider.cir", [])).splitlines()]
    expected = {name: float(value) for name, value in lines}
    assert (total.onoise, total.inoise) == (expected["onoise_total"], expected["inoise_total"])
    assert total.contributions == {n[len("onoise_total_"):]: v for n, v in expected.items()
                                   if n.startswith("onoise_total_")}
    assert [name for name, _ in lines if name.startswith("onoise_total_")] == \
        ["onoise_total_" + name for name in total.contributions]  # largest first
    assert total.shares == {n[len("share_"):]: v for n, v in expected.items() if n.startswith("share_")}
    assert sum(total.shares.values()) == pytest.approx(100)


@pytest.mark.parametrize("deck,options", [("divider.cir", []), ("flicker_cs.cir", ["--symbols", "gm_*,gds_*"])])
def test_formulas_equal_the_sympy_script(deck, options):
    import sympy
    run = quelorn.from_spice(NOISE / deck, noise=True, symbols=options[1] if options else None)
    formulas = run.noise_formulas()
    namespace = {}
    exec(compile(export(["--noise", "--format", "sympy"], deck_text(deck, options)), "<quelorn-export>", "exec"),
         namespace)
    assert formulas.onoise2 == namespace["onoise2"] and formulas.inoise2 == namespace["inoise2"]
    assert formulas.contributions == namespace["contributions"] and formulas.constants == namespace["constants"]
    assert formulas.f == namespace["f"]
    # At the values and frequencies of the table, the formula is its square.
    values = DIVIDER_VALUES if deck == "divider.cir" else mapped_values(run)
    noise = run.noise(quelorn.sweep(10, 1e5, 1), values)
    given = {sympy.Symbol(n): quelorn.values.number(n, v) for n, v in values.items()}
    given.update(formulas.constants)
    density = sympy.lambdify(formulas.f, formulas.onoise2.subs(given), "numpy")
    assert np.allclose(density(noise.frequency), noise.onoise ** 2, rtol=1e-9)


def test_refused():
    plain = quelorn.from_spice(NOISE / "divider.cir")
    with pytest.raises(quelorn.QuelornError, match="no noise netlists.*from_spice\\(deck, noise=True\\)"):
        plain.noise(FREQS, DIVIDER_VALUES)
    with pytest.raises(quelorn.QuelornError, match="no noise netlists"):
        plain.noise_formulas()
    with pytest.raises(quelorn.QuelornError) as bsim:
        quelorn.from_spice(ROOT / "tests" / "spice" / "circuits" / "devices" / "bsim4_cs.cir", noise=True)
    assert bsim.value.program == "quelorn-spice" and "not modelled under --noise" in bsim.value.message
    # r2 without a value in the mapping comments, and none given.
    run = quelorn.Run(deck_text("divider.cir", []).replace("{R2 -> r2 = 20000}", "{R2 -> r2}"))
    with pytest.raises(quelorn.QuelornError, match="no value for r2:") as unvalued:
        run.noise(FREQS, {"r1": "10k"})
    assert unvalued.value.program == "quelorn-export"
    with pytest.raises(ValueError, match="noise takes the frequencies of a sweep"):
        run.noise([10, 20, 1000], DIVIDER_VALUES)


def test_sources_and_passed_over_names():
    run = quelorn.from_spice(NOISE / "divider.cir", noise=True)
    assert [(s.element, s.kind, s.formula, s.name) for s in run.noise_sources] == [
        ("R1", "thermal", "4*k_B*T/r1", "r1"), ("R2", "thermal", "4*k_B*T/r2", "r2"),
        ("R3", "thermal", "4*k_B*(T+20)/r3", "r3")]
    # A name no function holds is passed over, as freqresp does; T given replaces the deck's.
    base = run.noise([1e3], DIVIDER_VALUES)
    other = run.noise([1e3], dict(DIVIDER_VALUES, zz=1, T=2 * 358.15))
    assert np.allclose(other.contributions["r1"], base.contributions["r1"] * np.sqrt(2), rtol=1e-12)


def test_an_element_named_in_latin1():
    run = quelorn.from_spice(b"latin-1\nV1 in 0 AC 1\nR\xb2 in out 1k\nC1 out 0 1n\n.print ac v(out)\n",
                             noise=True, values=True)
    assert [(s.element, s.name) for s in run.noise_sources] == [("R\udcb2", "r\udcb2")]
    noise = run.noise(quelorn.sweep(10, 1e5, 1))
    assert list(noise.contributions) == ["r\udcb2"] and noise.total.shares == {"r\udcb2": 100.0}
    assert list(run.noise_formulas().contributions) == ["r\udcb2"]


def test_plot_draws_the_densities_and_the_largest_contributions():
    run = quelorn.from_spice(NOISE / "amplifier.cir", noise=True, values=True)  # rs r1 r2 rl: r1 then r2 largest
    noise = run.noise(FREQS)
    figure = noise.plot(largest=2)
    ax, = figure.axes
    lines = {line.get_label(): line for line in ax.get_lines()}
    assert list(lines) == ["onoise", "inoise", "onoise r1", "onoise r2"]  # the unit on the axis
    assert list(noise.total.contributions)[:2] == ["r1", "r2"]
    assert np.array_equal(lines["onoise r1"].get_ydata(), noise.contributions["r1"])
    assert np.array_equal(lines["inoise"].get_xdata(), noise.frequency)
    assert ax.get_xscale() == ax.get_yscale() == "log"


def quoted(text):
    """The gnuplot string at the start of text, unquoted."""
    end = 1
    while text[end] != "'" or text[end + 1:end + 2] == "'":
        end += 2 if text[end] == "'" else 1
    return text[1:end].replace("''", "'")


# (deck, a current input): the amplifier's input noise in V/sqrt(Hz) shares the output's
# axis; a current's, in A/sqrt(Hz), has the right-hand one.
FIGURE_CASES = [
    ("amplifier.cir", False),
    ("Transimpedance stage\nI1 0 in AC 1\nCD in 0 10p\nRF in out 100k\nCF in out 1p\nE1 out 0 0 in 1e6\n"
     "RL out 0 10k\n.print ac v(out)\n.end\n", True),
]


@pytest.mark.parametrize("deck,current", FIGURE_CASES, ids=["voltage input", "current input"])
def test_plot_draws_as_the_export_picture(tmp_path, deck, current):
    from matplotlib.backends.backend_agg import FigureCanvasAgg
    from matplotlib.colors import to_hex
    path = NOISE / deck if deck.endswith(".cir") else tmp_path / "deck.cir"
    if not deck.endswith(".cir"):
        path.write_text(deck)
    run = quelorn.from_spice(path, noise=True, values=True)
    noise = run.noise(FREQS)
    figure = noise.plot()
    script, _ = gnuplot_script(["--noise", "--sweep", BAND], deck_text(path, ["--values"]), tmp_path)
    axes = figure.axes
    assert len(axes) == (2 if current else 1)
    lines = [line for a in axes for line in a.get_lines()]
    by_label = {line.get_label(): line for line in lines}
    # The same curves, named and coloured alike; the total widest, the contributions dashed.
    entries = script[script.index("\nplot ") + 6:].split(", \\\n")
    titles = [quoted(e[e.index(" title ") + 7:].strip()) for e in entries]
    assert sorted(by_label) == sorted(titles)
    for entry, title in zip(entries, titles):
        colour = entry[entry.index(" lc rgb '") + 9:].split("'")[0]
        assert to_hex(by_label[title].get_color()) == to_hex(colour), title
        assert (by_label[title].get_linestyle() == "--") == (" dt " in entry), title
    total = by_label["onoise"]
    assert all(total.get_linewidth() > line.get_linewidth() for line in lines if line is not total)
    # Units on every axis, the densities' tics in SI steps, the ranges of the picture.
    canvas = FigureCanvasAgg(figure)
    canvas.draw()
    renderer = canvas.get_renderer()
    assert axes[0].get_xlabel() == "frequency (Hz)"
    assert axes[0].get_ylabel() == quoted(commands(script, "set ylabel ")[0])
    labelled = [a.get_ylabel() for a in axes]
    if current:
        assert labelled[1] == quoted(commands(script, "set y2label ")[0]) and "(A/\u221aHz)" in labelled[1]
        assert by_label["inoise (right axis)"].axes is axes[1]
    assert all(label.endswith("/\u221aHz)") for label in labelled)
    for a, command in zip(axes, ("set yrange ", "set y2range ")):
        low, high = (float(x) for x in commands(script, command)[0].strip("[]").split(":"))
        assert a.get_ylim() == pytest.approx((low, high), rel=1e-12)
        texts = {t.get_text() for t in a.get_yticklabels() if t.get_text()}
        assert texts and all(t[-1] in "mu\u00b5npfa" or t.isdigit() for t in texts), texts
    texts = {t.get_text() for t in axes[0].get_xticklabels() if t.get_text()}
    assert {"100", "1k", "10k"} <= texts
    # The title and the legend above the densities, over no curve.
    legend = axes[0].get_legend()
    assert legend.get_title().get_text() == quoted(commands(script, "set label 1 ")[0]).split(",")[0]
    assert legend.get_window_extent(renderer).y0 >= max(a.get_window_extent(renderer).y1 for a in axes) - 1


# Without values the run's own (its mapping comments) go in; a value given stands over them.
def test_noise_takes_the_runs_values():
    run = quelorn.from_spice(NOISE / "divider.cir", noise=True)
    text = deck_text("divider.cir", [])
    for given, args in (({}, []), ({"r1": "2k"}, ["--set", "r1=2k"])):
        noise = run.noise(FREQS, given)
        rows = csv_rows(export(["--noise", "--sweep", BAND, "--deck-values"] + args, text))
        assert np.array_equal(noise.onoise, [float(r["onoise_spectrum"]) for r in rows])
        assert np.array_equal(noise.contributions["r1"], [float(r["onoise_r1"]) for r in rows])
    assert np.allclose(run.noise(FREQS).onoise, run.noise(FREQS, DIVIDER_VALUES).onoise, rtol=1e-12, atol=0)
    assert not np.allclose(run.noise(FREQS, {"r1": "2k"}).onoise, run.noise(FREQS).onoise, rtol=1e-3, atol=0)


# Numeric noise of a symbolic run: the numbers of the values=True run, from its netlists, and
# quelorn never run on the symbolic ones for it; what is symbolic runs them once, on first use.
@pytest.mark.parametrize("as_text", [False, True], ids=["path", "text"])
def test_numeric_noise_takes_the_numeric_netlists(tmp_path, monkeypatch, as_text):
    from conftest import stand_in_quelorn
    deck = NOISE / "amplifier.cir"
    numeric = quelorn.from_spice(deck, noise=True, values=True)
    expected, warm = numeric.noise(FREQS), numeric.noise(FREQS, {"T": 400, "k_B": 1.5e-23})
    where, data = ([], deck.read_bytes()) if as_text else ([str(deck)], b"")
    numeric_netlists = raw("quelorn-spice", ["--noise", "--values"] + where, data)
    symbolic_netlists = raw("quelorn-spice", ["--noise"] + where, data)
    inputs = stand_in_quelorn(tmp_path / "bin", monkeypatch)
    run = quelorn.from_spice(deck.read_bytes() if as_text else deck, noise=True)
    assert "not yet through quelorn" in repr(run) and inputs() == []
    noise = run.noise(FREQS)
    for got, want in ((noise, expected), (run.noise(FREQS, {"T": 400, "k_B": 1.5e-23}), warm)):
        assert np.array_equal(got.frequency, want.frequency)
        assert np.array_equal(got.onoise, want.onoise) and np.array_equal(got.inoise, want.inoise)
        assert list(got.contributions) == list(want.contributions)
        assert all(np.array_equal(got.contributions[k], want.contributions[k]) for k in want.contributions)
    assert noise.total == expected.total
    lines = {line.get_label(): line.get_ydata() for line in noise.plot(largest=1).axes[0].get_lines()}
    assert np.array_equal(lines["onoise"], expected.onoise) and np.array_equal(lines["inoise"], expected.inoise)
    assert not np.allclose(warm.onoise, expected.onoise, rtol=1e-3, atol=0)
    assert inputs() == [numeric_netlists]
    # An element's value needs its symbol: the symbolic netlists, as before, close to the
    # numeric netlists' numbers at the deck's values.
    deck_values = mapped_values(run)
    assert inputs() == [numeric_netlists, symbolic_netlists]
    assert np.allclose(run.noise(FREQS, deck_values).onoise, noise.onoise, rtol=1e-6, atol=0)
    assert not np.allclose(run.noise(FREQS, dict(deck_values, r1=2 * deck_values["r1"])).onoise, noise.onoise,
                           rtol=1e-3, atol=0)
    run["g21"], run.noise_formulas(), run.noise_sources
    assert np.array_equal(run.noise(FREQS).onoise, expected.onoise)
    assert inputs() == [numeric_netlists, symbolic_netlists]
    assert repr(run).startswith("<quelorn run: <Netlist 1: ")
