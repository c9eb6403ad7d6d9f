"""One network function: its terms as quelorn-export's JSON gives them, as SymPy (built on
first use, exactly as the export's SymPy script builds it) and as numbers (NumPy)."""
from __future__ import annotations

import json
import math
from typing import TYPE_CHECKING, Mapping, Optional, Sequence

import numpy as np

from . import numerics, programs
from .programs import QuelornError
from .values import Value, Values, numbers_of

if TYPE_CHECKING:
    import matplotlib.figure
    import sympy


class JsonNumber(str):
    """The text of a JSON number that is not an integer, kept so that it reads exactly."""


def _term(raw):
    c = raw["coefficient"]
    text = str(c)
    return (float(text), text, tuple(raw["symbols"].items()), False)


def _columns_of(raw_polynomial):
    return [(c["power"], [_term(t) for t in c["terms"]]) for c in raw_polynomial]


def substitute(columns, values):
    """Symbols set to values, as quelorn-export's --set does: each term's coefficient times
    its valued factors, terms left with the same symbols added, computed zeros dropped."""
    out = []
    for power, terms in columns:
        merged, order = {}, []
        for value, text, symbols, computed in terms:
            left, valued = [], False
            for name, exponent in symbols:
                if name in values:
                    value *= numerics._pow(values[name], exponent)
                    valued = True
                else:
                    left.append((name, exponent))
            key = tuple(left)
            if key in merged:
                merged[key][0] += value
                merged[key][3] = True
            else:
                merged[key] = [value, text, key, valued or computed]
                order.append(key)
        kept = []
        for key in order:
            value, text, symbols, computed = merged[key]
            if computed:
                text = repr(value)
            if not computed or value != 0.0:
                kept.append((value, text, symbols, computed))
        if kept:
            out.append((power, kept))
    return out


def _integertext(text):
    return text.lstrip("-").isdigit() and len(text) <= 16


def _sympy_number(sympy, text, computed):
    if text == "inf":
        return sympy.oo
    if text == "-inf":
        return -sympy.oo
    if "nan" in text:
        return sympy.nan
    if computed:
        return sympy.Float(float(text))  # the export's script writes a float literal
    if _integertext(text):
        return sympy.Integer(text)
    return sympy.Rational(text)


def _starts_negative(columns):
    """Whether the first term, of the lowest power of s, is negative: the export's formulas
    then write N and D both negated, so that D starts positive."""
    return any(terms for _, terms in columns) and next(t for _, terms in columns for t in terms)[0] < 0


def _sympy_polynomial(sympy, columns, s, symbol, negate=False):
    terms, lone_rational = [], False
    for power, column in columns:
        for _, text, symbols, computed in column:
            factors = [symbol(name) if e == 1 else sympy.Pow(symbol(name), e, evaluate=False) for name, e in symbols]
            if power > 0:
                factors.append(s if power == 1 else sympy.Pow(s, power, evaluate=False))
            number = _sympy_number(sympy, text, computed)
            if negate:
                number = -number
            terms.append(sympy.Mul(number, *factors, evaluate=False) if factors else number)
            lone_rational = not factors and not computed and not _integertext(text) and \
                text not in ("inf", "-inf") and "nan" not in text
    if not terms:
        return sympy.Integer(0)
    if len(terms) == 1:
        # A lone Rational would be split by sympy.fraction; times an unevaluated 1 it stays whole.
        return sympy.Mul(terms[0], sympy.Integer(1), evaluate=False) if lone_rational else terms[0]
    return sympy.Add(*terms, evaluate=False)


