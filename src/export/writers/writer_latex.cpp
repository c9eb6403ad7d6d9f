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
        factors += " " + latexname(name) + (exponent > 1 ? "^{" + std::to_string(exponent) + "}" : "");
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

}  // namespace

std::string latexratio(const polynomial& numerator, const polynomial& denominator) {
    return "\\frac{" + latexpolynomial(numerator) + "}{" + latexpolynomial(denominator) + "}";
}

void writelatex(const run& r, const formatoptions& o, std::ostream& out) {
    if (o.standalone)
        out << "\\documentclass{article}\n\\usepackage{amsmath}\n\\begin{document}\n";
    out << "% quelorn-export: the functions of a quelorn run\n";
    writeheadcomments(o, "%", out);
    writefunctions(r, o, "%", out, [&out](const netlist&, const function& f) {
        out << "\\begin{equation}\n" << latexfunction(f.name) << " = \\frac{" << latexpolynomial(f.numerator) << "}{"
            << latexpolynomial(f.denominator) << "}\n\\end{equation}\n";
    });
    if (o.standalone) out << "\\end{document}\n";
}

}  // namespace qexport
