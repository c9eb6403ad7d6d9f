// The noise of a run as formulas: onoise2 = sum of S_k |z_k(j 2 pi f)|^2 and
// inoise2 = onoise2 / |H(j 2 pi f)|^2, after the run's functions in each format.
#include "writers/writer_noise.h"

#include <cmath>
#include <cstdlib>
#include <sstream>

#include <nlohmann/json.hpp>

#include "writers/jsontext.h"
#include "writers/names.h"
#include "writers/numberformat.h"
#include "writers/writers.h"

namespace qexport {

namespace {

using json = nlohmann::ordered_json;

// How one language writes a density.
struct syntax {
    // Text and Octave share densitytext and differ only in these: Octave passes the elementwise
    // ".*", "./" and ".^", because f is a vector there.
    std::string times, divide, power;  // "*", "/", "^"
};

// An identifier from an element name and its kind: S_r1_thermal, S_x1_r2_thermal.
std::string sourcename(const noisesource& s) {
    std::string name = "S_";
    // Letters are lowered and any other byte outside a-z and 0-9 becomes an underscore, so
    // different elements can end up with one name: R1 and r1 both give S_r1_thermal. sourcenames
    // sorts that out.
    for (char c : s.element + "_" + s.kind) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        name += keep ? static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c) : '_';
    }
    return name;
}

// Returns one unique name per source in the order of a.sources, so callers index both with the
// same k. A name already taken gets the first free suffix: three sources that spell S_r1_thermal
// become S_r1_thermal, S_r1_thermal_2 and S_r1_thermal_3.
std::vector<std::string> sourcenames(const noiseanalysis& a) {
    std::vector<std::string> names;
    for (const noisesource& s : a.sources) {
        std::string name = sourcename(s);
        for (int k = 2; std::find(names.begin(), names.end(), name) != names.end(); ++k)
            name = sourcename(s) + "_" + std::to_string(k);
        names.push_back(name);
    }
    return names;
}

// A factor of a density: T as (T+shift), a symbol by its identifier.
std::string factortext(const noisesource& s, const std::string& name, const std::map<std::string, std::string>& ids) {
    // The sign is written separately from the absolute value, so a shift of -50 gives (T-50) and
    // not (T+-50). The parentheses keep the sum whole when the caller multiplies it or raises it
    // to a power.
    if (name == "T" && s.tshift != 0.0)
        return "(T" + std::string(s.tshift < 0 ? "-" : "+") + shortest(std::fabs(s.tshift)) + ")";
    auto it = ids.find(name);
    // k_B, q and an unshifted T are left out of the identifiers by extrasymbols, so they normally
    // get here without an entry and keep their own names.
    return it == ids.end() ? name : it->second;
}

// coefficient * symbols / symbols * f^e.
std::string densitytext(const noisesource& s, const std::map<std::string, std::string>& ids, const syntax& x) {
    std::string text = shortest(s.coefficient);
    for (const auto& [name, exponent] : s.symbols) {
        // The sign of the exponent picks the operator and only its absolute value is written.
        // Coefficient 4 with k_B^1, T^1 and r1^-1 gives 4*k_B*T/r1; an r1^-2 gives /r1^2, which
        // divides by the whole square since the power binds tighter.
        text += (exponent > 0 ? x.times : x.divide) + factortext(s, name, ids);
        if (std::abs(exponent) != 1) text += x.power + std::to_string(std::abs(exponent));
    }
    // The exponent of f need not be an integer and keeps its sign, so it stands in parentheses: -1
    // gives *f^(-1).
    if (s.fexponent != 0.0) text += x.times + "f" + x.power + "(" + shortest(s.fexponent) + ")";
    return text;
}

// 1.2e-20 as 1.2 \cdot 10^{-20}.
std::string latexnumber(double value) {
    const std::string text = shortest(value);
    const std::size_t e = text.find('e');
    if (e == std::string::npos) return text;
    // atoi reads the sign and drops leading zeros, so "1e-07" ends in 10^{-7} and "1e+20" in
    // 10^{20}.
    const int exponent = std::atoi(text.c_str() + e + 1);
    return text.substr(0, e) + " \\cdot 10^{" + std::to_string(exponent) + "}";
}

