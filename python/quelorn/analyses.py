"""The designer's analyses of a function by quelorn-export: sensitivities (--sens,
--sens-rank), poles and zeros as formulas (--pz-approx) and Monte Carlo (--tolerance)."""
from __future__ import annotations

import csv
import io
import math
from dataclasses import dataclass
from typing import Mapping, Optional, Sequence, Union

import numpy as np

from . import numerics, programs
from .programs import QuelornError


@dataclass
class Sensitivity:
    """S = (x/H) dH/dx of every symbol x at every frequency: magnitude[k, j] = d ln|H| / d ln x
    and phase_deg[k, j] = x d(arg H)/dx in degrees at frequencies[k] for symbols[j]; NaN where
    H is 0 or infinite."""
    frequencies: np.ndarray
    symbols: list
    magnitude: np.ndarray
    phase_deg: np.ndarray

    def __getitem__(self, symbol):
        """The (magnitude, phase_deg) arrays of one symbol over the frequencies."""
        j = self.symbols.index(symbol)
        return self.magnitude[:, j], self.phase_deg[:, j]


@dataclass
class RankedSymbol:
    """A symbol with the sens_mag of largest magnitude over the sweep and its frequency."""
    symbol: str
    sens_mag: float
    frequency: float


@dataclass
class ApproximateRoot:
    """A pole or zero as -a(k-1)/a(k): formula in the text format's syntax, its value, the
    nearest exact root, their relative difference, and whether every other root is at least
    10 times larger or smaller (never for a complex root)."""
    kind: str
    index: int
    formula: str
    approx: float
    exact: complex
    relative_error: float
    separated: bool


@dataclass
class Spread:
    """Monte Carlo statistics at every frequency: mean, standard deviation, 1 % and 99 %
    points of the magnitude in dB, mean and standard deviation of the phase in degrees."""
    frequencies: np.ndarray
    mean_db: np.ndarray
    std_db: np.ndarray
    p01_db: np.ndarray
    p99_db: np.ndarray
    mean_deg: np.ndarray
    std_deg: np.ndarray


def _csv_name(name):
    """A symbol as quelorn-export writes it in a CSV field."""
    raw = name.encode("utf-8", "surrogateescape")
    if raw and all(0x20 < b < 0x7f and b not in b',"\\' for b in raw):
        return name
    shown = "".join("\\\\" if b == 0x5c else chr(b) if 0x20 <= b < 0x7f else "\\x%02x" % b for b in raw)
    return shown  # the csv module takes the quotes off


def _number(text):
    return float(text) if text else math.nan


def _rows(output, header):
    lines = [line for line in output.decode("utf-8", "surrogateescape").splitlines() if not line.startswith("#")]
    reader = csv.reader(io.StringIO("\n".join(lines)))
    head = next(reader, None)
    if head != header.split(","):
        raise QuelornError("quelorn-export wrote %r where the CSV header %r was due" % (head, header), "quelorn-export")
    return list(reader)


def _arguments(f, values, more):
    numerics._check_numeric(f)
    chosen = numerics.values_for(f, f._given(values))
    args = ["-f", f.name] + more
    for name, v in sorted(chosen.items()):
        args += ["--set", name + "=" + repr(v)]
    return args


def _export(f, values, more, header):
    output = programs.run("quelorn-export", _arguments(f, values, more), f._run._export_input(f.netlist))
    return _rows(output, header)


def _band(freqs_hz, what):
    freqs = numerics.frequency_array(freqs_hz)
    return freqs, numerics.sweep_argument(freqs, what)


def sensitivity(f, freqs_hz, values=None) -> Sensitivity:
    freqs, band = _band(freqs_hz, "sens")
    rows = _export(f, values, ["--sweep", band, "--sens"], "netlist,function,frequency,symbol,sens_mag,sens_phase_deg")
    names = {_csv_name(name): name for name in f._base_symbols()}
    left = set(f.symbols)
    symbols = []
    for row in rows:
        name = names.get(row[3], row[3])
        if name in symbols:
            break
        symbols.append(name)
    count = max(1, len(symbols))
    magnitude = np.full((freqs.size, count), np.nan)
    phase = np.full((freqs.size, count), np.nan)
    for k, row in enumerate(rows[:freqs.size * count]):
        magnitude[k // count, k % count] = _number(row[4])
        phase[k // count, k % count] = _number(row[5])
    keep = [j for j, name in enumerate(symbols) if name in left]
    return Sensitivity(freqs, [symbols[j] for j in keep], magnitude[:, keep], phase[:, keep])


def sensitivity_rank(f, freqs_hz, values=None) -> list:
    _, band = _band(freqs_hz, "sens_rank")
    rows = _export(f, values, ["--sweep", band, "--sens-rank"], "netlist,function,rank,symbol,sens_mag,frequency")
    names = {_csv_name(name): name for name in f._base_symbols()}
    left = set(f.symbols)
    ranked = [RankedSymbol(names.get(row[3], row[3]), _number(row[4]), _number(row[5])) for row in rows]
    return [r for r in ranked if r.symbol in left]


def _complex(text):
    if not text:
        return complex(math.nan, math.nan)
    return complex(text) if text.endswith("j") else complex(float(text), 0.0)


def approximate_roots(f, values=None, eps=None) -> list:
    more = ["--pz-approx"]
    if eps is not None:
        if not isinstance(eps, (int, float)) or isinstance(eps, bool) or not 0 <= eps < math.inf:
            raise ValueError("eps is a finite number, 0 or more (0.01 for 1 %)")
        more += ["--approx", repr(float(eps))]
    rows = _export(f, values, more, "netlist,function,kind,index,formula,approx,exact,relative_error,separated")
    return [ApproximateRoot(row[2], int(row[3]), row[4], _number(row[5]), _complex(row[6]), _number(row[7]),
                            row[8] == "yes") for row in rows]


def _tolerance_text(tolerances):
    if isinstance(tolerances, str):
        return tolerances
    pieces = []
    for pattern, percent in tolerances.items():
        text = percent if isinstance(percent, str) else repr(float(percent))
        pieces.append("%s=%s" % (pattern, text))
    return ",".join(pieces)


def monte_carlo(f, tolerances, samples, freqs_hz, values=None, seed=None) -> Spread:
    freqs, band = _band(freqs_hz, "monte_carlo")
    if isinstance(samples, bool) or not isinstance(samples, int):
        raise ValueError("samples is a whole number")
    more = ["--sweep", band, "--tolerance", _tolerance_text(tolerances), "--samples", str(samples)]
    if seed is not None:
        if isinstance(seed, bool) or not isinstance(seed, int):
            raise ValueError("seed is a whole number from 0 to 2**64 - 1")
        more += ["--seed", str(seed)]
    rows = _export(f, values, more, "netlist,function,frequency,mean_db,std_db,p01_db,p99_db,mean_deg,std_deg")
    columns = [np.array([_number(row[k]) for row in rows]) for k in range(3, 9)]
    return Spread(freqs, *columns)
