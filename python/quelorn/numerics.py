"""Numbers from a function's terms, computed as quelorn-export computes them: the
coefficient of each power of s at given values, the response at s = j*2*pi*f by Horner's
rule over the printed powers, and the roots of the balanced companion matrix after scaling s,
polished in long double."""
import json
import math
import numbers

import numpy as np

from . import programs
from .programs import QuelornError

# quelorn-export's bound: a term's power of s counts the edges of one tree, at
# most 102, so quelorn prints no power above s^109; a higher one is forged
# output, and the arrays and companion matrices of its degree would not fit.
LARGEST_POWER = 109
# quelorn-export's bound on the frequencies of a sweep.
MAX_FREQUENCIES = 1000000


def frequency_array(freqs_hz):
    freqs = np.atleast_1d(np.asarray(freqs_hz, dtype=float))
    if freqs.ndim != 1 or freqs.size == 0 or not np.all(np.isfinite(freqs)) or np.any(freqs < 0):
        raise ValueError("frequencies: a non-empty list of finite numbers of hertz, 0 or more")
    return freqs


def jomega(freqs):
    s = np.zeros(freqs.size, dtype=complex)
    s.imag = 2 * math.pi * freqs
    return s


def _pow(x, e):
    try:
        return x ** e
    except OverflowError:
        return math.inf if x > 0 or e % 2 == 0 else -math.inf


def termvalue(term, values):
    value = term[0]
    for name, exponent in term[2]:
        value *= _pow(values[name], exponent)
    return value


def columns_at(columns, values):
    """The coefficient of each printed power of s at values: [(power, coefficient)]."""
    out = []
    for power, terms in columns:
        total = 0.0
        for term in terms:
            total += termvalue(term, values)
        out.append((power, total))
    return out


def _export_columns(functions, values):
    """The coefficients of functions of one netlist, all at the same values, computed by
    quelorn-export (--set, then JSON): {name: (numerator, denominator)}."""
    first = functions[0]
    wanted = {f.name for f in functions}
    args = ["--format", "json", "-f", ",".join(sorted(wanted))]
    for name, value in sorted(values.items()):
        args += ["--set", name + "=" + repr(value)]
    data = json.loads(programs.run("quelorn-export", args, first._run._export_input(first.netlist)))
    found = {}
    for f in data["netlists"][0]["functions"] if data["netlists"] else []:
        if f["name"] in wanted and "missing" not in f:
            found[f["name"]] = tuple([(c["power"], _sum_numbers(c["terms"])) for c in f[part]]
                                     for part in ("numerator", "denominator"))
    return found


def _sum_numbers(terms):
    total = 0.0
    for term in terms:
        if term["symbols"]:
            raise QuelornError("no value given for " + " ".join(sorted(term["symbols"])))
        total += float(term["coefficient"])
    return total


def _check_numeric(f):
    where = "netlist %d, %s" % (f.netlist, f.name)
    if f.missing:
        raise QuelornError(where + " is missing (" + f.missing + "): no numbers")
    if f.admittance_form:
        raise QuelornError(where + ": printed in admittance form (trace bit 16), no numbers are computed from it")
    top = f._top_power()
    if top > LARGEST_POWER:
        raise QuelornError("%s: s^%d is above s^%d, the largest power quelorn prints" % (where, top, LARGEST_POWER))


def values_for(f, given):
    """The values of the symbols f holds: those of given (which may name others) and
    those f was given by subs; QuelornError naming any symbol left without one."""
    held = f._base_symbols()
    values = {name: v for name, v in given.items() if name in held}
    values.update(f._values)
    missing = sorted(held - set(values))
    if missing:
        raise QuelornError("netlist %d, %s: no value given for %s" % (f.netlist, f.name, " ".join(missing)))
    return values


def valued_columns(functions, given):
    """For each function, its (numerator, denominator) coefficients at the values given
    (a dictionary of floats that may name symbols the function does not hold). Functions
    of a run go through quelorn-export, one process for those with the same values."""
    results = [None] * len(functions)
    groups = {}
    for k, f in enumerate(functions):
        _check_numeric(f)
        values = values_for(f, given)
        if f._text_backed:
            groups.setdefault((id(f._run), f.netlist, tuple(sorted(values.items()))), []).append(k)
        else:
            results[k] = (columns_at(f._columns()[0], values), columns_at(f._columns()[1], values))
    for (_, _, items), members in groups.items():
        found = _export_columns([functions[k] for k in members], dict(items))
        for k in members:
            f = functions[k]
            if f.name not in found:
                raise QuelornError("netlist %d, %s: quelorn-export found no such function in the netlist's part of "
                                   "the run" % (f.netlist, f.name), "quelorn-export")
            results[k] = found[f.name]
    return results