// Builds the density as a fraction: positive exponents go to upper, which starts with the
// coefficient and so is never empty, negative ones to lower. Coefficient 4 with k_B^1, T^1 and
// r1^-1 gives 4 k_B T over r1. Without anything in lower the result is the plain product, with no
// \frac.
std::string latexdensity(const noisesource& s) {
    std::string upper = latexnumber(s.coefficient), lower;
    for (const auto& [name, exponent] : s.symbols) {
        std::string base = name == "k_B" ? "k_B" : name == "T" || name == "q" ? name : latexname(name);
        if (name == "T" && s.tshift != 0.0)
            base = "(T" + std::string(s.tshift < 0 ? " - " : " + ") + latexnumber(std::fabs(s.tshift)) + ")";
        const int e = std::abs(exponent);
        // A reference, so the append below changes upper or lower itself; the space is left out
        // only before the first factor of lower.
        std::string& side = exponent > 0 ? upper : lower;
        side += (side.empty() ? "" : " ") + base + (e != 1 ? "^{" + std::to_string(e) + "}" : "");
    }
    // f goes above or below the bar by the sign of its exponent, so just the absolute value is
    // written, and an exponent of 1 or -1 is left out.
    const std::string power = std::fabs(s.fexponent) == 1.0 ? "" : "^{" + shortest(std::fabs(s.fexponent)) + "}";
    if (s.fexponent > 0.0) upper += " f" + power;
    if (s.fexponent < 0.0) lower += (lower.empty() ? "f" : " f") + power;
    if (lower.empty()) return upper;
    return "\\frac{" + upper + "}{" + lower + "}";
}

// Makes an element name or kind fit for \mathrm: characters special to LaTeX get a backslash,
// while control characters, non-ASCII bytes, backslash, ^ and ~ are dropped. So r_1 becomes r\_1,
// and two names that differ only in dropped characters look alike in the equations.
std::string latexelement(const std::string& element) {
    std::string out;
    for (char c : element) {
        if (c == '_' || c == '%' || c == '&' || c == '#' || c == '$' || c == '{' || c == '}') out += '\\';
        if (static_cast<unsigned char>(c) >= 32 && static_cast<unsigned char>(c) < 127 && c != '\\' && c != '^' &&
            c != '~')
            out += c;
    }
    return out;
}

// Identifiers for the symbols of the densities that no function holds.
std::map<std::string, std::string> extrasymbols(const noiseanalysis& a, const std::map<std::string, std::string>& ids,
                                                language lang) {
    // taken holds the names the noise code writes itself, such as f, s and onoise2, and the
    // identifiers already given to the run's symbols. The new identifiers are chosen around them,
    // so callers can merge the result into ids without two symbols sharing a spelling.
    std::set<std::string> names, taken{"f", "k_B", "q", "T", "s", "onoise2", "inoise2", "contributions", "constants"};
    for (const auto& [name, id] : ids) taken.insert(id);
    for (const noisesource& s : a.sources)
        for (const auto& p : s.symbols)
            if (!ids.count(p.first) && p.first != "k_B" && p.first != "q" && p.first != "T") names.insert(p.first);
    return identifiers(names, lang, taken);
}

// The caller passes its format's comment sign. All three constants must be in the map, since at()
// throws on an absent key.
void constantcomments(const noiseanalysis& a, const char* comment, std::ostream& out) {
    out << comment << " noise: current densities in A^2/Hz, f in Hz, s = j*2*pi*f; k_B = "
        << shortest(a.constants.at("k_B")) << " J/K, q = " << shortest(a.constants.at("q"))
        << " C, T = " << shortest(a.constants.at("T")) << " K\n";
}

// The unit of inoise2 only, as it is referred to the input; onoise2 is in V^2/Hz whichever input
// drives the circuit.
const char* inputunit(const noiseanalysis& a) { return a.currentinput ? "A^2/Hz" : "V^2/Hz"; }

