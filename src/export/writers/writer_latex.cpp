// Formulas as LaTeX equations, the terms of each power of s gathered.
#include "writers/names.h"
#include "writers/numberformat.h"
#include "writers/writers.h"

namespace qexport {

namespace {

// "2.5e-07" as 2.5 \cdot 10^{-7}; inf and nan as symbols.
std::string latexnumber(const std::string& text) {
    if (text == "inf") return "\\infty";
    if (text == "-inf") return "-\\infty";
    if (text.find("nan") != std::string::npos) return "\\mathrm{NaN}";
    const std::size_t e = text.find_first_of("eE");
    if (e == std::string::npos) return text;
    std::string exponent = text.substr(e + 1);
    bool negative = !exponent.empty() && exponent[0] == '-';
    if (!exponent.empty() && (exponent[0] == '-' || exponent[0] == '+')) exponent.erase(0, 1);
    while (exponent.size() > 1 && exponent[0] == '0') exponent.erase(0, 1);
    const std::string mantissa = text.substr(0, e);
    const std::string power = "10^{" + std::string(negative ? "-" : "") + exponent + "}";
    if (mantissa == "1") return power;
    if (mantissa == "-1") return "-" + power;
    return mantissa + " \\cdot " + power;
}

std::string latexterm(const term& t) {
    std::string factors;
    for (const auto& [name, exponent] : t.symbols)
        factors += " " + latexname(symbolname(name)) + (exponent > 1 ? "^{" + std::to_string(exponent) + "}" : "");
    const std::string number = latexnumber(t.text);
    if (factors.empty()) return number;
    if (number == "1") return factors.substr(1);
    if (number == "-1") return "-" + factors.substr(1);
    return number + factors;
}

std::string spower(int power) {
    return power == 0 ? "" : power == 1 ? " s" : " s^{" + std::to_string(power) + "}";
}

std::string latexpolynomial(const polynomial& p) {
    std::vector<std::string> pieces;
    for (const column& c : p.columns) {
        std::vector<std::string> terms;
        for (const term& t : c.terms) terms.push_back(latexterm(t));
        if (c.power == 0 || terms.size() == 1)
            for (const std::string& t : terms) pieces.push_back(t + spower(c.power));
        else
            pieces.push_back("\\left( " + infixjoin(terms) + " \\right)" + spower(c.power));
    }
    return infixjoin(pieces);
}

// g21 as g_{21}, A as A.
std::string latexfunction(const std::string& name) {
    return name.size() == 1 ? name : name.substr(0, 1) + "_{" + name.substr(1) + "}";
}

// Source lines of a long equation end at a sum's sign once they pass this
// length: TeX reads a line into a buffer of 200000 characters.
constexpr std::size_t longline = 4000;

// The equation with a line end in place of the blank before " + " or " - "
// wherever its line has passed longline (names hold no blanks, so these
// are the signs of the sums).
std::string brokenlines(const std::string& text) {
    if (text.size() <= longline) return text;
    std::string out;
    out.reserve(text.size() + text.size() / longline + 1);
    std::size_t linestart = 0;
    for (std::size_t k = 0; k < text.size(); ++k) {
        if (text[k] == ' ' && k + 2 < text.size() && (text[k + 1] == '+' || text[k + 1] == '-') && text[k + 2] == ' ' &&
            out.size() - linestart >= longline) {
            out += '\n';
            linestart = out.size();
            continue;
        }
        out += text[k];
    }
    return out;
}

// A long function in a whole document: N and D named in the equation, then
// each written term by term, a few terms a line, in displays of a bounded
// number of lines, so that TeX breaks them and never holds the whole sum.
constexpr std::size_t termsperline = 4, linesperdisplay = 25;

void longpolynomial(const std::string& name, const polynomial& p, std::ostream& out) {
    std::vector<std::string> terms;
    for (const column& c : p.columns)
        for (const term& t : c.terms) terms.push_back(latexterm(t) + spower(c.power));
    if (terms.empty()) terms.push_back("0");
    for (std::size_t k = 0; k < terms.size(); ++k) {
        const std::size_t line = k / termsperline;
        if (k % termsperline == 0) {
            if (line % linesperdisplay == 0) out << (k > 0 ? "\n\\end{multline*}\n" : "") << "\\begin{multline*}\n";
            else out << " \\\\\n";
        }
        const std::string& t = terms[k];
        if (k == 0) out << name << " = " << t;
        else out << (k % termsperline == 0 ? "" : " ") << (t[0] == '-' ? "- " + t.substr(1) : "+ " + t);
    }
    out << "\n\\end{multline*}\n";
}

}  // namespace

void writelatex(const run& r, const formatoptions& o, std::ostream& out) {
    if (o.standalone)
        out << "\\documentclass{article}\n\\usepackage{amsmath}\n\\begin{document}\n";
    out << "% quelorn-export: the functions of a quelorn run\n";
    writeheadcomments(o, "%", out);
    writefunctions(r, o, "%", out, [&](const netlist&, const function& f) {
        const std::string name = latexfunction(f.name);
        const std::string equation =
            name + " = \\frac{" + latexpolynomial(f.numerator) + "}{" + latexpolynomial(f.denominator) + "}";
        if (!o.standalone || equation.size() <= longline) {
            out << "\\begin{equation}\n" << brokenlines(equation) << "\n\\end{equation}\n";
            return;
        }
        const std::string n = "\\mathcal{N}_{" + name + "}", d = "\\mathcal{D}_{" + name + "}";
        out << "\\begin{equation}\n" << name << " = \\frac{" << n << "}{" << d << "}\n\\end{equation}\n";
        longpolynomial(n, f.numerator, out);
        longpolynomial(d, f.denominator, out);
    });
    if (o.standalone) out << "\\end{document}\n";
}

}  // namespace qexport
