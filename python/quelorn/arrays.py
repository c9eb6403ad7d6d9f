"""quelorn-export's output read into arrays: --format arrays, whose polynomials NumPy takes
as they stand (one numpy.frombuffer per array, no text per term), or its JSON, whose
polynomials are put into the same arrays. The layout is in quelorn-export(1)."""
from __future__ import annotations

import json

import numpy as np

from .programs import QuelornError

_MAGIC = b"quelorn-export arrays 1 "


class JsonNumber(str):
    """The text of a JSON number that is not an integer, kept so that it reads exactly."""


class Polynomial:
    """The terms of one polynomial: for each printed power of s (powers, ascending) the
    end of its terms (column_ends); for each term its coefficient (a double, and the
    text quelorn-export's JSON writes for it) and the end of its symbols (term_ends); for
    each symbol of every term its id in names and its exponent."""

    __slots__ = ("names", "powers", "column_ends", "coefficients", "term_ends", "ids", "exponents", "_blob",
                 "_texts")

    def __init__(self, names, powers, column_ends, coefficients, term_ends, ids, exponents, texts):
        self.names = names
        self.powers, self.column_ends = powers, column_ends
        self.coefficients, self.term_ends = coefficients, term_ends
        self.ids, self.exponents = ids, exponents
        # The texts stay bytes until asked for: a run read for its numbers never splits them.
        self._blob, self._texts = (texts, None) if isinstance(texts, (bytes, memoryview)) else (None, texts)

    @property
    def term_count(self) -> int:
        return int(self.coefficients.size)

    def texts(self) -> list[str]:
        if self._texts is None:
            texts = bytes(self._blob).decode("ascii").split("\n")
            if texts[-1] != "" or len(texts) != self.term_count + 1:
                raise QuelornError("quelorn-export's arrays: %d coefficient texts for %d terms"
                                   % (len(texts) - 1, self.term_count), "quelorn-export")
            self._texts = texts[:-1]
        return self._texts

    def symbol_names(self) -> set[str]:
        held = np.flatnonzero(np.bincount(self.ids, minlength=len(self.names)))
        return {self.names[i] for i in held.tolist()}

    def columns(self):
        """[(power, [(value, text, ((name, exponent), ...), False), ...]), ...]: the terms as
        the substitution and the SymPy expressions take them."""
        values, texts = self.coefficients.tolist(), self.texts()
        names = self.names
        factor_names = [names[i] for i in self.ids.tolist()]
        exponents = self.exponents.tolist()
        ends = self.term_ends.tolist()
        out, first, start = [], 0, 0
        for power, last in zip(self.powers.tolist(), self.column_ends.tolist()):
            terms = []
            for k in range(first, last):
                end = ends[k]
                terms.append((values[k], texts[k], tuple(zip(factor_names[start:end], exponents[start:end])), False))
                start = end
            out.append((power, terms))
            first = last
        return out

    def same_as(self, other: Polynomial) -> bool:
        """The same terms, coefficients (bit for bit, any NaN equal to another), texts,
        symbol names and exponents, in the same order."""
        def names_of(p):
            return [p.names[i] for i in p.ids.tolist()]
        a, b = self.coefficients, other.coefficients
        return (np.array_equal(self.powers, other.powers) and np.array_equal(self.column_ends, other.column_ends)
                and a.shape == b.shape and bool(np.all((a.view(np.int64) == b.view(np.int64))
                                                       | (np.isnan(a) & np.isnan(b))))
                and np.array_equal(self.term_ends, other.term_ends) and names_of(self) == names_of(other)
                and np.array_equal(self.exponents, other.exponents) and self.texts() == other.texts())

    @classmethod
    def from_json(cls, columns, table):
        """A polynomial of quelorn-export's JSON (a list of powers with their terms); table
        gives each name its id, the same for the whole document."""
        powers, column_ends, values, texts, term_ends, ids, exponents = [], [], [], [], [], [], []
        for column in columns:
            powers.append(column["power"])
            for term in column["terms"]:
                text = str(term["coefficient"])
                values.append(float(text))
                texts.append(text)
                for name, exponent in term["symbols"].items():
                    ids.append(table.setdefault(name, len(table)))
                    exponents.append(exponent)
                term_ends.append(len(ids))
            column_ends.append(len(values))
        return cls(None, np.array(powers, dtype=np.int64), np.array(column_ends, dtype=np.int64),
                   np.array(values, dtype=float), np.array(term_ends, dtype=np.int64),
                   np.array(ids, dtype=np.int64), np.array(exponents, dtype=np.int64), texts)


