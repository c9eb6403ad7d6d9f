// Formulas as MATLAB/Octave code: numerator and denominator as row vectors
// in descending powers of s, for polyval, roots, tf and freqs.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "writers/names.h"
#include "writers/outbuffer.h"
#include "writers/spellingtable.h"
#include "writers/writers.h"

namespace qexport {

namespace {

std::string_view octavenumber(std::string_view text) {
    if (text == "inf") return "Inf";
    if (text == "-inf") return "-Inf";
    if (text.find("nan") != std::string_view::npos) return "NaN";
    return text;
}

// One term's text in room (grown as needed) as an infix product,
// "2.5e-07*r1*c2^2"; a coefficient 1 is left out and -1 written as a sign.
std::string_view octaveterm(const termview& t, const spellingtable& ids, std::string& room) {
    const std::size_t need = 64 + t.symbols.codecount() * (ids.longest() + 7) + shortcopy;
    if (room.size() < need) room.resize(std::max(need, 2 * room.size()));
    char* const start = room.data();
    coefficientspace space;
    const std::string_view number = octavenumber(coefficienttext(t, space));
    const bool unit = !t.symbols.empty() && (number == "1" || number == "-1");
    char* to = start;
    if (!unit) to = put(to, number);
    else if (number[0] == '-') *to++ = '-';
    bool first = unit;
    for (const auto& [name, exponent] : t.symbols) {
        if (!first) *to++ = '*';
        first = false;
        if (name >= ids.size() || ids.empty(name)) throw std::out_of_range("a symbol without an identifier");
        to = ids.put(to, name);
        if (exponent > 1) {
            *to++ = '^';
            to = std::to_chars(to, to + 5, exponent).ptr;
        }
    }
    return {start, static_cast<std::size_t>(to - start)};
}

// The most terms one statement adds up: Octave's parser recurses once per
// operator, and a long sum in one statement overflows its stack.
constexpr std::size_t pieceterms = 100;

// What writing a vector needs at hand: the spellings, the buffer, and room
// for one term's text.
struct octavewriter {
    const spellingtable& ids;
    outbuffer& out;
    std::string room;

    // The terms from .. from + pieceterms of c as a sum, negated where negate
    // is set, continuing one that is written already when more is set.
    void sum(const column& c, std::size_t from, bool more, bool negate) {
        for (std::size_t k = from; k < c.terms.size() && k < from + pieceterms; ++k) {
            const std::string_view t = octaveterm(writtenterm(c.terms[k], negate), ids, room);
            if (!more) {
                out << t;
            } else if (!t.empty() && t[0] == '-') {
                out << " - ";
                out << t.substr(1);
            } else {
                out << " + ";
                out << t;
            }
            more = true;
        }
    }

    // The statements that assign the row vector of p to name, from the highest
    // power down to s^0, 0 where no term stands. A column of more than
    // pieceterms terms starts with its first ones in the vector, and the rest is
    // added to that entry in statements of at most pieceterms terms each.
    void assign(const std::string& name, const polynomial& p, bool negate) {
        out << name;
        if (p.iszero()) {
            out << " = [0];\n";
            return;
        }
        const std::size_t size = static_cast<std::size_t>(p.columns.back().power) + 1;
        std::vector<const column*> bypower(size, nullptr);
        for (const column& c : p.columns) bypower[c.power] = &c;
        out << " = [";
        for (std::size_t k = size; k-- > 0;) {
            const column* c = bypower[k];
            if (c == nullptr) {
                out << "0";
            } else if (c->terms.size() == 1) {
                sum(*c, 0, false, negate);
            } else {
                out << "(";
                if (c->terms.empty()) out << "0";
                sum(*c, 0, false, negate);
                out << ")";
            }
            out << (k > 0 ? ", " : "];\n");
        }
        for (const column& c : p.columns)
            for (std::size_t from = pieceterms; from < c.terms.size(); from += pieceterms) {
                const std::string entry = name + "(" + std::to_string(size - static_cast<std::size_t>(c.power)) + ")";
                out << entry;
                out << " = ";
                out << entry;
                sum(c, from, true, negate);
                out << ";\n";
            }
    }
};

}  // namespace

void writeoctave(const run& r, const formatoptions& o, std::ostream& out) {
    std::set<std::string> variables;
    for (const netlist& n : r.netlists)
        for (const function& f : n.functions) {
            variables.insert(functionlabel(r, n, f) + "_num");
            variables.insert(functionlabel(r, n, f) + "_den");
        }
    const std::set<std::string> names = symbolnames(r);
    const auto ids = identifiers(names, language::octave, variables);
    out << "% quelorn-export: the functions of a quelorn run, for polyval, roots, tf and freqs:\n"
           "% numerator and denominator as row vectors in descending powers of s.\n";
    writeheadcomments(o, "%", out);
    if (!names.empty()) {
        out << "% assign the element values first:";
        for (const std::string& name : names) out << " " << ids.at(name);
        out << "\n";
    }
    for (const auto& [name, id] : ids)
        if (name != id) out << "% the name " << displayname(name) << " is written " << id << "\n";
    outbuffer buffer(out);
    spellingtable table;
    for (const std::string& id : spellingsbyid(ids)) table.add(id);
    octavewriter writer{table, buffer, {}};
    writefunctions(r, o, "%", out, [&](const netlist& n, const function& f) {
        const std::string label = functionlabel(r, n, f);
        const bool negate = writtennegated(f.denominator);
        writer.assign(label + "_num", f.numerator, negate);
        writer.assign(label + "_den", f.denominator, negate);
        buffer.flush();
    });
}

}  // namespace qexport
