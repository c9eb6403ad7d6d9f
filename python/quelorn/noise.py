"""Noise of a quelorn-spice --noise run: the densities and their integrals over a sweep as
NumPy arrays (quelorn-export --noise --sweep, --total), the formulas as SymPy."""
from __future__ import annotations

import csv
import io
import json
from dataclasses import dataclass
from typing import TYPE_CHECKING, Optional

import numpy as np

from . import numerics, programs
from .programs import QuelornError
from .values import Values, numbers_of

if TYPE_CHECKING:
    import matplotlib.axes
    import matplotlib.figure
    import sympy

CONSTANTS = ("k_B", "q", "T")


@dataclass(frozen=True)
class NoiseSource:
    """One noise source as quelorn-spice states it: its current density S in A^2/Hz."""
    element: str        # the SPICE name, "R1", "M1", "X1.Q3"
    kind: str           # "thermal", "id", "ib", "1overf", ...
    formula: str        # "4*k_B*T/r1"
    value: float        # S at the deck's values (at 1 Hz for flicker noise)
    netlist: int        # the netlist of its transimpedance z21 to the output

    @property
    def name(self) -> str:
        """The element as ngspice names its noise vector: r1, q.x1.q3."""
        return ngspicename(self.element)


@dataclass(frozen=True)
class NoiseTotal:
    """The noise integrated over the sweep band (power-law fits, as ngspice integrates)."""
    onoise: float                   # V rms at the output
    inoise: float                   # referred to the input (V rms, A rms for a current input)
    contributions: dict             # element -> V rms at the output, largest first
    shares: dict                    # element -> percent of onoise squared, in the same order


@dataclass(frozen=True)
class NoiseFormulas:
    """onoise2 and inoise2 as SymPy expressions in f (Hz), the element symbols and k_B, q, T,
    exactly as quelorn-export's --noise --format sympy script defines them."""
    onoise2: sympy.Expr
    inoise2: sympy.Expr
    contributions: dict             # element (ngspice's name) -> its part of onoise2
    constants: dict                 # {k_B: Float, q: Float, T: Float}, the run's values
    f: sympy.Symbol


def ngspicename(element: str) -> str:
    """r1 for R1; an element in a subcircuit with its letter first: q.x1.q3 for X1.Q3."""
    name = element.lower()
    dot = name.rfind(".")
    if dot < 0 or dot + 1 == len(name):
        return name
    return name[dot + 1] + "." + name


class Noise:
    """Noise densities over the frequencies of a sweep, from quelorn-export --noise --sweep:
    onoise and inoise in V/sqrt(Hz) (inoise in A/sqrt(Hz) for a current input), and
    contributions, element -> its output density, whose squares add up to onoise squared."""

    def __init__(self, run, band: str, args: list, table: str):
        self._run, self._band, self._args = run, band, args
        self.input: str = run._noise()["input"]       # "voltage" or "current"
        rows = list(csv.reader(io.StringIO(table)))
        if not rows or rows[0][:3] != ["frequency", "onoise_spectrum", "inoise_spectrum"]:
            raise QuelornError("quelorn-export --noise --sweep wrote no noise table: " + table[:200], "quelorn-export")
        header = rows[0]
        data = np.array([[float(x) for x in row] for row in rows[1:]], dtype=float).reshape(-1, len(header))
        self.frequency: np.ndarray = data[:, 0]
        self.onoise: np.ndarray = data[:, 1]
        self.inoise: np.ndarray = data[:, 2]
        self.contributions: dict[str, np.ndarray] = {
            name[len("onoise_"):]: data[:, k] for k, name in enumerate(header) if k >= 3}
        self._total: Optional[NoiseTotal] = None

    @property
    def total(self) -> NoiseTotal:
        """The integrals over the band of the sweep (quelorn-export --noise --total), computed
        on first use."""
        if self._total is None:
            text = programs.run("quelorn-export", self._args + ["--total"], self._run._encoded()).decode(
                "utf-8", "surrogateescape")  # element names as the deck spells them, bytes outside UTF-8 too
            lines = [line.split(",", 1) for line in text.splitlines() if line]
            n = len(self.contributions)
            if len(lines) != 2 + 2 * n or any(len(x) != 2 for x in lines):
                raise QuelornError("quelorn-export --noise --total wrote: " + text[:200], "quelorn-export")
            elements = [x[0][len("onoise_total_"):] for x in lines[2:2 + n]]
            self._total = NoiseTotal(float(lines[0][1]), float(lines[1][1]),
                                     {e: float(x[1]) for e, x in zip(elements, lines[2:2 + n])},
                                     {e: float(x[1]) for e, x in zip(elements, lines[2 + n:])})
        return self._total

    def plot(self, largest: int = 4, ax: Optional[matplotlib.axes.Axes] = None) -> matplotlib.figure.Figure:
        """onoise and inoise over log f on log axes, and the largest contributions (by their
        squares summed over the sweep) dashed; ax, when given, is the Axes to draw into."""
        from .plots import noise
        unit = "A" if self.input == "current" else "V"
        return noise(self.frequency, self.onoise, self.inoise, self.contributions, unit, largest, ax)

    def __repr__(self):
        return "<quelorn Noise over %d frequencies, %s to %s Hz: %s>" % (
            self.frequency.size, self.frequency[0], self.frequency[-1], ", ".join(self.contributions) or "no element")