class Function:
    """A network function N/D of one netlist of a run."""

    def __init__(self, run, netlist, name, header, missing="", admittance_form=False, raw=None, values=None,
                 columns=None, approximation=None):
        self.name, self.header, self.netlist = name, header, netlist
        self.missing, self.admittance_form = missing, admittance_form
        self._run, self._raw = run, raw
        self._values = dict(values or {})     # symbols set by subs, as floats
        self._fixed = columns                 # terms of an approximation, not of the run's text
        self._text_backed = columns is None
        self._cache = {}
        self._numbers = {}  # coefficients at values already asked for
        # Of an approximation: the terms kept, the terms of the exact function, the largest error.
        self.kept, self.total, self.error = approximation or (None, None, None)

    @classmethod
    def _from_json(cls, run, netlist, data):
        return cls(run, netlist, data["name"], data["header"], missing=data.get("missing", ""),
                   admittance_form=bool(data.get("admittance_form", False)), raw=data)

    # The terms.
    def _base_symbols(self):
        """The symbols of the terms as quelorn printed them (before subs)."""
        if "base_symbols" not in self._cache:
            if not self._text_backed:
                names = {n for cols in self._fixed for _, terms in cols for t in terms for n, _ in t[2]}
            elif self.missing:
                names = set()
            else:
                names = set().union(*(t["symbols"] for part in ("numerator", "denominator")
                                      for c in self._raw[part] for t in c["terms"]))
            self._cache["base_symbols"] = frozenset(names)
        return self._cache["base_symbols"]

    def _top_power(self):
        """The highest power of s printed in the numerator or the denominator (0 for none)."""
        if "top_power" not in self._cache:
            if not self._text_backed:
                powers = [power for cols in self._fixed for power, _ in cols]
            elif self.missing:
                powers = []
            else:
                powers = [c["power"] for part in ("numerator", "denominator") for c in self._raw[part]]
            self._cache["top_power"] = max(powers, default=0)
        return self._cache["top_power"]

    def _columns(self):
        if "columns" not in self._cache:
            if self.missing:
                raise QuelornError("netlist %d, %s is missing (%s)" % (self.netlist, self.name, self.missing))
            if self._text_backed:
                columns = tuple(_columns_of(self._raw[part]) for part in ("numerator", "denominator"))
            else:
                columns = self._fixed
            if self._values:
                columns = tuple(substitute(c, self._values) for c in columns)
            self._cache["columns"] = columns
        return self._cache["columns"]

    @property
    def symbols(self) -> list[str]:
        """The sorted names of the symbols left in the function."""
        if not self._values:
            return sorted(self._base_symbols())
        return sorted({n for cols in self._columns() for _, terms in cols for t in terms for n, _ in t[2]})

    # SymPy.
    def _sympy(self):
        if "sympy" not in self._cache:
            import sympy
            s = sympy.Symbol("s")
            made = {}

            def symbol(name):
                if name not in made:
                    made[name] = sympy.Symbol(name)
                return made[name]

            columns = self._columns()
            negate = _starts_negative(columns[1])
            numerator, denominator = (_sympy_polynomial(sympy, c, s, symbol, negate) for c in columns)
            expr = sympy.Mul(numerator, sympy.Pow(denominator, -1, evaluate=False), evaluate=False)
            self._cache["sympy"] = (expr, numerator, denominator)
        return self._cache["sympy"]

    @property
    def expr(self) -> sympy.Expr:
        """N/D as SymPy builds it unevaluated, with exact coefficients (Integer, Rational;
        Float where subs computed them): sympy.fraction gives N and D back as printed, both
        negated where D's first term (of its lowest power of s) is negative, as the export's
        formulas write them."""
        return self._sympy()[0]

    @property
    def numerator(self) -> sympy.Expr:
        return self._sympy()[1]

    @property
    def denominator(self) -> sympy.Expr:
        return self._sympy()[2]

    def _term_count(self):
        if self._text_backed and not self._values and not self.missing:
            return tuple(sum(len(c["terms"]) for c in self._raw[part]) for part in ("numerator", "denominator"))
        return tuple(sum(len(t) for _, t in cols) for cols in self._columns())

    def _repr_latex_(self) -> str:
        import sympy
        if self.missing:
            return r"$\text{%s: missing (%s)}$" % (self.name, self.missing)
        counts = self._term_count()
        if sum(counts) > 400:
            return r"$%s:\ \text{%d terms over %d terms}$" % (self.name, counts[0], counts[1])
        return "$%s = %s$" % (sympy.latex(sympy.Symbol(self.name)), sympy.latex(self.expr))

    def __repr__(self):
        if self.missing:
            return "<quelorn Function %s of netlist %d: missing (%s)>" % (self.name, self.netlist, self.missing)
        counts = self._term_count()
        return "<quelorn Function %s of netlist %d: %d terms over %d terms; symbols %s>" % (
            self.name, self.netlist, counts[0], counts[1], " ".join(self.symbols) or "none")

    # New functions.
    def subs(self, values: Mapping[str, Value]) -> Function:
        """A new Function with these symbols set (numbers or SPICE texts, as --set takes them)."""
        given = numbers_of(values)
        held = set(self.symbols)
        for name in given:
            if name not in held:
                raise KeyError(name)
        merged = dict(self._values)
        merged.update(given)
        return Function(self._run, self.netlist, self.name, self.header, admittance_form=self.admittance_form,
                        raw=self._raw, values=merged, columns=self._fixed)

    def approx(self, eps: float, freqs_hz: Sequence[float], values: Values = None) -> Function:
        """This function with its smallest terms dropped while |H~ - H| <= eps |H| at every
        frequency of the sweep freqs_hz (N per decade, see quelorn.sweep), by quelorn-export's
        --approx; the symbols stay. The result has .kept, .total and .error."""
        if not self._text_backed:
            raise QuelornError("approx simplifies a function of a run, not an approximation")
        numerics._check_numeric(self)
        band = numerics.sweep_argument(numerics.frequency_array(freqs_hz))
        if not isinstance(eps, (int, float)) or isinstance(eps, bool) or not (0 <= numerics._float(eps) < math.inf):
            raise ValueError("eps is a finite number, 0 or more (0.01 for 1 %)")
        chosen = numerics.values_for(self, self._given(values))
        args = ["--format", "json", "-f", self.name, "--sweep", band, "--approx", repr(float(eps))]
        for name, v in sorted(chosen.items()):
            args += ["--set", name + "=" + repr(v)]
        text = programs.run("quelorn-export", args, self._run._export_input(self.netlist))
        data = json.loads(text, parse_float=JsonNumber)
        found = next((f for n in data["netlists"][:1] for f in n["functions"] if f["name"] == self.name), None)
        if found is None or "missing" in found:
            raise QuelornError("netlist %d, %s: quelorn-export gave no approximation of it" % (self.netlist, self.name),
                               "quelorn-export")
        a = found.get("approximation", {})
        error = a.get("largest_error", math.nan)
        approximation = (a.get("kept"), a.get("total"), float(error))
        columns = tuple(_columns_of(found[part]) for part in ("numerator", "denominator"))
        return Function(self._run, self.netlist, self.name, self.header, values=self._values, columns=columns,
                        approximation=approximation)

    # Numbers.
    def _given(self, values):
        """The caller's values over those of the run's mapping comments for this netlist."""
        given = {}
        for net in getattr(self._run, "netlists", ()):
            if net.number == self.netlist:
                given.update(net.values)
        given.update(numbers_of(values))
        return given

    def _valued(self, values):
        given = self._given(values)
        key = tuple(sorted(given.items()))
        if key not in self._numbers:
            if len(self._numbers) >= 16:
                self._numbers.clear()
            self._numbers[key] = numerics.valued_columns([self], given)[0]
        return self._numbers[key]

    def freqresp(self, freqs_hz: Sequence[float], values: Values = None) -> np.ndarray:
        """H(j 2 pi f) at every frequency (Hz) as a NumPy complex array; every symbol needs a
        value (numbers or SPICE texts; names the function does not hold are passed over),
        which the run's mapping comments give where values does not (Netlist.values)."""
        freqs = numerics.frequency_array(freqs_hz)
        return numerics.response(self, self._valued(values), numerics.jomega(freqs))

    def poles(self, values: Values = None) -> np.ndarray:
        """The roots of the denominator in rad/s, sorted by magnitude."""
        denominator = self._valued(values)[1]
        if all(c == 0.0 for _, c in denominator):
            raise QuelornError("netlist %d, %s has the denominator 0 at these values" % (self.netlist, self.name))
        return numerics.roots(denominator, "netlist %d, %s, denominator" % (self.netlist, self.name))

    def zeros(self, values: Values = None) -> np.ndarray:
        """The roots of the numerator in rad/s, sorted by magnitude."""
        return numerics.roots(self._valued(values)[0], "netlist %d, %s, numerator" % (self.netlist, self.name))

    def bode(self, freqs_hz: Sequence[float], values: Values = None,
             ax: Optional[Sequence] = None) -> matplotlib.figure.Figure:
        """A Bode plot: magnitude (dB) over phase (degrees, unwrapped) on a logarithmic axis
        in Hz; ax, when given, is the pair of Axes to draw into. Returns the Figure."""
        from .plots import bode
        freqs = numerics.frequency_array(freqs_hz)
        return bode(self.name, freqs, self.freqresp(freqs, values), ax)
