"""One network function: its terms as quelorn-export gives them (arrays), as SymPy (built on
first use, exactly as the export's SymPy script builds it) and as numbers (NumPy)."""
from __future__ import annotations

import math
from typing import TYPE_CHECKING, Mapping, Optional, Sequence, Union

import numpy as np

from . import analyses, arrays, numerics, programs
from . import loop as _loop
from .arrays import JsonNumber, Polynomial
from .programs import QuelornError
from .values import Value, Values, numbers_of

if TYPE_CHECKING:
    import matplotlib.figure
    import sympy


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


def _distinct(ids, exponents):
    """The distinct factors (id << 16 | exponent, ascending) and where each factor is among
    them: counted in a table where the ids and exponents are few (always, but for forged
    output), which is many times faster than sorting millions of them."""
    codes = ids.astype(np.int64) << 16 | exponents
    if not codes.size:
        return codes, codes
    top = int(exponents.max()) + 1
    size = (int(ids.max()) + 1) * top
    if size > 4 * codes.size + 4096:
        return np.unique(codes, return_inverse=True)
    dense = ids.astype(np.int64) * top + exponents
    used = np.bincount(dense, minlength=size) > 0
    rank = np.cumsum(used) - 1
    held = np.flatnonzero(used)
    return (held // top) << 16 | held % top, rank[dense]


class _Builder:
    """Makes a function's SymPy objects, each symbol, power and number once: a term is then
    one Mul made from its parts as they stand (Mul(..., evaluate=False) makes the same
    object, at several times the cost)."""

    def __init__(self, sympy):
        self.sympy = sympy
        self.s = sympy.Symbol("s")
        self.symbols, self.factors, self.powers, self.numbers = {}, {}, {}, {}

    def symbol(self, name):
        found = self.symbols.get(name)
        if found is None:
            found = self.symbols[name] = self.sympy.Symbol(name)
        return found

    def factor(self, name, exponent):
        key = (name, exponent)
        found = self.factors.get(key)
        if found is None:
            found = self.symbol(name) if exponent == 1 else self.sympy.Pow(self.symbol(name), exponent, evaluate=False)
            self.factors[key] = found
        return found

    def power(self, power):
        found = self.powers.get(power)
        if found is None:
            found = self.s if power == 1 else self.sympy.Pow(self.s, power, evaluate=False)
            self.powers[power] = found
        return found

    def number(self, text, computed, negate):
        key = (text, computed, negate)
        found = self.numbers.get(key)
        if found is None:
            found = _sympy_number(self.sympy, text, computed)
            if negate:
                found = -found
            self.numbers[key] = found
        return found

    # Every factor is a commutative Symbol, a power of one or a number: a term's Mul is
    # commutative, as Mul(..., evaluate=False) would find asking each factor.
    def polynomial(self, columns, negate=False):
        """The polynomial of columns of terms (value, text, symbols, computed)."""
        make = self.sympy.Mul._from_args
        factor, number = self.factor, self.number
        terms = []
        for power, column in columns:
            s_power = (self.power(power),) if power > 0 else ()
            for _, text, symbols, computed in column:
                c = number(text, computed, negate)
                if symbols or s_power:
                    terms.append(make((c,) + tuple([factor(name, e) for name, e in symbols]) + s_power, True))
                else:
                    terms.append(c)
        lone = next(((p, t[1], t[2], t[3]) for p, column in columns for t in column), None)
        return self._sum(terms, lone)

    def from_arrays(self, p, negate=False):
        """The same from a Polynomial's arrays, each distinct factor made once."""
        make = self.sympy.Mul._from_args
        number = self.number
        codes, where = _distinct(p.ids, p.exponents)
        made = np.empty(codes.size, dtype=object)
        for k, code in enumerate(codes.tolist()):
            made[k] = self.factor(p.names[code >> 16], code & 0xffff)
        factors = made[where].tolist()
        texts, ends = p.texts(), p.term_ends.tolist()
        terms, first, start = [], 0, 0
        for power, last in zip(p.powers.tolist(), p.column_ends.tolist()):
            s_power = (self.power(power),) if power > 0 else ()
            for k in range(first, last):
                c = number(texts[k], False, negate)
                end = ends[k]
                if end > start or s_power:
                    terms.append(make((c,) + tuple(factors[start:end]) + s_power, True))
                else:
                    terms.append(c)
                start = end
            first = last
        lone = None
        if len(terms) == 1:
            lone = (int(p.powers[np.searchsorted(p.column_ends, 0, side="right")]), texts[0], ends[0] > 0, False)
        return self._sum(terms, lone)

    def _sum(self, terms, lone):
        """The polynomial of terms; lone, of a single term, its power, text, symbols and
        whether it was computed."""
        sympy = self.sympy
        if not terms:
            return sympy.Integer(0)
        if len(terms) == 1:
            power, text, symbols, computed = lone
            lone_rational = not symbols and not power and not computed and not _integertext(text) and \
                text not in ("inf", "-inf") and "nan" not in text
            # A lone Rational would be split by sympy.fraction; times an unevaluated 1 it stays whole.
            return sympy.Mul(terms[0], sympy.Integer(1), evaluate=False) if lone_rational else terms[0]
        return sympy.Add._from_args(terms)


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
        # quelorn-large's dominant-terms comment on the printed function (the error reached,
        # the terms kept), without its braces; None for any other.
        self.comment: Optional[str] = None

    @classmethod
    def _from_json(cls, run, netlist, data):
        """A function of the document arrays.read gives (its polynomials as Polynomial), or of
        quelorn-export's JSON as json.loads gives it."""
        if "missing" not in data and not isinstance(data["numerator"], Polynomial):
            data = dict(data)
            table = {}
            for part in ("numerator", "denominator"):
                data[part] = Polynomial.from_json(data[part], table)
            names = tuple(sorted(table, key=table.get))
            data["numerator"].names = data["denominator"].names = names
        return cls(run, netlist, data["name"], data["header"], missing=data.get("missing", ""),
                   admittance_form=bool(data.get("admittance_form", False)), raw=data)

    _PARTS = ("numerator", "denominator")

    # The terms.
    def _base_symbols(self):
        """The symbols of the terms as quelorn printed them (before subs)."""
        if "base_symbols" not in self._cache:
            if not self._text_backed:
                names = {n for cols in self._fixed for _, terms in cols for t in terms for n, _ in t[2]}
            elif self.missing:
                names = set()
            else:
                names = self._raw["numerator"].symbol_names() | self._raw["denominator"].symbol_names()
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
                powers = [int(p) for part in self._PARTS for p in self._raw[part].powers[-1:]]
            self._cache["top_power"] = max(powers, default=0)
        return self._cache["top_power"]

    def _part(self, k):
        """The columns of the numerator (k = 0) or the denominator (1), subs applied."""
        key = ("columns", k)
        if key not in self._cache:
            if self.missing:
                raise QuelornError("netlist %d, %s is missing (%s)" % (self.netlist, self.name, self.missing))
            columns = self._raw[self._PARTS[k]].columns() if self._text_backed else self._fixed[k]
            if self._values:
                columns = substitute(columns, self._values)
            self._cache[key] = columns
        return self._cache[key]

    def _columns(self):
        return self._part(0), self._part(1)

    def _negated(self):
        """Whether the formulas write N and D negated (see _starts_negative)."""
        if self._text_backed and not self._values and not self.missing:
            c = self._raw["denominator"].coefficients
            return bool(c.size) and bool(c[0] < 0)
        return _starts_negative(self._part(1))

    @property
    def symbols(self) -> list[str]:
        """The sorted names of the symbols left in the function."""
        if not self._values:
            return sorted(self._base_symbols())
        return sorted({n for cols in self._columns() for _, terms in cols for t in terms for n, _ in t[2]})

    # SymPy.
    def _sympy_part(self, k):
        """N (k = 0) or D (1) in SymPy, each built when first asked for."""
        key = ("sympy", k)
        if key not in self._cache:
            if "builder" not in self._cache:
                import sympy
                self._cache["builder"] = _Builder(sympy)
            builder = self._cache["builder"]
            if self._text_backed and not self._values and not self.missing and ("columns", k) not in self._cache:
                made = builder.from_arrays(self._raw[self._PARTS[k]], self._negated())
            else:
                made = builder.polynomial(self._part(k), self._negated())
            self._cache[key] = made
        return self._cache[key]

    def _sympy(self):
        if "sympy" not in self._cache:
            import sympy
            numerator, denominator = self._sympy_part(0), self._sympy_part(1)
            # Mul(N, 1/D, evaluate=False) makes the same, hashing all of N first.
            expr = sympy.Mul._from_args((numerator, sympy.Pow(denominator, -1, evaluate=False)))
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
        return self._sympy_part(0)

    @property
    def denominator(self) -> sympy.Expr:
        return self._sympy_part(1)

    def _term_count(self):
        if self._text_backed and not self._values and not self.missing:
            return tuple(self._raw[part].term_count for part in self._PARTS)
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
        args = ["--format", "arrays", "-f", self.name, "--sweep", band, "--approx", repr(float(eps))]
        for name, v in sorted(chosen.items()):
            args += ["--set", name + "=" + repr(v)]
        text = programs.run("quelorn-export", args, self._run._export_input(self.netlist))
        data = arrays.read(text)
        found = next((f for n in data["netlists"][:1] for f in n["functions"] if f["name"] == self.name), None)
        if found is None or "missing" in found:
            raise QuelornError("netlist %d, %s: quelorn-export gave no approximation of it" % (self.netlist, self.name),
                               "quelorn-export")
        a = found.get("approximation", {})
        error = a.get("largest_error", math.nan)
        approximation = (a.get("kept"), a.get("total"), float(error))
        columns = tuple(found[part].columns() for part in self._PARTS)
        return Function(self._run, self.netlist, self.name, self.header, values=self._values, columns=columns,
                        approximation=approximation)

    def loop(self, symbol: str) -> _loop.Loop:
        """The loop of the element symbol, as quelorn-export --loop: a Loop whose t, ainf and h0
        are the return ratio T = x D1/D0, the asymptotic gain Ainf = N1/D1 and the direct
        transmission H0 = N0/D0 (N = N0 + x N1, D = D0 + x D1), so that
        H = Ainf T/(1+T) + H0/(1+T), and whose margins(freqs_hz, values) gives T's crossover,
        phase margin and gain margin over a sweep."""
        return _loop.loop_of(self, symbol)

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

    # The designer's analyses, by quelorn-export.
    def sens(self, freqs_hz: Sequence[float], values: Values = None) -> analyses.Sensitivity:
        """The normalized sensitivity S = (x/H) dH/dx to every symbol x left in the function, at
        every frequency of the sweep freqs_hz (see quelorn.sweep), exactly from the terms, by
        quelorn-export's --sens: .magnitude = d ln|H| / d ln x, .phase_deg = x d(arg H)/dx in
        degrees, each an array of frequencies by .symbols; sens["r1"] gives one symbol's pair."""
        return analyses.sensitivity(self, freqs_hz, values)

    def sens_rank(self, freqs_hz: Sequence[float], values: Values = None) -> list[analyses.RankedSymbol]:
        """The symbols by their largest |sens_mag| over the sweep, largest first, each with that
        sens_mag and its frequency (--sens-rank)."""
        return analyses.sensitivity_rank(self, freqs_hz, values)

    def pz_approx(self, values: Values = None, eps: Optional[float] = None) -> list[analyses.ApproximateRoot]:
        """Zeros and poles as formulas, -a(k-1)/a(k) of adjacent coefficients (--pz-approx), each
        with its value, the nearest exact root, their relative difference and whether the roots
        are at least a factor 10 apart; eps, when given, shortens each formula while its value
        stays within eps. Every symbol needs a value."""
        return analyses.approximate_roots(self, values, eps)

    def monte_carlo(self, tolerances: Union[str, Mapping[str, Union[float, str]]], samples: int,
                    freqs_hz: Sequence[float], values: Values = None,
                    seed: Optional[int] = None) -> analyses.Spread:
        """The response's spread when the symbols that match each shell pattern vary within
        +-PERCENT % of their values (uniform; "5%g": Gaussian of that standard deviation), the
        first matching pattern winning: {"r*": 1, "c*": "5%g"} or "r*=1,c*=5%g" (--tolerance,
        --samples, --seed). The same seed gives the same numbers."""
        return analyses.monte_carlo(self, tolerances, samples, freqs_hz, values, seed)