// The run's functions come first because the sums refer to them by functionlabel. Each density is
// then defined under its source name, and onoise2 adds density times squared magnitude of the
// transfer function. A source's transfer must hold at least one function, as its first is taken.
void writetextnoise(const run& r, const noiseanalysis& a, const formatoptions& o, std::ostream& out) {
    writetext(r, o, out);
    auto ids = identifiers(symbolnames(r), language::text, {});
    const std::map<std::string, std::string> extra = extrasymbols(a, ids, language::text);
    // insert keeps entries that exist, so a symbol of the run never changes its identifier here.
    ids.insert(extra.begin(), extra.end());
    const std::vector<std::string> names = sourcenames(a);
    constantcomments(a, "#", out);
    std::string sum;
    for (std::size_t k = 0; k < a.sources.size(); ++k) {
        const noisesource& s = a.sources[k];
        out << names[k] << " = " << densitytext(s, ids, {"*", "/", "^"}) << "  # " << displayname(s.element)
            << " " << s.kind << "\n";
        sum += (k ? " + " : "") + names[k] + "*|" + functionlabel(r, *s.transfer, s.transfer->functions.front()) +
               "(j*2*pi*f)|^2";
    }
    out << "onoise2 = " << sum << "  # V^2/Hz\n";
    out << "inoise2 = onoise2/|" << functionlabel(r, *a.signal, *a.gain) << "(j*2*pi*f)|^2  # " << inputunit(a)
        << "\n";
}

void writelatexnoise(const run& r, const noiseanalysis& a, const formatoptions& o, std::ostream& out) {
    formatoptions inner = o;
    // The document's frame is written here instead of by writelatex, so that the noise equations
    // come before \end{document}.
    inner.standalone = false;
    if (o.standalone) out << "\\documentclass{article}\n\\usepackage{amsmath}\n\\begin{document}\n";
    writelatex(r, inner, out);
    constantcomments(a, "%", out);
    out << "\\begin{equation}\nH(s) = " << latexratio(a.gain->numerator, a.gain->denominator) << "\n\\end{equation}\n";
    std::string sum;
    for (std::size_t k = 0; k < a.sources.size(); ++k) {
        const noisesource& s = a.sources[k];
        const function& z = s.transfer->functions.front();
        // The same tag names Z, S and the term of the sum, which is how a reader matches a density
        // with its transfer function.
        const std::string tag = latexelement(s.element) + "," + latexelement(s.kind);
        out << "\\begin{equation}\nZ_{\\mathrm{" << tag << "}}(s) = " << latexratio(z.numerator, z.denominator)
            << "\n\\end{equation}\n";
        out << "\\begin{equation}\nS_{\\mathrm{" << tag << "}} = " << latexdensity(s) << "\n\\end{equation}\n";
        sum += std::string(k ? " + " : "") + "S_{\\mathrm{" + tag + "}} \\left| Z_{\\mathrm{" + tag +
               "}}(j 2 \\pi f) \\right|^2";
    }
    out << "\\begin{equation}\n\\overline{v_{\\mathrm{onoise}}^2} = " << sum << "\n\\end{equation}\n";
    out << "\\begin{equation}\n\\overline{" << (a.currentinput ? "i" : "v")
        << "_{\\mathrm{inoise}}^2} = \\frac{\\overline{v_{\\mathrm{onoise}}^2}}{\\left| H(j 2 \\pi f) \\right|^2}\n"
           "\\end{equation}\n";
    if (o.standalone) out << "\\end{document}\n";
}

