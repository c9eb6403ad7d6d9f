"""A quelorn run: its netlists and functions as quelorn-export's JSON gives them, and the
two ways in, a netlist (analyze) or a SPICE deck (from_spice)."""
from __future__ import annotations

import json
import math
import os
import re
from typing import TYPE_CHECKING, Optional, Sequence, Union

from . import arrays, noise as _noise, numerics, programs
from .function import Function, JsonNumber
from .programs import QuelornError
from .values import Values, numbers_of

if TYPE_CHECKING:
    import skrf

Nodes = Union[str, Sequence[str], None]       # "a", "a,b" or ("a", "b")

_NETLIST_MARK = "\ninput data:\n"
_ELAPSED_MARK = "{elapsed time:"
_SECTION_SCAN = re.compile(r"[{}]|\ninput data:\n")
# {R1 -> r1}, {X1.R2 -> r_x1_2}, {M1 gm -> gm_m1 = 0.000425945}, {RD -> rd = 20000},
# {R1 -> r1, 3000 from (rtot)}, {R1 -> r1 = 3000 from (rtot)}; not {node a = 2}, not
# {V1 -> port 1, removed}, and not {VDD -> short} or {I1 -> open}, which name no element
# (an E source Epen may well become o-pen under --opamp-gain: {Epen -> open}).
_MAPPING = re.compile(r"^\{(?!node |converted from )([^{}\n]+?) -> ([^\s{},=]+)"
                      r"(?:(?: = |, )([^\s{},]+)(?: from [^{}\n]*)?)?\}[ \t\r]*$", re.MULTILINE | re.ASCII)
# The numbers of the comments as quelorn-export --deck-values takes them: plain decimals,
# no inf, nan or 1_000, which float() would take too.
_DECIMAL = re.compile(r"[+-]?(?:[0-9]+(?:\.[0-9]*)?|\.[0-9]+)(?:[eE][+-]?[0-9]+)?", re.ASCII)
_SOURCE = re.compile(r"(?:^|\.)[vViI][^.]*$")
# quelorn's banner, and quelorn-large's: the same output with every coefficient in full.
_BANNERS = ("{program file name quelorn}\n", "{program file name quelorn-large}\n")
# quelorn-large's comment after a function's header line in its dominant-terms mode.
_DOMINANT = "{dominant terms:"


def _encode(text):
    """Text as the bytes the programs read: a str through the surrogate escape, which takes
    every byte back that a decoding with it gave; any other character that is no byte
    (a lone surrogate of another range) is refused."""
    if not isinstance(text, str):
        return bytes(text)
    try:
        return text.encode("utf-8", "surrogateescape")
    except UnicodeEncodeError as error:
        raise QuelornError("the text holds %r at offset %d, a character that no byte stands for"
                           % (text[error.start], error.start)) from None


def _leftover(section):
    """What a section holds besides separators and comments: empty after a run that ended
    at the end of its input."""
    depth, left = 0, []
    for ch in section:
        if ch == "{":
            depth += 1
        elif ch == "}" and depth:
            depth -= 1
        elif depth == 0 and ch not in " \t\r\n,;":
            left.append(ch)
    return "".join(left)


def _marks(text):
    """Where _SECTION_SCAN finds its marks, in order: by str.find, which skips the megabytes
    of terms between them many times faster than a regular expression's scan."""
    found = []
    for mark in ("{", "}", _NETLIST_MARK):
        at = text.find(mark)
        while at >= 0:
            found.append((at, mark))
            at = text.find(mark, at + len(mark))
    found.sort()
    return found


def _sections(text):
    """The text before the first netlist, then each netlist's part of the output. A netlist
    begins where quelorn prints its heading: outside braces, since the echo of a comment may
    hold the same line."""
    starts, depth = [], 0
    for at, mark in _marks(text):
        if mark == "{":
            depth += 1
        elif mark == "}":
            depth = max(0, depth - 1)
        elif depth == 0:
            starts.append(at)
    bounds = [0] + starts + [len(text)]
    sections = [text[:bounds[1]]]
    for k in range(1, len(bounds) - 1):
        sections.append(text[bounds[k] + len(_NETLIST_MARK):bounds[k + 1]])
    return sections


_STOPPED = ": quelorn stopped at: "
_EXPORT_PREFIX = "quelorn-export: "


