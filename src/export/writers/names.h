// Names as quelorn prints them (almost any bytes) made safe for each output
// language: decoded text, quoted literals, identifiers that never merge.
#pragma once
#include <map>
#include <set>
#include <string>
#include <vector>

namespace qexport {

// The code points of a name read as UTF-8; a byte that is not part of a valid
// UTF-8 sequence becomes the lone surrogate U+DC00 + byte (U+DC80..U+DCFF).
std::u32string decodename(const std::string& raw);

// The decoded name as UTF-8, surrogates included (not valid UTF-8 then).
std::string utf8of(const std::u32string& text);

// The decoded name as a JSON string, quotes included, always valid JSON text:
// characters as nlohmann-json writes them (UTF-8 as it stands, quotes,
// backslashes and control characters escaped), each byte outside UTF-8 as the
// escape of its lone surrogate, \udcXX, which Python's surrogateescape reads
// back into the byte.
std::string jsonstring(const std::string& raw);

// A Python string literal of the decoded name, in single quotes, ASCII only.
std::string pythonliteral(const std::string& raw);

// The name for a comment line: printable ASCII as it stands, a backslash
// doubled, every other byte as \xHH.
std::string displayname(const std::string& raw);

// A name as LaTeX math: trailing digits as the subscript, TeX's special
// characters escaped, bytes outside printable ASCII as hex in angle brackets.
std::string latexname(const std::string& raw);

enum class language { text, sympy, octave };

// An identifier for every name, the name itself where the language can hold
// it; never a keyword of the language nor one of taken, never the same for
// two names.
std::map<std::string, std::string> identifiers(const std::set<std::string>& names, language lang,
                                               const std::set<std::string>& taken);

}  // namespace qexport