// Appends Python that computes with the objects writesympy has defined: it uses its s and its
// netlists list, so that output must come first. Unlike the other formats it collects the parts by
// element in a dictionary and sums the dictionary for onoise2.
void writesympynoise(const run& r, const noiseanalysis& a, const formatoptions& o, std::ostream& out) {
    writesympy(r, o, out);
    auto ids = identifiers(symbolnames(r), language::sympy, {});
    const std::map<std::string, std::string> extra = extrasymbols(a, ids, language::sympy);
    // A netlist's place in the generated list is its pointer's distance from the start of
    // r.netlists. The analysis must therefore point into this very run; pointers into a copy would
    // give a meaningless index.
    auto index = [&](const netlist* n) { return std::to_string(n - r.netlists.data()); };
    out << "\n# The noise: onoise2 (V^2/Hz) and inoise2 (" << inputunit(a)
        << ") in f (Hz); contributions maps each\n# element to its part of onoise2, constants holds k_B, q and T.\n";
    out << "f = sympy.Symbol('f', positive=True)\n"
           "k_B, q, T = sympy.symbols('k_B q T', positive=True)\n";
    out << "constants = {k_B: sympy.Float('" << shortest(a.constants.at("k_B")) << "'), q: sympy.Float('"
        << shortest(a.constants.at("q")) << "'), T: sympy.Float('" << shortest(a.constants.at("T")) << "')}\n";
    // Only the extra symbols are declared here; they are merged into ids afterwards, when the
    // densities need both kinds.
    for (const auto& [name, id] : extra) out << id << " = sympy.Symbol(" << pythonliteral(name) << ")\n";
    ids.insert(extra.begin(), extra.end());
    // Evaluates a transfer function on the imaginary axis by replacing s with 2 pi j f.
    out << "def _at_f(h):\n    return h.subs(s, 2 * sympy.pi * sympy.I * f)\n";
    out << "contributions = {}\n";
    for (const noisesource& s : a.sources) {
        const std::string key = pythonliteral(ngspicename(s.element));
        // get(key, 0) lets several sources of one element add up: a thermal and a flicker source
        // of r1 end in a single entry instead of the second replacing the first.
        out << "contributions[" << key << "] = contributions.get(" << key << ", 0) + sympy.Float('"
            << shortest(s.coefficient) << "')";
        // The signed exponent is written as it is, since Python accepts r1**-1; no division is
        // needed as in densitytext.
        for (const auto& [name, exponent] : s.symbols) out << " * " << factortext(s, name, ids) << "**" << exponent;
        if (s.fexponent != 0.0) out << " * f**sympy.Float('" << shortest(s.fexponent) << "')";
        // The transfer function is looked up by the fixed key z21, while the text, LaTeX and
        // Octave writers take the netlist's first function. The formats agree only as long as that
        // first function is z21.
        out << " * sympy.Abs(_at_f(netlists[" << index(s.transfer) << "]['z21']))**2  # " << displayname(s.element)
            << " " << s.kind << "\n";
    }
    out << "onoise2 = sympy.Add(*contributions.values())\n";
    out << "inoise2 = onoise2 / sympy.Abs(_at_f(netlists[" << index(a.signal) << "]['" << a.gain->name
        << "']))**2\n";
}