def _stopped_text(sections):
    """The end of the last section of a run that stopped before its input ended, or None:
    quelorn reads netlist after netlist until its input ends, and a run that stopped (a
    refused statement, no port statement, the input ending inside a netlist, help) leaves
    text in its last section."""
    last = sections[-1]
    cut = last.find(_ELAPSED_MARK)
    last = last if cut < 0 else last[:cut]
    if not _leftover(last):
        return None
    return "\n".join(last.strip("\n").splitlines()[-12:])


def _check_ended(sections, said):
    """A run that stopped is an error, also when netlists before the stop printed
    functions: quelorn's message as quelorn-export read it (said, its lines without the
    program's name), then the end of the output, where quelorn printed it."""
    shown = _stopped_text(sections)
    message = next((line for line in said if _STOPPED in line), None)
    if shown is None and message is None:
        return
    if message is None:
        message = "quelorn stopped in netlist %d (a refused statement, or the input ended before its end " \
                  "statement)" % (len(sections) - 1)
    raise QuelornError(message + ("" if shown is None else ":\n" + shown), "quelorn")


def _unprefixed(line):
    return line[len(_EXPORT_PREFIX):] if line.startswith(_EXPORT_PREFIX) else line


def _brace_lines(section):
    """The lines of section that start with a brace, which hold every match of _MAPPING (a
    match is one whole line): far fewer than the lines of terms."""
    starts = [0] if section.startswith("{") else []
    at = section.find("\n{")
    while at >= 0:
        starts.append(at + 1)
        at = section.find("\n{", at + 1)
    lines = []
    for start in starts:
        end = section.find("\n", start)
        lines.append(section[start:] if end < 0 else section[start:end])
    return "\n".join(lines)


def _comments(section, functions):
    """Each function's dominant-terms comment (without its braces), where quelorn-large
    printed one after the function's header."""
    if _DOMINANT not in section:
        return
    for f in functions.values():
        head = " Function:\n " + f.header + "\n"
        at = section.find(head)
        if at >= 0 and section.startswith(_DOMINANT, at + len(head)):
            start = at + len(head)
            end = section.find("\n", start)
            line = section[start:] if end < 0 else section[start:end]
            if line.endswith("}"):
                f.comment = line[1:-1]


def _mapping(section):
    mapping = {}
    for spice, name, value in _MAPPING.findall(_brace_lines(section)):
        if name in ("short", "open") and _SOURCE.search(spice):
            continue
        number = float(value) if _DECIMAL.fullmatch(value) else None
        mapping[name] = (spice, number if number is not None and math.isfinite(number) else None)
    return mapping


class Netlist:
    """One netlist of a run that printed functions."""

    def __init__(self, run, data, section):
        self.number: int = data["number"]
        self.ports: tuple = tuple(tuple(pair) for pair in data["ports"])
        self.normalization: str = data["normalization"]      # "Y0", "Z0" or "unity"
        self.functions: dict[str, Function] = {f["name"]: Function._from_json(run, self.number, f) for f in data["functions"]}
        _comments(section, self.functions)
        self.mapping: dict[str, tuple[str, Optional[float]]] = _mapping(section)
        # The value of every element the comments give one, in full precision: what the
        # numbers of the netlist's functions take where the caller gives none.
        self.values: dict[str, float] = {name: v for name, (_, v) in self.mapping.items() if v is not None}

    def __repr__(self):
        return "<Netlist %d: ports %s, %s>" % (self.number, self.ports, ", ".join(self.functions))


