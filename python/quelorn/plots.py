"""Bode plots with Matplotlib: a Figure of its own (no pyplot state), or a given pair of Axes."""
import numpy as np

from . import numerics


def bode(name, freqs, h, ax=None):
    if ax is None:
        from matplotlib.figure import Figure
        figure = Figure(figsize=(7, 6))
        magnitude_ax, phase_ax = figure.subplots(2, 1, sharex=True)
    else:
        magnitude_ax, phase_ax = ax
        figure = magnitude_ax.figure
    with np.errstate(divide="ignore"):
        magnitude = 20 * np.log10(np.abs(h))
    magnitude_ax.semilogx(freqs, magnitude, label=name)
    phase_ax.semilogx(freqs, numerics.unwrapped_phase(h), label=name)
    magnitude_ax.set_ylabel("magnitude (dB)")
    phase_ax.set_ylabel("phase (degrees)")
    phase_ax.set_xlabel("frequency (Hz)")
    for axes in (magnitude_ax, phase_ax):
        axes.grid(True, which="both", alpha=0.3)
    magnitude_ax.legend()
    return figure


def noise(freqs, onoise, inoise, contributions, input_unit, largest=4, ax=None):
    """Output and input-referred densities over log f on log axes, and the largest
    contributions dashed, as quelorn-export --noise --plot draws them."""
    if ax is None:
        from matplotlib.figure import Figure
        figure = Figure(figsize=(7, 4.5))
        ax = figure.subplots()
    figure = ax.figure
    ax.loglog(freqs, onoise, label="onoise (V/sqrt(Hz))")
    ax.loglog(freqs, inoise, label="inoise (%s/sqrt(Hz))" % input_unit)
    ranked = sorted(contributions.items(), key=lambda item: -float(np.sum(item[1] ** 2)))
    for name, column in ranked[:largest]:
        if np.any(column > 0):
            ax.loglog(freqs, column, "--", label="onoise_" + name)
    ax.set_xlabel("frequency (Hz)")
    ax.set_ylabel("noise density")
    ax.grid(True, which="both", alpha=0.3)
    ax.legend()
    return figure
