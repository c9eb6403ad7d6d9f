// Names as quelorn prints them made safe for each output language.
#include "writers/names.h"

#include <cstdio>

namespace qexport {

namespace {

// The length of the valid UTF-8 sequence at pos (Python's strict rules: no
// overlong forms, no surrogates, nothing above U+10FFFF), 0 if there is none.
std::size_t sequence(const std::string& s, std::size_t pos, char32_t& cp) {
    const unsigned char b0 = static_cast<unsigned char>(s[pos]);
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    std::size_t n;
    char32_t lo;
    if (b0 >= 0xc2 && b0 <= 0xdf) n = 2, lo = 0x80, cp = b0 & 0x1f;
    else if (b0 >= 0xe0 && b0 <= 0xef) n = 3, lo = 0x800, cp = b0 & 0x0f;
    else if (b0 >= 0xf0 && b0 <= 0xf4) n = 4, lo = 0x10000, cp = b0 & 0x07;
    else return 0;
    if (pos + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        const unsigned char b = static_cast<unsigned char>(s[pos + k]);
        if ((b & 0xc0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3f);
    }
    if (cp < lo || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return 0;
    return n;
}

std::string hex2(unsigned char b) {
    char piece[8];
    std::snprintf(piece, sizeof piece, "%02x", b);
    return piece;
}

bool letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool digit(char c) { return c >= '0' && c <= '9'; }

const std::set<std::string>& reserved(language lang) {
    static const std::set<std::string> python = {
        "False", "None",  "True",   "and",      "as",    "assert", "async", "await",  "break",  "class",
        "continue", "def", "del",   "elif",     "else",  "except", "finally", "for",  "from",   "global",
        "if",    "import", "in",    "is",       "lambda", "nonlocal", "not", "or",    "pass",   "raise",
        "return", "try",  "while",  "with",     "yield", "match",  "case",  "type",   "sympy",  "s",
        "netlists"};
    static const std::set<std::string> octave = {
        "__FILE__", "__LINE__", "arguments", "break", "case", "catch", "classdef", "continue", "do", "else",
        "elseif", "end", "end_try_catch", "end_unwind_protect", "endarguments", "endclassdef",
        "endenumeration", "endevents", "endfor", "endfunction", "endif", "endmethods", "endparfor",
        "endproperties", "endspmd", "endswitch", "endwhile", "enumeration", "events", "for", "function",
        "global", "if", "methods", "otherwise", "parfor", "persistent", "properties", "return", "spmd",
        "switch", "try", "until", "unwind_protect", "unwind_protect_cleanup", "while"};
    // Text is read by Maxima and by SymPy's parser: neither's words may stand as a name.
    static const std::set<std::string> text = [] {
        std::set<std::string> words = python;
        for (const char* w : {"then", "unless", "step", "thru", "do"}) words.insert(w);
        words.erase("sympy");
        words.erase("netlists");
        return words;
    }();
    return lang == language::text ? text : lang == language::sympy ? python : octave;
}

bool identifier(const std::string& name) {
    if (name.empty() || !letter(name[0])) return false;
    for (char c : name)
        if (!letter(c) && !digit(c) && c != '_') return false;
    return true;
}

// Letters and digits kept, every other byte as _xHH.
std::string sanitized(const std::string& name) {
    std::string out = name.empty() || !letter(name[0]) ? "n_" : "";
    for (char c : name) out += letter(c) || digit(c) ? std::string(1, c) : "_x" + hex2(static_cast<unsigned char>(c));
    return out;
}

std::string latexcharacter(char c) {
    switch (c) {
    case '_': case '#': case '$': case '%': case '&': case '{': case '}':
        return std::string("\\") + c;
    case '\\':
        return "\\backslash{}";
    case '^':
        return "\\hat{}";
    case '~':
        return "\\sim{}";
    default:
        break;
    }
    const unsigned char b = static_cast<unsigned char>(c);
    if (b < 0x20 || b >= 0x7f) return "\\langle\\mathrm{" + hex2(b) + "}\\rangle{}";
    return std::string(1, c);
}

}  // namespace

std::u32string decodename(const std::string& raw) {
    std::u32string out;
    for (std::size_t pos = 0; pos < raw.size();) {
        char32_t cp = 0;
        const std::size_t n = sequence(raw, pos, cp);
        if (n == 0) {
            out += char32_t(0xdc00 + static_cast<unsigned char>(raw[pos]));
            ++pos;
        } else {
            out += cp;
            pos += n;
        }
    }
    return out;
}

std::string utf8of(const std::u32string& text) {
    std::string out;
    for (char32_t cp : text) {
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            out += char(0xc0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3f));
        } else if (cp < 0x10000) {
            out += char(0xe0 | (cp >> 12));
            out += char(0x80 | ((cp >> 6) & 0x3f));
            out += char(0x80 | (cp & 0x3f));
        } else {
            out += char(0xf0 | (cp >> 18));
            out += char(0x80 | ((cp >> 12) & 0x3f));
            out += char(0x80 | ((cp >> 6) & 0x3f));
            out += char(0x80 | (cp & 0x3f));
        }
    }
    return out;
}

std::string pythonliteral(const std::string& raw) {
    std::string out = "'";
    char piece[16];
    for (char32_t cp : decodename(raw)) {
        if (cp == '\'' || cp == '\\') {
            out += '\\';
            out += char(cp);
        } else if (cp >= 0x20 && cp < 0x7f) {
            out += char(cp);
        } else {
            if (cp < 0x100) std::snprintf(piece, sizeof piece, "\\x%02x", unsigned(cp));
            else if (cp < 0x10000) std::snprintf(piece, sizeof piece, "\\u%04x", unsigned(cp));
            else std::snprintf(piece, sizeof piece, "\\U%08x", unsigned(cp));
            out += piece;
        }
    }
    return out + "'";
}

std::string displayname(const std::string& raw) {
    std::string out;
    for (char c : raw) {
        const unsigned char b = static_cast<unsigned char>(c);
        if (c == '\\') out += "\\\\";
        else if (b >= 0x20 && b < 0x7f) out += c;
        else out += "\\x" + hex2(b);
    }
    return out;
}

std::string latexname(const std::string& raw) {
    std::size_t cut = raw.size();
    while (cut > 1 && digit(raw[cut - 1])) --cut;
    std::string base;
    for (std::size_t k = 0; k < cut; ++k) base += latexcharacter(raw[k]);
    std::string out = cut == 1 && letter(raw[0]) ? base : "\\mathit{" + base + "}";
    if (cut < raw.size()) out += "_{" + raw.substr(cut) + "}";
    return out;
}

std::map<std::string, std::string> identifiers(const std::set<std::string>& names, language lang,
                                               const std::set<std::string>& taken) {
    const std::set<std::string>& words = reserved(lang);
    std::map<std::string, std::string> out;
    std::set<std::string> used = taken;
    for (const std::string& name : names)
        if (identifier(name) && !words.count(name) && !taken.count(name)) {
            out[name] = name;
            used.insert(name);
        }
    for (const std::string& name : names) {
        if (out.count(name)) continue;
        const std::string base = sanitized(name);
        std::string candidate = base;
        for (int k = 1; words.count(candidate) || used.count(candidate); ++k)
            candidate = base + "_" + std::to_string(k);
        out[name] = candidate;
        used.insert(candidate);
    }
    return out;
}

}  // namespace qexport