class Run:
    """The output of one quelorn or quelorn-large run (text exactly as printed) and its
    netlists; program says which of the two printed it."""

    # What quelorn-export gives the run's functions in: "arrays" for NumPy, or "json", the
    # same terms read more slowly.
    export_format = "arrays"

    def __init__(self, text: Union[str, bytes]):
        if isinstance(text, (bytes, bytearray)):
            text = bytes(text).decode("utf-8", "surrogateescape")
        self.text: str = text
        if not text.startswith(_BANNERS):
            raise QuelornError("not quelorn output: " + text[:200], "quelorn")
        self.program: str = "quelorn-large" if text.startswith(_BANNERS[1]) else "quelorn"
        sections = _sections(text)
        try:
            output, notes = programs.run_with_notes("quelorn-export", ["--format", self.export_format], _encode(text))
        except QuelornError as refused:
            # A run that gave no function: the export's one line says why.
            _check_ended(sections, [_unprefixed(refused.message)])
            raise
        _check_ended(sections, [_unprefixed(line) for line in notes])
        self._sections = sections
        self._noise_data = None
        self._noise_formulas = None
        data = arrays.read(output)
        for n in data["netlists"]:
            if not 0 < n["number"] < len(sections):
                raise QuelornError("quelorn-export read netlist %d where the text holds %d netlists under quelorn's "
                                   "headings" % (n["number"], len(sections) - 1), "quelorn")
        self.netlists: list[Netlist] = [Netlist(self, n, sections[n["number"]]) for n in data["netlists"]]

    def _export_input(self, number):
        """The output of netlist number alone, as its own run for quelorn-export (where it is
        netlist 1), so that the functions of other netlists neither need values nor hold names."""
        return _encode(self._sections[0] + _NETLIST_MARK + self._sections[number])

    def _encoded(self):
        return _encode(self.text)

    def _noise(self):
        if self._noise_data is None:
            self._noise_data = _noise.description(self)
        return self._noise_data

    @property
    def noise_sources(self) -> list[_noise.NoiseSource]:
        """The noise sources of a quelorn-spice --noise run, in deck order; QuelornError for
        a run without them."""
        return _noise.sources(self)

    def noise(self, freqs_hz: Sequence[float], values: Values = None) -> _noise.Noise:
        """The output and input-referred noise densities and each element's contribution at
        the frequencies of a sweep (quelorn.sweep(f1, f2, N)), as quelorn-export --noise
        --sweep computes them; .total integrates them over the band. Every symbol needs a
        value (numbers or SPICE texts); k_B, q and T take the run's unless given, the element
        symbols those of the run's mapping comments (quelorn-export --deck-values). A run not
        made by from_spice(..., noise=True) (quelorn-spice --noise) raises QuelornError. Of a
        from_spice(deck, noise=True) run without values, the noise without values for element
        symbols (k_B, q and T may be given) is that of the deck's numeric netlists (--values),
        and quelorn never runs on the symbolic ones for it."""
        self._noise()
        return _noise.noise(self, freqs_hz, values)

    def noise_formulas(self) -> _noise.NoiseFormulas:
        """onoise2 = sum of S_k |z_k(j 2 pi f)|^2 and inoise2 = onoise2 / |H(j 2 pi f)|^2 as
        SymPy expressions, with each element's part, built on first use."""
        if self._noise_formulas is None:
            self._noise_formulas = _noise.formulas(self)
        return self._noise_formulas

    def __getitem__(self, name: str) -> Function:
        for net in self.netlists:
            if name in net.functions:
                return net.functions[name]
        raise KeyError(name)

    def __repr__(self):
        return "<quelorn run: %s>" % "; ".join(repr(n) for n in self.netlists)

    def touchstone(self, freqs_hz: Sequence[float], values: Values = None) -> skrf.Network:
        """A scikit-rf Network of s11 s21 s12 s22 of the first netlist that has them, with the
        reference resistance of its normalization (1/Y0, Z0, or 1); values over those of the
        netlist's mapping comments."""
        import skrf
        order = ("s11", "s21", "s12", "s22")
        net = next((n for n in self.netlists if all(name in n.functions for name in order)), None)
        if net is None:
            raise QuelornError("no netlist holds all of s11, s21, s12 and s22 (p s11 p s21 p s12 p s22, "
                               "or no p statement)")
        given = dict(net.values)
        given.update(numbers_of(values))
        if net.normalization == "unity":
            reference = 1.0
        else:
            symbol = net.normalization
            if symbol not in given:
                raise QuelornError("the reference needs a value for " + symbol)
            # As the export's Touchstone file holds it: a positive and finite resistance.
            if not given[symbol] > 0:
                raise QuelornError("the reference %s=%r must be positive and finite" % (symbol, given[symbol]))
            reference = 1.0 / given[symbol] if symbol == "Y0" else given[symbol]
            if not math.isfinite(reference):
                raise QuelornError("the reference %s=%r is too small: its resistance 1/Y0 is not finite"
                                   % (symbol, given[symbol]))
        functions = [net.functions[name] for name in order]
        columns = numerics.valued_columns(functions, given)
        freqs = numerics.frequency_array(freqs_hz)
        s = numerics.jomega(freqs)
        responses = [numerics.response(f, columns[i], s) for i, f in enumerate(functions)]
        matrix = numerics.np.empty((len(freqs), 2, 2), dtype=complex)
        matrix[:, 0, 0], matrix[:, 1, 0], matrix[:, 0, 1], matrix[:, 1, 1] = responses
        return skrf.Network(frequency=skrf.Frequency.from_f(freqs, unit="hz"), s=matrix, z0=reference,
                            name="netlist %d" % net.number)


