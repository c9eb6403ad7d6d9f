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
