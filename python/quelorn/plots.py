"""Bode and noise figures with Matplotlib, drawn as quelorn-export --plot draws its pictures:
a Figure of its own (no pyplot state), or given Axes to draw into."""
import math

import numpy as np

from . import numerics

# quelorn-export's colours, in its order: blue, vermillion, bluish green, violet, brown,
# magenta, grey. Each stands out from white (a contrast of 3:1 or more) and they are told
# apart with a red-green colour weakness; black is kept for the total noise.
COLOURS = ("#0072b2", "#d55e00", "#009e73", "#9400d3", "#8c564b", "#c0007a", "#666666")

# The least span of a magnitude axis: on a flatter one a nearly constant magnitude would
# show its rounding, or steps of a pixel.
LEAST_DB = 6.0

NOISE_TITLE = "Output and input-referred noise density"


def plotted_phase(h):
    """The phase in degrees as the Bode plot draws it: unwrapped along the sweep (NaN where
    the response is 0 or not finite), then moved by whole turns so that it lies in
    (-180, 180] where the magnitude is largest (its first such point)."""
    h = np.asarray(h, dtype=complex)
    phase = numerics.unwrapped_phase(h)
    drawn = np.flatnonzero(np.isfinite(phase))
    if drawn.size:
        with np.errstate(divide="ignore"):
            magnitude = 20 * np.log10(np.abs(h[drawn]))
        turns = math.ceil((phase[drawn[np.argmax(magnitude)]] - 180.0) / 360.0)
        if turns:
            phase = phase - 360.0 * turns
    return phase


def _drawn_range(axes):
    """The lowest and highest finite value of the lines of axes, or None."""
    values = [np.asarray(line.get_ydata(), dtype=float) for line in axes.get_lines()]
    values = np.concatenate(values) if values else np.array([])
    values = values[np.isfinite(values)]
    return (float(values.min()), float(values.max())) if values.size else None


def magnitude_limits(low, high):
    """The limits of a magnitude axis over curves from low to high dB, or None for
    Matplotlib's own: LEAST_DB around their middle at whole dB where they span less."""
    if high - low >= LEAST_DB:
        return None
    middle = (low + high) / 2
    return (min(round(middle - LEAST_DB / 2), math.floor(low)) + 0.0,
            max(round(middle + LEAST_DB / 2), math.ceil(high)) + 0.0)


def phase_axis(low, high):
    """The limits of a phase axis over curves from low to high degrees, and its tic step:
    multiples of 45 around them at least 90 apart, a step of 45 times a power of two or of
    360 times a whole number that gives at most nine tics."""
    bottom, top = 45.0 * math.floor(low / 45.0), 45.0 * math.ceil(high / 45.0)
    while top - bottom < 90.0:  # widened on the side where the curves come closer to the edge
        if low - bottom <= top - high:
            bottom -= 45.0
        if top - bottom < 90.0 and top - high <= low - bottom:
            top += 45.0
    step = 45.0
    while step < 360.0 and (top - bottom) / step > 8.0:
        step *= 2.0
    if (top - bottom) / step > 8.0:
        step = 360.0 * math.ceil((top - bottom) / (8.0 * 360.0))
    return step * math.floor(bottom / step) + 0.0, step * math.ceil(top / step) + 0.0, step


def _frequency_axis(axes):
    """The sweeps of the lines of axes, end to end, in Hz with SI prefixes (10, 1k, 1M): a
    tic on each decade (on every n-th past twelve of them), and on a sweep of less than two
    decades labels on the steps between them too."""
    from matplotlib.ticker import EngFormatter, LogLocator, NullFormatter
    freqs = np.concatenate([np.asarray(line.get_xdata(), dtype=float) for line in axes.get_lines()])
    freqs = freqs[np.isfinite(freqs) & (freqs > 0)]
    axes.set_xscale("log")
    axes.set_xlabel("frequency (Hz)")
    axes.xaxis.set_major_formatter(EngFormatter(sep=""))
    if not freqs.size:
        return
    low, high = float(freqs.min()), float(freqs.max())
    if high <= low:
        low, high = low / math.sqrt(10), high * math.sqrt(10)
    axes.set_xlim(low, high)
    decades = math.log10(high / low)
    every = 1 if decades <= 12 else math.ceil(decades / 12)
    axes.xaxis.set_major_locator(LogLocator(base=10.0 ** every, numticks=100))
    axes.xaxis.set_minor_locator(LogLocator(base=10.0, subs=np.arange(2, 10) if every == 1 else (1.0,), numticks=100))
    axes.xaxis.set_minor_formatter(EngFormatter(sep="") if decades < 2 else NullFormatter())