class _SpiceNoiseRun(Run):
    """from_spice(deck, noise=True) without values. Numeric noise needs no formula: it comes
    from the netlists of quelorn-spice --noise --values, which quelorn sums in a fraction of the
    time and output that the symbolic ones take (seconds and tens of megabytes each for a
    transistor amplifier). quelorn runs on the symbolic netlists when something symbolic is
    first asked for: a function, the netlists, the text, the sources' formulas,
    noise_formulas, or noise at values given for element symbols."""

    def __init__(self, symbolic: bytes, numeric: bytes):
        self._pending = symbolic
        self._numeric_netlists = numeric
        self._numeric_run = None

    def __getattr__(self, name):
        # Reached only for what is not there yet: the attributes of the symbolic run.
        pending = self.__dict__.get("_pending")
        if pending is None or name.startswith("__"):
            raise AttributeError(name)
        output = programs.run("quelorn", [], pending)
        Run.__init__(self, output.decode("utf-8", "surrogateescape"))
        self._pending = None
        return getattr(self, name)

    def noise(self, freqs_hz: Sequence[float], values: Values = None) -> _noise.Noise:
        # The constants stay symbols in the numeric netlists' sources; an element's value
        # given needs the element's symbol.
        if any(name not in _noise.CONSTANTS for name in numbers_of(values)):
            return super().noise(freqs_hz, values)
        if self._numeric_run is None:
            self._numeric_run = analyze(self._numeric_netlists)
        return self._numeric_run.noise(freqs_hz, values)

    def __repr__(self):
        pending = self.__dict__.get("_pending")
        if pending is None:
            return super().__repr__()
        return "<quelorn run: %d netlists of quelorn-spice --noise, not yet through quelorn>" % \
            programs.netlists_in(pending)


Band = Union[str, Sequence[float], None]     # "1:1e7", (1, 1e7) or (1, 1e7, 20)


def _option_number(option, value, integer=False):
    if isinstance(value, bool) or not isinstance(value, (int, float)) or (integer and not isinstance(value, int)):
        raise QuelornError("%s takes %s, not %r" % (option, "a whole number" if integer else "a number", value),
                           "quelorn-large")
    return str(value) if integer else repr(float(value))


def _large_arguments(error, band, set, max_terms):
    """quelorn-large's command line: its --set values as floats, and the dominant-terms
    mode where error is given."""
    args = []
    given = numbers_of(set)
    if given:
        args += ["--set", ",".join("%s=%r" % item for item in given.items())]
    if error is not None:
        args += ["--error", _option_number("error", error)]
    if band is not None:
        if error is None:
            raise QuelornError("band is the band of error's dominant terms: give error too", "quelorn-large")
        if not isinstance(band, str):
            if len(band) not in (2, 3):
                raise QuelornError("band is (F1, F2) or (F1, F2, N) in Hz, or the text F1:F2[:N], not %r" % (band,),
                                   "quelorn-large")
            band = ":".join([_option_number("band", f) for f in band[:2]] +
                            [_option_number("band's points per decade", n, True) for n in band[2:]])
        args += ["--band", band]
    if max_terms is not None:
        args += ["--max-terms", _option_number("max_terms", max_terms, True)]
    return args


def _run_large(netlist, args):
    output = programs.run("quelorn-large", args, netlist)
    return Run(output.decode("utf-8", "surrogateescape"))


def analyze(text: Union[str, bytes], large: bool = False, error: Optional[float] = None, band: Band = None,
            set: Values = None, max_terms: Optional[int] = None) -> Run:
    """Runs quelorn on a netlist (str or bytes; several netlists allowed). With large, or
    with error, quelorn-large runs instead, which takes netlists past quelorn's limits: the
    elements with a value (a v statement, or set: numbers or SPICE texts) are numbers and the
    rest symbols; or, with error, every element stays a symbol, the values only rank the
    terms, and each function keeps the dominant terms within the relative error over band
    (F1, F2[, N points per decade] in Hz; quelorn-large's default band without it), at most
    max_terms of them; its Function.comment tells the error reached and the terms kept."""
    if not large and error is None:
        if set is not None or band is not None or max_terms is not None:
            raise QuelornError("set, band and max_terms are quelorn-large's: give large=True or error", "quelorn")
        output = programs.run("quelorn", [], _encode(text))
        return Run(output.decode("utf-8", "surrogateescape"))
    return _run_large(_encode(text), _large_arguments(error, band, set, max_terms))


