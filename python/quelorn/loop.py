"""The loop of one element of a function, as quelorn-export --loop gives it: N = N0 + x N1 and
D = D0 + x D1 read off the terms, the return ratio T = x D1/D0, the asymptotic gain
Ainf = N1/D1 and the direct transmission H0 = N0/D0, so that H = Ainf T/(1+T) + H0/(1+T);
1 + T = D/D0 is the return difference, so negative feedback has T > 0."""
from __future__ import annotations

import math
from typing import TYPE_CHECKING, NamedTuple, Optional, Sequence

import numpy as np

from . import numerics
from .programs import QuelornError
from .values import Values

if TYPE_CHECKING:
    from .function import Function


class Margins(NamedTuple):
    """The margins of a loop gain over a sweep; None where the sweep has no such crossing."""
    crossover_hz: Optional[float]
    phase_margin_deg: Optional[float]
    gain_margin_db: Optional[float]
    phase_crossover_hz: Optional[float]


def _split(columns, symbol, where):
    """The terms without symbol, those with it divided by it, and those with it as they stand."""
    without, divided, holding = [], [], []
    for power, terms in columns:
        parts = ([], [], [])
        for term in terms:
            value, text, symbols, computed = term
            exponent = next((e for name, e in symbols if name == symbol), 0)
            if exponent > 1:
                raise QuelornError("--loop %s: %s: a term holds %s^%d, and N and D are affine only in a symbol that "
                                   "no term holds twice" % (symbol, where, symbol, exponent))
            if exponent == 0:
                parts[0].append(term)
                continue
            parts[1].append((value, text, tuple((n, e) for n, e in symbols if n != symbol), computed))
            parts[2].append(term)
        for part, into in zip(parts, (without, divided, holding)):
            if part:
                into.append((power, part))
    return without, divided, holding


def _shared_power_out(numerator, denominator):
    """Both divided by the power of s they share, as quelorn-export writes them."""
    lowest = min([cols[0][0] for cols in (numerator, denominator) if cols], default=0)
    return tuple([(power - lowest, terms) for power, terms in cols] for cols in (numerator, denominator))


def _cround(x):
    """Rounding half away from zero, as C's round."""
    return math.copysign(math.floor(abs(x) + 0.5), x)


def _first_crossing(v, level):
    """(index, share of the way to the next point) where v first reaches level, or None."""
    for i in range(len(v)):
        if v[i] == level:
            return i, 0.0
        if i + 1 == len(v) or not (math.isfinite(v[i]) and math.isfinite(v[i + 1])) or v[i + 1] == level:
            continue
        if (v[i] < level) != (v[i + 1] < level):
            return i, (level - v[i]) / (v[i + 1] - v[i])
    return None


def margins_of(freqs_hz: Sequence[float], t: Sequence[complex]) -> Margins:
    """The margins of the loop gain t at the frequencies freqs_hz, as quelorn-export --margins
    finds them: the phase in (-180, 180] at the first point, unwrapped along the sweep; the
    first crossing of |T| = 1 and of -180 degrees, each interpolated linearly in log frequency
    (the magnitude in dB, the phase in degrees)."""
    freqs = [float(f) for f in freqs_hz]
    values = [complex(v) for v in t]
    db, phase = [math.nan] * len(freqs), [math.nan] * len(freqs)
    last = None
    for i, (f, v) in enumerate(zip(freqs, values)):
        magnitude = abs(v)
        if not (0 < magnitude < math.inf) or not (0 < f < math.inf):
            continue
        db[i] = 20 * math.log10(magnitude)
        p = math.degrees(math.atan2(v.imag, v.real))
        if p <= -180:
            p = 180.0
        if last is not None:
            p += 360 * _cround((last - p) / 360)
        phase[i] = last = p

    def between(v, at, share):
        return v[at] if share == 0 else v[at] + share * (v[at + 1] - v[at])

    def logbetween(at, share):
        if share == 0:
            return freqs[at]
        return math.exp(math.log(freqs[at]) + share * (math.log(freqs[at + 1]) - math.log(freqs[at])))

    crossover = pm = gm = phase_crossover = None
    found = _first_crossing(db, 0.0)
    if found:
        crossover, pm = logbetween(*found), 180 + between(phase, *found)
    found = _first_crossing(phase, -180.0)
    if found:
        phase_crossover, gm = logbetween(*found), -between(db, *found)
    return Margins(crossover, pm, gm, phase_crossover)


class Loop:
    """The loop of one element in a function: t, ainf and h0 are Functions (named T_<name>,
    Ainf_<name>, H0_<name>) with the function's symbols and any subs already given."""

    def __init__(self, function: Function, symbol: str, t: Function, ainf: Function, h0: Function):
        self.function, self.symbol = function, symbol
        self.t, self.ainf, self.h0 = t, ainf, h0

    def margins(self, freqs_hz: Sequence[float], values: Values = None) -> Margins:
        """The crossover, phase margin and gain margin of T over the sweep freqs_hz (ascending)."""
        freqs = numerics.frequency_array(freqs_hz)
        return margins_of(freqs, self.t.freqresp(freqs, values))

    def __repr__(self):
        return "<quelorn Loop of %s in %s of netlist %d>" % (self.symbol, self.function.name, self.function.netlist)


def loop_of(f: Function, symbol: str) -> Loop:
    from .function import Function
    where = "netlist %d, %s" % (f.netlist, f.name)
    if f.missing:
        raise QuelornError("%s is missing (%s)" % (where, f.missing))
    if symbol not in f.symbols:
        raise QuelornError("--loop %s: %s does not hold this symbol" % (symbol, where))
    num, den = (_split(cols, symbol, where) for cols in f._columns())
    if not den[2]:
        raise QuelornError("--loop %s: %s: no loop through %s: no term of its denominator holds it"
                           % (symbol, where, symbol))
    if not den[0]:
        raise QuelornError("--loop %s: %s: no loop through %s: every term of its denominator holds it (D0 = 0)"
                           % (symbol, where, symbol))
    of = " of %s in %s" % (symbol, f.name)
    parts = (("T_", "return ratio" + of + ": T = x D1/D0", den[2], den[0]),
             ("Ainf_", "asymptotic gain" + of + ": Ainf = N1/D1", num[1], den[1]),
             ("H0_", "direct transmission" + of + ": H0 = N0/D0", num[0], den[0]))
    made = [Function(f._run, f.netlist, prefix + f.name, header, admittance_form=f.admittance_form,
                     columns=_shared_power_out(n, d))
            for prefix, header, n, d in parts]
    return Loop(f, symbol, *made)