def _density_axis(axes, label):
    from matplotlib.ticker import EngFormatter, NullFormatter
    axes.set_yscale("log")
    axes.yaxis.set_major_formatter(EngFormatter(sep=""))
    axes.yaxis.set_minor_formatter(NullFormatter())
    axes.set_ylabel(label)


def _density_range(axes, columns):
    """Whole decades over the positive values of columns, as deep as four below the largest:
    a part smaller than that holds a hundred-millionth of the noise power, and would
    squeeze the others into the top of the figure."""
    values = np.concatenate([np.asarray(c, dtype=float).ravel() for c in columns])
    values = values[np.isfinite(values) & (values > 0)]
    if values.size:
        top = math.ceil(math.log10(values.max()))
        bottom = min(math.floor(math.log10(max(values.min(), values.max() * 1e-4))), top - 1)
        axes.set_ylim(10.0 ** bottom, 10.0 ** top)


def bode(name, freqs, h, ax=None):
    if ax is None:
        from matplotlib.figure import Figure
        figure = Figure(figsize=(7, 6), layout="constrained")
        magnitude_ax, phase_ax = figure.subplots(2, 1, sharex=True)
    else:
        magnitude_ax, phase_ax = ax
        figure = magnitude_ax.figure
    with np.errstate(divide="ignore", invalid="ignore"):
        magnitude = 20 * np.log10(np.abs(h))
    magnitude[~np.isfinite(magnitude)] = np.nan
    colour = COLOURS[len(magnitude_ax.get_lines()) % len(COLOURS)]
    magnitude_ax.plot(freqs, magnitude, label=name, color=colour, linewidth=2)
    phase_ax.plot(freqs, plotted_phase(h), label=name, color=colour, linewidth=2)
    for axes in (magnitude_ax, phase_ax):
        _frequency_axis(axes)
        axes.grid(True, which="both", alpha=0.3)
    magnitude_ax.set_xlabel("")
    magnitude_ax.set_ylabel("magnitude (dB)")
    phase_ax.set_ylabel("phase (degrees)")
    drawn = _drawn_range(magnitude_ax)
    limits = magnitude_limits(*drawn) if drawn else (-100.0, 0.0)
    if limits:
        magnitude_ax.set_ylim(*limits)
    else:
        magnitude_ax.autoscale(axis="y")
    from matplotlib.ticker import MultipleLocator
    drawn = _drawn_range(phase_ax)
    bottom, top, step = phase_axis(*drawn) if drawn else (-180.0, 180.0, 45.0)
    phase_ax.set_ylim(bottom, top)
    phase_ax.yaxis.set_major_locator(MultipleLocator(step))
    # Above the panels, where it covers no curve.
    magnitude_ax.legend(loc="lower center", bbox_to_anchor=(0.5, 1.0), ncol=2, frameon=False)
    return figure


def noise(freqs, onoise, inoise, contributions, input_unit, largest=4, ax=None):
    """Output and input-referred densities over log f on log axes, and the largest
    contributions dashed over the total, as quelorn-export --noise --plot draws them; a
    current's input noise (input_unit "A") on a right-hand axis of its own."""
    if ax is None:
        from matplotlib.figure import Figure
        figure = Figure(figsize=(7, 5), layout="constrained")
        ax = figure.subplots()
    figure = ax.figure
    current = input_unit != "V"
    # The total widest and first, in black; the contributions dashed over it, so that the
    # largest, nearly the total, shows in the gaps of its dashes rather than under it.
    lines = [ax.plot(freqs, onoise, color="black", linewidth=3, label="onoise")[0]]
    input_ax = ax.twinx() if current else ax
    lines += input_ax.plot(freqs, inoise, color=COLOURS[0], linewidth=1.8,
                           label="inoise (right axis)" if current else "inoise")
    ranked = sorted(contributions.items(), key=lambda item: -float(np.sum(item[1] ** 2)))
    drawn = [(name, column) for name, column in ranked if np.any(column > 0)][:largest]
    for k, (name, column) in enumerate(drawn):
        lines += ax.plot(freqs, column, "--", color=COLOURS[(1 + k) % len(COLOURS)], linewidth=1.8,
                         label="onoise " + name)
    _frequency_axis(ax)
    if current:
        _density_axis(ax, "output noise density (V/\u221aHz)")
        _density_axis(input_ax, "input-referred noise density (%s/\u221aHz)" % input_unit)
    else:
        _density_axis(ax, "noise density (V/\u221aHz)")
    _density_range(ax, [onoise] + [column for _, column in drawn] + ([] if current else [inoise]))
    if current:
        _density_range(input_ax, [inoise])
    ax.grid(True, which="both", alpha=0.3)
    # Above the densities, where it covers no curve, under the title of the figure.
    ax.legend(handles=lines, loc="lower center", bbox_to_anchor=(0.5, 1.0), ncol=3, frameon=False,
              title=NOISE_TITLE, title_fontsize="large")
    return figure