def _vanishes(columns):
    return all(c == 0.0 for _, c in columns)


def horner(columns, s):
    """The polynomial at every s: (sum + c) * s^gap from the highest printed power down."""
    total = np.zeros_like(s)
    for k in range(len(columns) - 1, -1, -1):
        power, c = columns[k]
        gap = power - columns[k - 1][0] if k > 0 else power
        total = (total + c) * s ** gap
    return total


def response(f, columns, s):
    numerator, denominator = columns
    if _vanishes(denominator):
        raise QuelornError("netlist %d, %s has the denominator 0 at these values" % (f.netlist, f.name))
    with np.errstate(divide="ignore", invalid="ignore", over="ignore"):
        return horner(numerator, s) / horner(denominator, s)


def dense(columns):
    c = np.zeros(columns[-1][0] + 1 if columns else 0)
    for power, value in columns:
        c[power] += value
    return c


# Newton's steps: two or three for a simple root, more for a multiple one, which
# converges only linearly and stops at the noise of long double.
NEWTON_STEPS = 64


def _horner(a, t):
    """a(t) and a'(t) at every t, a the coefficients from t^0 up."""
    p = np.full(t.shape, a[-1], dtype=np.clongdouble)
    slope = np.zeros(t.shape, dtype=np.clongdouble)
    for k in range(a.size - 2, -1, -1):
        slope = slope * t + p
        p = p * t + a[k]
    return p, slope


def _polished(a, start):
    """The roots start of the polynomial a (long double, from t^0 up) after Newton steps
    in long double, as quelorn-export polishes them: each root alone (no deflation), a
    step kept only where it lowers |a(t)|, a root that would end nearer to another one's
    start than to its own left at its start, conjugates kept conjugate."""
    t = start.astype(np.clongdouble)
    with np.errstate(all="ignore"):
        p, slope = _horner(a, t)
        active = np.ones(t.shape, dtype=bool)
        for _ in range(NEWTON_STEPS):
            active &= (p != 0) & (slope != 0) & np.isfinite(p) & np.isfinite(slope)
            if not active.any():
                break
            moved = t - np.where(active, p / np.where(active, slope, 1), 0)
            q, moved_slope = _horner(a, moved)
            active &= np.abs(q) < np.abs(p)
            t = np.where(active, moved, t)
            p = np.where(active, q, p)
            slope = np.where(active, moved_slope, slope)
    polished = np.empty_like(t)
    for i in range(t.size):
        if start[i].imag < 0:
            partner = np.flatnonzero(start[:i] == np.conj(start[i]))
            if partner.size:
                polished[i] = np.conj(polished[partner[0]])
                continue
        distance = np.abs(t[i] - start.astype(np.clongdouble))
        polished[i] = start[i] if np.any(distance < distance[i]) else t[i]
    return polished


def _to_float(x):
    """A long double as a float, infinite past the doubles."""
    with np.errstate(over="ignore"):
        return float(np.float64(x))


def roots(columns, where="the polynomial"):
    """The roots of a polynomial given by its printed powers, sorted by magnitude (then by
    imaginary part), found as quelorn-export finds them: zeros at s = 0 for vanishing low
    powers, the rest as the eigenvalues of the balanced companion matrix of s = 2^e t
    (2^e near the geometric mean of the root magnitudes, so that t's coefficients are exact)
    polished by Newton's method in long double; roots past the doubles are infinite.
    QuelornError, naming where, for coefficients not finite or t's past the doubles."""
    if columns and columns[-1][0] > LARGEST_POWER:
        raise QuelornError("%s: s^%d is above s^%d, the largest power quelorn prints"
                           % (where, columns[-1][0], LARGEST_POWER))
    c = dense(columns)
    if not np.all(np.isfinite(c)):
        raise QuelornError(where + ": a coefficient at these values is not a finite number, so there are no roots")
    nonzero = np.flatnonzero(c)
    if nonzero.size == 0:
        return np.zeros(0, dtype=complex)
    low, top = nonzero[0], nonzero[-1]
    n = top - low
    found = [0j] * low
    if n > 0:
        e = int(round((math.log(abs(c[low])) - math.log(abs(c[top]))) / n / math.log(2.0)))
        with np.errstate(all="ignore"):
            a = np.array([np.ldexp(np.longdouble(c[low + k]) / np.longdouble(c[top]), e * (k - n)) for k in range(n)]
                         + [np.longdouble(1)])
            companion = np.zeros((n, n))
            companion[1:, :-1] = np.eye(n - 1)
            companion[:, -1] = -a[:-1].astype(float)
        if not np.all(np.isfinite(companion)):
            raise QuelornError(where + ": the roots at these values lie too far apart for double precision")
        with np.errstate(all="ignore"):
            try:
                eigenvalues = np.linalg.eigvals(companion)
            except np.linalg.LinAlgError as error:
                raise QuelornError(where + ": no roots found at these values (" + str(error) + ")") from None
        if not np.all(np.isfinite(eigenvalues)):
            raise QuelornError(where + ": no roots found at these values")
        for t in _polished(a, eigenvalues):
            imag = _to_float(np.ldexp(t.imag, e))
            found.append(complex(_to_float(np.ldexp(t.real, e)), imag if imag else 0.0))
    out = np.array(found, dtype=complex)
    return out[np.lexsort((out.imag, np.abs(out)))]