def _spice_arguments(inp, out, functions, values, symbols, noise, timeout):
    args = ["--noise"] if noise else []
    if timeout is not None:
        if isinstance(timeout, bool) or not isinstance(timeout, (int, float)) or not 0 < timeout <= 604800:
            raise QuelornError("timeout takes a number of seconds above 0 and up to 604800, not " + repr(timeout),
                               "quelorn-spice")
        args += ["--timeout", repr(float(timeout))]
    if inp is not None:
        args += ["--in", inp if isinstance(inp, str) else ",".join(inp)]
    if out is not None:
        args += ["--out", out if isinstance(out, str) else ",".join(out)]
    if functions is not None:
        for name in ([functions] if isinstance(functions, str) else functions):
            args += ["-p", name]
    if values:
        args.append("--values")
    if symbols is not None:
        args += ["--symbols", symbols if isinstance(symbols, str) else ",".join(symbols)]
    return args


def _past_limits(message):
    """Whether quelorn-spice refused a deck as past what quelorn takes, which quelorn-large
    may take."""
    return "quelorn takes at most" in message or "(or give --force" in message


def from_spice(deck: Union[str, bytes, os.PathLike], inp: Nodes = None, out: Nodes = None,
               functions: Union[str, Sequence[str], None] = None, values: bool = False,
               symbols: Union[str, Sequence[str], None] = None, noise: bool = False,
               timeout: Optional[float] = None, large: Optional[bool] = None, error: Optional[float] = None,
               band: Band = None, max_terms: Optional[int] = None) -> Run:
    """Converts a SPICE deck with quelorn-spice and runs quelorn on the netlist. deck is a
    path (str without a line feed, or os.PathLike) or the deck's text (str or bytes). With
    noise, quelorn-spice --noise adds a netlist per noise source: see Run.noise. Without
    values, such a run converts the deck twice, also with --values, and runs quelorn on the
    symbolic netlists only when something symbolic is first asked for (a function, netlists,
    noise_sources, noise_formulas, noise at values for element symbols): run.noise(freqs) and
    its total and plot take the numeric netlists, as values=True would. timeout bounds each
    of ngspice's runs in seconds (quelorn-spice's default, 60, without it).

    With large=True, or with error, the deck is converted at any size (quelorn-spice
    --any-size) and quelorn-large runs on it, as analyze(..., large=True, error=error,
    band=band, max_terms=max_terms) does; without large (None), so is a deck whose symbols
    selection quelorn-spice refuses as past quelorn's limits. large=False never runs
    quelorn-large."""
    if large is False and (error is not None or band is not None or max_terms is not None):
        raise QuelornError("error, band and max_terms are quelorn-large's: not with large=False", "quelorn-spice")
    uselarge = bool(large) or error is not None
    if noise and uselarge:
        raise QuelornError("noise takes quelorn: not with large=True or error", "quelorn-spice")
    largeargs = _large_arguments(error, band, None, max_terms)
    args = _spice_arguments(inp, out, functions, values, symbols, noise, timeout)
    if isinstance(deck, os.PathLike) or (isinstance(deck, str) and "\n" not in deck):
        path = os.fspath(deck)
        if isinstance(path, str) and path.startswith("-"):
            path = os.path.join(".", path)  # never read as an option

        def convert(arguments):
            return programs.run("quelorn-spice", arguments + [path])
    else:
        data = _encode(deck)

        def convert(arguments):
            return programs.run("quelorn-spice", arguments, data)
    if uselarge:
        return _run_large(convert(args + ["--any-size"]), largeargs)
    try:
        netlist = convert(args)
    except QuelornError as refused:
        if large is None and symbols is not None and not noise and _past_limits(refused.message):
            return _run_large(convert(args + ["--any-size"]), largeargs)
        raise
    if largeargs:
        raise QuelornError("max_terms is quelorn-large's: give large=True or error", "quelorn-spice")
    if noise and not values:
        # Converted now, from the deck as it is now, and refused now as the symbolic one.
        numeric = convert(_spice_arguments(inp, out, functions, True, None, noise, timeout))
        return _SpiceNoiseRun(netlist, numeric)
    return analyze(netlist)
