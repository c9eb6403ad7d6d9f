// Formulas as LaTeX equations, the terms of each power of s gathered.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <sstream>
#include <string_view>

#include "writers/names.h"
#include "writers/outbuffer.h"
#include "writers/spellingtable.h"
#include "writers/writers.h"

namespace qexport {

namespace {

// "2.5e-07" as 2.5 \cdot 10^{-7}; inf and nan as symbols; at most 64 bytes
// written at to, and where they end returned.
char* latexnumber(char* to, std::string_view text) {
    if (text == "inf") return put(to, "\\infty");
    if (text == "-inf") return put(to, "-\\infty");
    if (text.find("nan") != std::string_view::npos) return put(to, "\\mathrm{NaN}");
    const std::size_t e = text.find_first_of("eE");
    if (e == std::string_view::npos) return put(to, text);
    std::string_view exponent = text.substr(e + 1);
    const bool negative = !exponent.empty() && exponent[0] == '-';
    if (!exponent.empty() && (exponent[0] == '-' || exponent[0] == '+')) exponent.remove_prefix(1);
    while (exponent.size() > 1 && exponent[0] == '0') exponent.remove_prefix(1);
    const std::string_view mantissa = text.substr(0, e);
    if (mantissa == "-1") *to++ = '-';
    else if (mantissa != "1") to = put(put(to, mantissa), " \\cdot ");
    to = put(to, negative ? "10^{-" : "10^{");
    return put(put(to, exponent), "}");
}

// The latexnames of the symbols by id, worked out once for the whole program
// (an id names the same symbol throughout).
const spellingtable& symbolspellings() {
    static spellingtable names;
    for (std::size_t id = names.size(); id < symbolcount(); ++id)
        names.add(latexname(symbolname(static_cast<symbolid>(id))));
    return names;
}

// One term's text, power (of s) after it, in room (grown as needed): its
// number, a sign only for 1 and -1 before symbols, then the symbols with
// their exponents.
std::string_view latexterm(const termview& t, std::string_view power, const spellingtable& names, std::string& room) {
    const std::size_t need = 64 + t.symbols.codecount() * (names.longest() + 10) + power.size() + shortcopy;
    if (room.size() < need) room.resize(std::max(need, 2 * room.size()));
    char* const start = room.data();
    coefficientspace space;
    const std::string_view number = coefficienttext(t, space);
    const bool unit = !t.symbols.empty() && (number == "1" || number == "-1");
    char* to = start;
    if (!unit) to = latexnumber(to, number);
    else if (number[0] == '-') *to++ = '-';
    bool first = unit;
    for (const auto& [name, exponent] : t.symbols) {
        if (!first) *to++ = ' ';
        first = false;
        to = names.put(to, name);
        if (exponent > 1) {
            to = put(to, "^{");
            to = std::to_chars(to, to + 5, exponent).ptr;
            *to++ = '}';
        }
    }
    to = put(to, power);
    return {start, static_cast<std::size_t>(to - start)};
}

std::string spower(int power) {
    return power == 0 ? "" : power == 1 ? " s" : " s^{" + std::to_string(power) + "}";
}

// g21 as g_{21}, A as A.
std::string latexfunction(const std::string& name) {
    const std::size_t mark = name.find('_');
    if (mark == std::string::npos) return name.size() == 1 ? name : name.substr(0, 1) + "_{" + name.substr(1) + "}";
    // A loop's functions: T_g21, Ainf_g21 and H0_g21 as T, A with infinity and H with 0, of g21.
    const std::string of = latexfunction(name.substr(mark + 1)), head = name.substr(0, mark);
    if (head == "Ainf") return "A_{\\infty," + of + "}";
    if (head == "H0") return "H_{0," + of + "}";
    return head + "_{" + of + "}";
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
    equation(outbuffer& out, bool maystream) : out_(out), maystream_(maystream) {}

    bool abandoned() const { return state_ == gone; }

    void text(std::string_view piece) {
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
            out_ << '\n';
            out_ << sign;
            out_ << ' ';
            line_ = 2;
            return;
        }
        const char between[] = {' ', sign, ' '};
        text(std::string_view(between, 3));
    }