def description(run) -> dict:
    """The noise object of quelorn-export --noise --format json; QuelornError for a run
    without noise netlists (not from quelorn-spice --noise)."""
    try:
        text = programs.run("quelorn-export", ["--noise", "--format", "json"], run._encoded())
    except QuelornError as error:
        if "no noise netlists" not in error.message:
            raise
        raise QuelornError(error.message + "; from Python: quelorn.from_spice(deck, noise=True)",
                           error.program) from None
    return json.loads(text.decode("utf-8"))["noise"]


def sources(run) -> list:
    return [NoiseSource(s["element"], s["kind"], s["formula"], float(s["value"]), int(s["netlist"]))
            for s in run._noise()["sources"]]


def _held(run):
    names = set(CONSTANTS)
    for net in run.netlists:
        for f in net.functions.values():
            names |= f._base_symbols()
    for s in run._noise()["sources"]:
        names |= set(s["symbols"])
    return names


def noise(run, freqs_hz, values: Values) -> Noise:
    freqs = numerics.frequency_array(freqs_hz)
    band = numerics.sweep_argument(freqs, "noise")
    given = numbers_of(values)
    held = _held(run)
    args = ["--noise", "--sweep", band, "--deck-values"]
    for name, value in sorted(given.items()):
        if name in held:
            args += ["--set", name + "=" + repr(value)]
    table = programs.run("quelorn-export", args, run._encoded()).decode("utf-8", "surrogateescape")
    return Noise(run, band, args, table)


def _number(sympy, x):
    """A number as the export's script writes it, the shortest text (std::to_chars): an
    integer literal where its fixed form is no longer than its scientific one (20, not 1e+05)."""
    x = float(x)
    if x.is_integer():
        fixed = "%d" % x
        digits = fixed.lstrip("-").rstrip("0") or "0"
        scientific = digits[0] + ("." + digits[1:] if len(digits) > 1 else "") + "e+%02d" % (len(fixed.lstrip("-")) - 1)
        if len(fixed.lstrip("-")) <= len(scientific):
            return sympy.Integer(int(x))
    return x


def formulas(run) -> NoiseFormulas:
    """Built as the export's SymPy script builds them, so that they compare equal."""
    import sympy
    data = run._noise()
    s = sympy.Symbol("s")
    f = sympy.Symbol("f", positive=True)
    k_B, q, T = sympy.symbols("k_B q T", positive=True)
    fixed = {"k_B": k_B, "q": q, "T": T}
    constants = {fixed[name]: sympy.Float(repr(float(data["constants"][name]))) for name in CONSTANTS}

    def function(netlist, name):
        for net in run.netlists:
            if net.number == netlist:
                return net.functions[name].expr
        raise QuelornError("netlist %d of the noise run printed no %s" % (netlist, name))

    def at_f(h):
        return h.subs(s, 2 * sympy.pi * sympy.I * f)

    contributions = {}
    for source in data["sources"]:
        term = sympy.Float(repr(float(source["coefficient"])))
        for name, exponent in source["symbols"].items():
            factor = fixed.get(name) or sympy.Symbol(name)
            if name == "T" and source["T_shift"] != 0.0:
                shift = _number(sympy, abs(source["T_shift"]))
                factor = T + shift if source["T_shift"] > 0 else T - shift
            term = term * factor ** exponent
        if source["f_exponent"] != 0.0:
            term = term * f ** sympy.Float(repr(float(source["f_exponent"])))
        term = term * sympy.Abs(at_f(function(source["netlist"], source["function"]))) ** 2
        key = ngspicename(source["element"])
        contributions[key] = contributions.get(key, 0) + term
    onoise2 = sympy.Add(*contributions.values())
    signal = data["signal"]
    inoise2 = onoise2 / sympy.Abs(at_f(function(signal["netlist"], signal["function"]))) ** 2
    return NoiseFormulas(onoise2, inoise2, contributions, constants, f)