def _decade_power(x):
    """10^x, infinite past the doubles as the export's pow is."""
    try:
        return math.pow(10.0, x)
    except OverflowError:
        return math.inf


def _float(x):
    """A real number as a float, infinite where it is past the doubles (an int of 400 digits)."""
    try:
        return float(x)
    except OverflowError:
        return math.inf if x > 0 else -math.inf


def sweep(f1: float, f2: float, per_decade: int = 10) -> np.ndarray:
    """The frequencies of quelorn-export's --sweep F1:F2:N: F1*10^(k/N) up to F2, and F2."""
    given = all(isinstance(x, numbers.Real) and not isinstance(x, bool) for x in (f1, f2, per_decade))
    if given:
        f1, f2 = _float(f1), _float(f2)
    if not given or not (0 < f1 <= f2 < math.inf) or not (1 <= per_decade < 2 ** 63) \
            or int(per_decade) != per_decade:
        raise ValueError("sweep wants 0 < f1 <= f2, both finite, and a whole number of points per decade")
    per_decade = int(per_decade)
    if (math.log10(f2) - math.log10(f1)) * per_decade > MAX_FREQUENCIES - 2:
        raise ValueError("sweep from %r to %r Hz at %d per decade: more than %d frequencies"
                         % (f1, f2, per_decade, MAX_FREQUENCIES))
    ratio = f2 / f1
    # A band wider than the doubles (f2 / f1 overflows) still ends at its last decade.
    decades = math.log10(ratio) if ratio < math.inf else math.log10(f2) - math.log10(f1)
    grid = []
    k = 0
    while True:
        x = f1 * _decade_power(k / per_decade)
        if x > f2 * (1 + 1e-12) or k / per_decade > decades + 1e-12:
            break
        grid.append(f2 if abs(x - f2) <= 1e-12 * f2 else x)
        k += 1
    if not grid or grid[-1] != f2:
        grid.append(f2)
    return np.array(grid)


def sweep_argument(freqs, what="approx"):
    """The --sweep F1:F2:N whose frequencies are freqs; ValueError when there is none."""
    f1, f2 = float(freqs[0]), float(freqs[-1])
    n = 10
    if f1 > 0 and freqs.size > 1 and f2 > f1 and freqs[1] > f1:
        step = math.log10(float(freqs[1]) / f1)
        n = max(1, round(1 / step)) if step > 1 / MAX_FREQUENCIES else 0
    if f1 > 0 and f2 >= f1 and n and (math.log10(f2) - math.log10(f1)) * n <= MAX_FREQUENCIES - 2:
        grid = sweep(f1, f2, n)
        if grid.size == freqs.size and np.allclose(grid, freqs, rtol=1e-9, atol=0):
            return "%r:%r:%d" % (f1, f2, n)
    raise ValueError(what + " takes the frequencies of a sweep, N per decade from f1 to f2: "
                     "quelorn.sweep(f1, f2, N), or numpy.geomspace(f1, f2, decades*N + 1)")


def unwrapped_phase(h):
    """The phase in degrees as --sweep gives it: in (-180, 180] at the first point, then within
    180 degrees of the last; NaN where the response is 0 or not finite."""
    phase = np.full(h.size, np.nan)
    last = None
    for k, value in enumerate(h):
        if value == 0 or not np.isfinite(value):
            continue
        p = math.atan2(value.imag, value.real) * 180.0 / math.pi
        if p <= -180.0:
            p = 180.0
        if last is not None:
            turns = (last - p) / 360.0  # rounded half away from zero, as std::round does
            p += 360.0 * math.copysign(math.floor(abs(turns) + 0.5), turns)
        phase[k] = last = p
    return phase