    // A piece of a sum: its sign, when negative, becomes the join's.
    void piece(std::string_view p, bool first) {
        if (first) {
            text(p);
        } else if (!p.empty() && p[0] == '-') {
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

    // All of it, once finished and not abandoned, where it may not stream.
    const std::string& whole() const { return held_; }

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
    outbuffer& out_;
    bool maystream_;
    std::string held_;
    std::size_t line_ = 0;
};

// The terms of each power of s gathered in parentheses, as a sum, negated
// where negate is set; room holds one term's text at a time.
void latexpolynomial(const polynomial& p, bool negate, equation& e, std::string& room) {
    const spellingtable& names = symbolspellings();
    bool first = true;
    for (const column& c : p.columns) {
        const std::string power = spower(c.power);
        if (c.power == 0 || c.terms.size() == 1) {
            for (const termview& t : c.terms) {
                if (e.abandoned()) return;
                e.piece(latexterm(writtenterm(t, negate), power, names, room), first);
                first = false;
            }
            continue;
        }
        if (e.abandoned()) return;
        e.piece("\\left( ", first);
        first = false;
        for (std::size_t k = 0; k < c.terms.size() && !e.abandoned(); ++k)
            e.piece(latexterm(writtenterm(c.terms[k], negate), {}, names, room), k == 0);
        e.text(" \\right)" + power);
    }
    if (first) e.text("0");
}

// A long function in a whole document: N and D named in the equation, then
// each written term by term, a few terms a line, in displays of a bounded
// number of lines, so that TeX breaks them and never holds the whole sum.
constexpr std::size_t termsperline = 4, linesperdisplay = 25;

void longpolynomial(const std::string& name, const polynomial& p, bool negate, outbuffer& out, std::string& room) {
    const spellingtable& names = symbolspellings();
    std::size_t k = 0;
    auto write = [&](std::string_view t) {
        const std::size_t line = k / termsperline;
        if (k % termsperline == 0) {
            if (line % linesperdisplay == 0) {
                if (k > 0) out << "\n\\end{multline*}\n";
                out << "\\begin{multline*}\n";
            } else {
                out << " \\\\\n";
            }
        }
        if (k == 0) {
            out << name;
            out << " = ";
            out << t;
        } else {
            const bool negative = !t.empty() && t[0] == '-';
            if (k % termsperline != 0) out << ' ';
            out << (negative ? "- " : "+ ");
            out << (negative ? t.substr(1) : t);
        }
        ++k;
    };
    for (const column& c : p.columns) {
        const std::string power = spower(c.power);
        for (const termview& t : c.terms) write(latexterm(writtenterm(t, negate), power, names, room));
    }
    if (k == 0) write("0");
    out << "\n\\end{multline*}\n";
}

}  // namespace

std::string latexratio(const polynomial& numerator, const polynomial& denominator) {
    std::ostringstream text;
    outbuffer out(text);
    std::string room;
    equation e(out, true);  // long sums with line ends in the source, as an equation of writelatex
    const bool negate = writtennegated(denominator);
    e.text("\\frac{");
    latexpolynomial(numerator, negate, e, room);
    e.text("}{");
    latexpolynomial(denominator, negate, e, room);
    e.text("}");
    e.finish();
    out.flush();
    return text.str();
}

void writelatex(const run& r, const formatoptions& o, std::ostream& out) {
    if (o.standalone)
        out << "\\documentclass{article}\n\\usepackage{amsmath}\n\\begin{document}\n";
    out << "% quelorn-export: the functions of a quelorn run\n";
    writeheadcomments(o, "%", out);
    outbuffer buffer(out);
    std::string room;
    writefunctions(r, o, "%", out, [&](const netlist&, const function& f) {
        const std::string name = latexfunction(f.name);
        if (!o.standalone) buffer << "\\begin{equation}\n";
        equation e(buffer, !o.standalone);  // whole document: nothing streams, what is held is written below
        const bool negate = writtennegated(f.denominator);
        e.text(name + " = \\frac{");
        latexpolynomial(f.numerator, negate, e, room);
        e.text("}{");
        latexpolynomial(f.denominator, negate, e, room);
        e.text("}");
        if (!o.standalone) {
            e.finish();
            buffer << "\n\\end{equation}\n";
        } else if (!e.abandoned()) {
            buffer << "\\begin{equation}\n";
            buffer << e.whole();
            buffer << "\n\\end{equation}\n";
        } else {
            const std::string n = "\\mathcal{N}_{" + name + "}", d = "\\mathcal{D}_{" + name + "}";
            buffer << "\\begin{equation}\n" + name + " = \\frac{" + n + "}{" + d + "}\n\\end{equation}\n";
            longpolynomial(n, f.numerator, negate, buffer, room);
            longpolynomial(d, f.denominator, negate, buffer, room);
        }
        buffer.flush();
    });
    if (o.standalone) out << "\\end{document}\n";
}

}  // namespace qexport
