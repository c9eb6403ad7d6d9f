// Formulas as LaTeX equations, the terms of each power of s gathered.
#include <sstream>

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

// The latexname of a symbol, worked out once per id (an id names the same
// symbol for the whole program).
const std::string& latexsymbol(symbolid id) {
    static std::vector<std::string> names;  // by id; empty: not yet worked out
    if (names.size() <= id) names.resize(symbolcount());
    if (names[id].empty()) names[id] = latexname(symbolname(id));
    return names[id];
}

std::string latexterm(const termview& t) {
    const std::string number = latexnumber(coefficienttext(t));
    const bool unit = !t.symbols.empty() && (number == "1" || number == "-1");  // written as a sign only
    std::string out = unit ? (number == "-1" ? "-" : "") : number;
    bool first = unit;
    for (const auto& [name, exponent] : t.symbols) {
        if (!first) out += ' ';
        first = false;
        out += latexsymbol(name);
        if (exponent > 1) out.append("^{").append(std::to_string(exponent)).append("}");
    }
    return out;
}

std::string spower(int power) {
    return power == 0 ? "" : power == 1 ? " s" : " s^{" + std::to_string(power) + "}";
}

// g21 as g_{21}, A as A.
std::string latexfunction(const std::string& name) {
    return name.size() == 1 ? name : name.substr(0, 1) + "_{" + name.substr(1) + "}";
}

// Source lines of a long equation end at a sum's sign once they pass this
// length: TeX reads a line into a buffer of 200000 characters.
constexpr std::size_t longline = 4000;

// One equation written as it is made. Its first longline characters are held
// back: a shorter equation is written whole by finish(); a longer one either
// streams on, a line end in place of the blank before a sum's sign wherever
// its line has passed longline, or, where it may not stream (a whole
// document, which writes it otherwise), is abandoned.
class equation {
public:
    equation(std::ostream& out, bool maystream) : out_(out), maystream_(maystream) {}

    bool abandoned() const { return state_ == gone; }

    void text(const std::string& piece) {
        if (state_ == held) {
            held_ += piece;
            if (held_.size() > longline) overflow();
        } else if (state_ == streaming) {
            out_ << piece;
            line_ += piece.size();
        }
    }

    // " + " or " - " between two pieces; a piece always follows.
    void join(char sign) {
        if (state_ == held && held_.size() >= longline) overflow();
        if (state_ == streaming && line_ >= longline) {
            out_ << '\n' << sign << ' ';
            line_ = 2;
            return;
        }
        text(std::string(" ") + sign + " ");
    }

    // A piece of a sum: its sign, when negative, becomes the join's.
    void piece(const std::string& p, bool first) {
        if (first) {
            text(p);
        } else if (p[0] == '-') {
            join('-');
            text(p.substr(1));
        } else {
            join('+');
            text(p);
        }
    }

    // What is still held: all of an equation no longer than longline.
    void finish() {
        if (state_ == held) out_ << held_;
    }

private:
    void overflow() {
        if (!maystream_) {
            state_ = gone;
            return;
        }
        out_ << held_;
        line_ = held_.size();
        held_.clear();
        state_ = streaming;
    }

    enum { held, streaming, gone } state_ = held;
    std::ostream& out_;
    bool maystream_;
    std::string held_;
    std::size_t line_ = 0;
};

// The terms of each power of s gathered in parentheses, as a sum.
void latexpolynomial(const polynomial& p, equation& e) {
    bool first = true;
    for (const column& c : p.columns) {
        if (e.abandoned()) return;
        if (c.power == 0 || c.terms.size() == 1) {
            for (const termview& t : c.terms) {
                e.piece(latexterm(t) + spower(c.power), first);
                first = false;
            }
            continue;
        }
        e.piece("\\left( ", first);
        first = false;
        for (std::size_t k = 0; k < c.terms.size(); ++k) e.piece(latexterm(c.terms[k]), k == 0);
        e.text(" \\right)" + spower(c.power));
    }
    if (first) e.text("0");
}

// A long function in a whole document: N and D named in the equation, then
// each written term by term, a few terms a line, in displays of a bounded
// number of lines, so that TeX breaks them and never holds the whole sum.
constexpr std::size_t termsperline = 4, linesperdisplay = 25;

void longpolynomial(const std::string& name, const polynomial& p, std::ostream& out) {
    std::vector<std::string> terms;
    for (const column& c : p.columns)
        for (const termview& t : c.terms) terms.push_back(latexterm(t) + spower(c.power));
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

std::string latexratio(const polynomial& numerator, const polynomial& denominator) {
    std::ostringstream text;
    equation e(text, true);  // long sums with line ends in the source, as an equation of writelatex
    e.text("\\frac{");
    latexpolynomial(numerator, e);
    e.text("}{");
    latexpolynomial(denominator, e);
    e.text("}");
    e.finish();
    return text.str();
}

void writelatex(const run& r, const formatoptions& o, std::ostream& out) {
    if (o.standalone)
        out << "\\documentclass{article}\n\\usepackage{amsmath}\n\\begin{document}\n";
    out << "% quelorn-export: the functions of a quelorn run\n";
    writeheadcomments(o, "%", out);
    writefunctions(r, o, "%", out, [&](const netlist&, const function& f) {
        const std::string name = latexfunction(f.name);
        if (!o.standalone) out << "\\begin{equation}\n";
        std::ostringstream held;
        equation e(o.standalone ? static_cast<std::ostream&>(held) : out, !o.standalone);
        e.text(name + " = \\frac{");
        latexpolynomial(f.numerator, e);
        e.text("}{");
        latexpolynomial(f.denominator, e);
        e.text("}");
        e.finish();
        if (!o.standalone) {
            out << "\n\\end{equation}\n";
        } else if (!e.abandoned()) {
            out << "\\begin{equation}\n" << held.str() << "\n\\end{equation}\n";
        } else {
            const std::string n = "\\mathcal{N}_{" + name + "}", d = "\\mathcal{D}_{" + name + "}";
            out << "\\begin{equation}\n" << name << " = \\frac{" << n << "}{" << d << "}\n\\end{equation}\n";
            longpolynomial(n, f.numerator, out);
            longpolynomial(d, f.denominator, out);
        }
    });
    if (o.standalone) out << "\\end{document}\n";
}

}  // namespace qexport
