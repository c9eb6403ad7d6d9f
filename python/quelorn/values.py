"""Values of symbols: numbers or SPICE texts, read by the rules of quelorn-export's --set
(the same suffixes, the same refusals)."""
import math
import numbers
from collections.abc import Mapping as _Mapping
from typing import Mapping, Optional, Union

from .programs import QuelornError

Value = Union[float, int, str]                 # 1e3, 1000, "1k"
Values = Optional[Mapping[str, Value]]

_SUFFIXES = [(b"meg", 6, 1.0), (b"mil", 0, 25.4e-6), (b"\xc2\xb5", -6, 1.0), (b"\xb5", -6, 1.0),
             (b"a", -18, 1.0), (b"f", -15, 1.0), (b"p", -12, 1.0), (b"n", -9, 1.0), (b"u", -6, 1.0),
             (b"m", -3, 1.0), (b"k", 3, 1.0), (b"g", 9, 1.0), (b"t", 12, 1.0)]


def _numberlength(text):
    """The length of the plain decimal number at the start of text (bytes)."""
    k = 1 if text[:1] in (b"+", b"-") else 0
    digits = 0
    while text[k:k + 1].isdigit():
        k, digits = k + 1, digits + 1
    if text[k:k + 1] == b".":
        k += 1
        while text[k:k + 1].isdigit():
            k, digits = k + 1, digits + 1
    if digits == 0:
        return 0
    if text[k:k + 1] in (b"e", b"E"):
        e = k + 1
        if text[e:e + 1] in (b"+", b"-"):
            e += 1
        if text[e:e + 1].isdigit():
            while text[e:e + 1].isdigit():
                e += 1
            k = e
    return k


def _suffix(text, at):
    for word, exponent, factor in _SUFFIXES:
        if text[at:at + len(word)].lower() == word:
            return exponent, factor, len(word)
    return 0, 1.0, 0


def _problem(text, raw, n, used):
    end = n + used
    if n == 0:
        return "'" + text + "' is not a number"
    if used and raw[end:end + 1].isdigit():
        word, number = raw[n:end].decode("latin-1"), raw[:n].decode()
        rest = raw[end:].decode("utf-8", "replace")
        return ("'" + text + "' is not a number: a digit follows its scale suffix " + word +
                " (write " + number + "." + rest + word + ")")
    for k in range(end, len(raw)):
        if not raw[k:k + 1].isalpha():
            return "'" + text + "' is not a number: '" + raw[k:].decode("utf-8", "replace")[0] + "' after it"
    return "'" + text + "' is out of range"


def spicevalue(text: str) -> float:
    """The number a SPICE text stands for (10n, 1meg, 4k7F is refused, M is milli)."""
    raw = text.encode("utf-8", "surrogateescape")
    n = _numberlength(raw)
    exponent, factor, used = _suffix(raw, n) if n else (0, 1.0, 0)
    tail = raw[n + used:]
    if n == 0 or not all(chr(c).isascii() and chr(c).isalpha() for c in tail):
        raise QuelornError(_problem(text, raw, n, used))
    number = raw[:n].decode()
    # One decimal number where it can be, so that 10n is the double nearest 1e-8.
    if "e" in number.lower():
        value = float(number) * math.pow(10.0, exponent)
    else:
        value = float(number + "e" + str(exponent))
    value *= factor
    if not math.isfinite(value):
        raise QuelornError(_problem(text, raw, n, used))
    return value


def number(name: str, value: Value) -> float:
    """A value given for name as a float: a real number or a SPICE text; anything else
    (None, a complex number, True) is a QuelornError, as a refusal of the export's is."""
    if not isinstance(name, str):
        raise QuelornError("a symbol's name is a str, not %s (%r)" % (type(name).__name__, name))
    if isinstance(value, str):
        try:
            return spicevalue(value)
        except QuelornError as error:
            raise QuelornError(name + ": " + error.message) from None
    if isinstance(value, numbers.Real) and not isinstance(value, bool):
        try:
            x = float(value)
        except OverflowError:  # an int or a Fraction past the doubles
            x = math.inf
        if not math.isfinite(x):
            raise QuelornError(name + ": " + repr(x) + " is not a finite number")
        return x
    raise QuelornError(name + ": a value is a real number or a SPICE text, not " + type(value).__name__)


def numbers_of(values: Values) -> dict:
    """A dictionary of values (numbers or SPICE texts) as floats by name."""
    if values is None:
        return {}
    if not isinstance(values, _Mapping):
        raise QuelornError("values are a mapping of symbol names to numbers or SPICE texts ({'r1': '1k'}), not "
                           + type(values).__name__)
    return {name: number(name, value) for name, value in values.items()}
