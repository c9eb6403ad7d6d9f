// Formulas as plain text, one line per function: what calculators and most
// computer algebra systems read.
#include <array>
#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "writers/names.h"
#include "writers/outbuffer.h"
#include "writers/numberformat.h"
#include "writers/writers.h"

namespace qexport {

namespace {

// Each symbol's factor as the text writes it after another, "*name", in a
// piece of 16 bytes where it fits (its size; 0 where it does not).
struct factortexts {
    std::vector<std::array<char, 16>> pieces;
    std::vector<std::uint8_t> sizes;

    explicit factortexts(const spellings& ids) : pieces(ids.size()), sizes(ids.size(), 0) {
        for (std::size_t id = 0; id < ids.size(); ++id)
            if (!ids[id].empty() && ids[id].size() < 16) {
                pieces[id][0] = '*';
                ids[id].copy(pieces[id].data() + 1, 15);
                sizes[id] = static_cast<std::uint8_t>(ids[id].size() + 1);
            }
    }
};

// One term as an infix product, "2.5e-07*r1*c2^2*s^3", after its sign in the
// sum: " + " or " - " (a leading "-" for the first term). A coefficient 1 is
// left out before a factor, -1 written as the sign alone.
void textterm(const termview& t, int power, bool first, const spellings& ids, const factortexts& factors,
              outbuffer& out) {
    coefficientspace space;
    std::string_view number = coefficienttext(t, space);
    const bool negative = number[0] == '-';
    if (negative) number.remove_prefix(1);
    out << (first ? (negative ? "-" : "") : (negative ? " - " : " + "));
    bool lead = (!t.symbols.empty() || power >= 1) && number == "1";  // the next factor leads: no '*' before it
    if (!lead) out << number;
    for (const auto& [name, exponent] : t.symbols) {
        if (name >= ids.size() || ids[name].empty()) throw std::out_of_range("a symbol without an identifier");
        if (lead || factors.sizes[name] == 0) {
            if (!lead) out << '*';
            out << ids[name];
        } else {
            out.piece<16>(factors.pieces[name].data(), factors.sizes[name]);
        }
        lead = false;
        if (exponent > 1) out << '^', out.number(exponent);
    }
    if (power >= 1) {
        out << (lead ? "s" : "*s");
        if (power > 1) out << '^', out.number(static_cast<unsigned long>(power));
    }
}

// The polynomial as a sum, "a + b - c", or "0"; negated where negate is set.
void textpolynomial(const polynomial& p, bool negate, const spellings& ids, const factortexts& factors,
                    outbuffer& out) {
    bool first = true;
    for (const column& c : p.columns)
        for (const termview& t : c.terms) {
            textterm(writtenterm(t, negate), c.power, first, ids, factors, out);
            first = false;
        }
    if (first) out << '0';
}

}  // namespace

void writetext(const run& r, const formatoptions& o, std::ostream& out) {
    const auto ids = identifiers(symbolnames(r), language::text, {});
    out << "# quelorn-export: the functions of a quelorn run, N / D in ascending powers of s\n";
    writeheadcomments(o, "#", out);
    for (const auto& [name, id] : ids)
        if (name != id) out << "# the name " << displayname(name) << " is written " << id << "\n";
    const spellings byid = spellingsbyid(ids);
    const factortexts factors(byid);
    writefunctions(r, o, "#", out, [&](const netlist& n, const function& f) {
        outbuffer text(out);
        const bool negate = writtennegated(f.denominator);
        text << functionlabel(r, n, f) << " = (";
        textpolynomial(f.numerator, negate, byid, factors, text);
        text << ") / (";
        textpolynomial(f.denominator, negate, byid, factors, text);
        text << ")\n";
    });
}

std::string textsum(const polynomial& p, bool negate, const spellings& ids) {
    std::ostringstream text;
    {
        outbuffer out(text);
        textpolynomial(p, negate, ids, factortexts(ids), out);
    }
    return text.str();
}

}  // namespace qexport