def _malformed(what):
    return QuelornError("quelorn-export's arrays are cut short or malformed: " + what, "quelorn-export")


def _polynomial(data, at, names):
    """The polynomial at offset at of data, and the offset past it."""
    def take(dtype, count):
        nonlocal at
        size = np.dtype(dtype).itemsize * count
        if count < 0 or at + size > len(data):
            raise _malformed("an array runs past the end")
        array = np.frombuffer(data, dtype=dtype, count=count, offset=at)
        at += size
        return array

    k, t, f, b = (int(x) for x in take("<u8", 4))
    if max(k, t, f, b) > len(data):
        raise _malformed("a count past the output's size")
    powers, column_ends = take("<i8", k), take("<i8", k)
    coefficients, term_ends = take("<f8", t), take("<i8", t)
    ids, exponents = take("<u2", f), take("<u2", f)
    if at + b > len(data):
        raise _malformed("the texts run past the end")
    texts = memoryview(data)[at:at + b]
    at += b
    at += -at % 8
    for ends, total in ((column_ends, t), (term_ends, f)):
        if ends.size and (ends[-1] != total or ends[0] < 0 or np.any(np.diff(ends) < 0)):
            raise _malformed("the ends of terms or powers do not count them")
        if not ends.size and total:
            raise _malformed("terms without a power")
    if powers.size and (powers[0] < 0 or np.any(np.diff(powers) <= 0)):
        raise _malformed("powers of s not ascending")
    if ids.size and int(ids.max()) >= len(names):
        raise _malformed("a symbol id past the table")
    return Polynomial(names, powers, column_ends, coefficients.astype(float), term_ends, ids, exponents, texts), at


def read(output: bytes) -> dict:
    """The document of quelorn-export's output, --format arrays or json: the JSON object
    with every function's numerator and denominator a Polynomial."""
    if not output.startswith(_MAGIC[:1]):
        try:
            data = json.loads(output.decode("utf-8"), parse_float=JsonNumber)
        except ValueError as error:
            raise QuelornError("quelorn-export's JSON is cut short or malformed (%s)" % error,
                               "quelorn-export") from None
        table = {}
        for net in data["netlists"]:
            for f in net["functions"]:
                if "missing" not in f:
                    for part in ("numerator", "denominator"):
                        f[part] = Polynomial.from_json(f[part], table)
        names = tuple(sorted(table, key=table.get))
        for net in data["netlists"]:
            for f in net["functions"]:
                for part in ("numerator", "denominator"):
                    if part in f:
                        f[part].names = names
        return data
    line_end = output.find(b"\n")
    length = output[len(_MAGIC):line_end]
    if not output.startswith(_MAGIC) or line_end < 0 or not length.isdigit():
        raise _malformed("no head")
    start = line_end + 1
    end = start + int(length)
    if end > len(output):
        raise _malformed("the head runs past the end")
    try:
        head = json.loads(output[start:end].decode("utf-8"), parse_float=JsonNumber)
    except ValueError as error:
        raise _malformed("the head is no JSON (%s)" % error) from None
    names = tuple(head["symbols"])
    at = end - end % 8 + 8
    for net in head["netlists"]:
        for f in net["functions"]:
            if "missing" not in f:
                for part in ("numerator", "denominator"):
                    f[part], at = _polynomial(output, at, names)
    if at != len(output):
        raise _malformed("%d bytes past the last polynomial" % (len(output) - at))
    return head