// Reserves the same _num and _den names as writeoctave and asks for identifiers with the same
// arguments, so a symbol is spelled here just as in the vectors already written. Changing that set
// in one place only could make the densities use variables the rest of the script doesn't have.
void writeoctavenoise(const run& r, const noiseanalysis& a, const formatoptions& o, std::ostream& out) {
    writeoctave(r, o, out);
    std::set<std::string> variables;
    for (const netlist& n : r.netlists)
        for (const function& f : n.functions) {
            variables.insert(functionlabel(r, n, f) + "_num");
            variables.insert(functionlabel(r, n, f) + "_den");
        }
    auto ids = identifiers(symbolnames(r), language::octave, variables);
    const std::map<std::string, std::string> extra = extrasymbols(a, ids, language::octave);
    ids.insert(extra.begin(), extra.end());
    const std::vector<std::string> names = sourcenames(a);
    constantcomments(a, "%", out);
    if (!extra.empty()) {
        // writeoctave lists only the symbols of the functions, so a value found only in a density
        // would otherwise go unmentioned and the script would stop at an undefined variable.
        out << "% assign too the values that only the densities hold:";
        for (const auto& [name, id] : extra) out << " " << id;
        out << "\n";
    }
    out << "% assign f (Hz, a vector) first; onoise2 in V^2/Hz, inoise2 in " << inputunit(a) << "\n";
    // Unlike f and the element values, the constants are assigned by the script itself, ahead of
    // the densities that use them.
    out << "k_B = " << shortest(a.constants.at("k_B")) << "; q = " << shortest(a.constants.at("q"))
        << "; T = " << shortest(a.constants.at("T")) << ";\n";
    std::string sum;
    for (std::size_t k = 0; k < a.sources.size(); ++k) {
        const noisesource& s = a.sources[k];
        const std::string label = functionlabel(r, *s.transfer, s.transfer->functions.front());
        out << names[k] << " = " << densitytext(s, ids, {".*", "./", ".^"}) << ";  % "
            << displayname(s.element) << " " << s.kind << "\n";
        // polyval takes the row vectors in descending powers of s and returns one value per entry
        // of f, so the division, the square and the product must be elementwise. This also turns a
        // density that doesn't depend on f, a scalar, into a vector over the sweep.
        sum += std::string(k ? " + " : "") + names[k] + ".*abs(polyval(" + label + "_num, 2i*pi*f)./polyval(" +
               label + "_den, 2i*pi*f)).^2";
    }
    const std::string h = functionlabel(r, *a.signal, *a.gain);
    out << "onoise2 = " << sum << ";\n";
    out << "inoise2 = onoise2./abs(polyval(" << h << "_num, 2i*pi*f)./polyval(" << h << "_den, 2i*pi*f)).^2;\n";
}

void writejsonnoise(const run& r, const noiseanalysis& a, const formatoptions& o, std::ostream& out) {
    json noise;
    noise["constants"] = {{"k_B", a.constants.at("k_B")}, {"q", a.constants.at("q")}, {"T", a.constants.at("T")}};
    noise["input"] = a.currentinput ? "current" : "voltage";
    noise["signal"] = {{"netlist", a.signal->number}, {"function", a.gain->name}};
    // Set to an array explicitly, as an untouched json value would be written as null when there
    // are no sources. symbols below is made an object for the same reason.
    noise["sources"] = json::array();
    for (const noisesource& s : a.sources) {
        json symbols = json::object();
        for (const auto& [name, exponent] : s.symbols) symbols[name] = exponent;
        // Holds the density in parts, so a reader can evaluate it without parsing the formula:
        // coefficient, times each symbol to its signed exponent, times f to f_exponent, with
        // T_shift added to T.
        noise["sources"].push_back({{"element", s.element},
                                    {"kind", s.kind},
                                    {"netlist", s.transfer->number},
                                    {"function", "z21"},
                                    {"formula", s.formula},
                                    {"coefficient", s.coefficient},
                                    {"symbols", symbols},
                                    {"T_shift", s.tshift},
                                    {"f_exponent", s.fexponent},
                                    {"value", s.stated}});
    }
    // The run's object (never empty: it holds its netlists) as its writer gives
    // it, escapes and all, with the noise object added as its last member.
    std::ostringstream text;
    writejson(r, o, text);
    std::string run = text.str();
    // The last closing brace is the one of the outer object. Everything before it is kept, and the
    // comma, the noise member and a new brace take its place.
    const std::size_t close = run.rfind('}');
    out << run.substr(0, close) << ","
        << "\n  \"noise\": " << jsontext(noise, 1) << "\n}\n";
}

}  // namespace

// Any format other than the four tested here falls through to text without an error, so a
// misspelled name has to be caught by the caller.
void writenoiseformulas(const run& r, const noiseanalysis& a, const formatoptions& o, const std::string& format,
                        std::ostream& out) {
    if (format == "latex") writelatexnoise(r, a, o, out);
    else if (format == "sympy") writesympynoise(r, a, o, out);
    else if (format == "octave") writeoctavenoise(r, a, o, out);
    else if (format == "json") writejsonnoise(r, a, o, out);
    else writetextnoise(r, a, o, out);
}

}  // namespace qexport
