// Formulas as MATLAB/Octave code: numerator and denominator as row vectors
// in descending powers of s, for polyval, roots, tf and freqs.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "writers/names.h"
#include "writers/writers.h"

namespace qexport {

namespace {

// Text gathered in one large buffer and handed to the stream in big writes: a
// formula of a million pieces costs a copy each, not a stream call each.
// What is still in the buffer goes out by flush().
class outbuffer {
public:
    explicit outbuffer(std::ostream& out) : out_(out) {}
    outbuffer(const outbuffer&) = delete;
    outbuffer& operator=(const outbuffer&) = delete;

    void put(std::string_view text) {
        if (text.empty()) return;
        if (text.size() > sizeof buffer_ - used_) {
            flush();
            if (text.size() > sizeof buffer_) {
                out_.write(text.data(), static_cast<std::streamsize>(text.size()));
                return;
            }
        }
        std::memcpy(buffer_ + used_, text.data(), text.size());
        used_ += text.size();
    }
    void flush() {
        out_.write(buffer_, static_cast<std::streamsize>(used_));
        used_ = 0;
    }

private:
    std::ostream& out_;
    std::size_t used_ = 0;
    char buffer_[1 << 16];
};

// The coefficient's text as coefficienttext gives it, written into text (at
// least 64 bytes); its length. An integer that quelorn printed below 10^6 is
// its digits, written without the double's formatting.
std::size_t coefficientchars(const termview& t, char* text) {
    const double v = t.coefficient;
    if (!t.computed && (v == 1 || v == -1)) {  // most terms
        std::memcpy(text, v == 1 ? "1" : "-1", 2);
        return v == 1 ? 1 : 2;
    }
    if (!t.computed && v > -1e6 && v < 1e6 && v == std::trunc(v) && !(v == 0 && std::signbit(v)))
        return static_cast<std::size_t>(std::to_chars(text, text + 64, static_cast<long>(v)).ptr - text);
    if (t.computed) {  // as shortest() writes it
        const char* special = std::isnan(v) ? "nan" : std::isinf(v) ? (v < 0 ? "-inf" : "inf") : nullptr;
        if (special != nullptr) return static_cast<std::size_t>(std::strlen(std::strcpy(text, special)));
        return static_cast<std::size_t>(std::to_chars(text, text + 64, v).ptr - text);
    }
    return static_cast<std::size_t>(std::to_chars(text, text + 64, v, std::chars_format::general, 6).ptr - text);
}

std::string_view octavenumber(std::string_view text) {
    if (text == "inf") return "Inf";
    if (text == "-inf") return "-Inf";
    if (text.find("nan") != std::string_view::npos) return "NaN";
    return text;
}

char* put(char* to, std::string_view text) {
    if (!text.empty()) std::memcpy(to, text.data(), text.size());
    return to + text.size();
}

// Spellings by symbol id side by side, with room after the last, so that one
// no longer than shortcopy is copied by a move of that fixed length.
constexpr std::size_t shortcopy = 16;

class spellingtable {
public:
    spellingtable() : text_(shortcopy, '\0') {}

    std::size_t size() const { return where_.size(); }
    std::size_t longest() const { return longest_; }
    bool empty(std::size_t id) const { return where_[id].second == 0; }

    void add(std::string_view spelling) {
        text_.resize(text_.size() - shortcopy);
        where_.emplace_back(text_.size(), spelling.size());
        text_.append(spelling).append(shortcopy, '\0');
        longest_ = std::max(longest_, spelling.size());
    }

    // Writes the spelling of id at to, which has room for shortcopy bytes
    // more; where it ends.
    char* put(char* to, std::size_t id) const {
        const auto [at, size] = where_[id];
        if (size <= shortcopy) std::memcpy(to, text_.data() + at, shortcopy);
        else std::memcpy(to, text_.data() + at, size);
        return to + size;
    }

private:
    std::string text_;
    std::vector<std::pair<std::size_t, std::size_t>> where_;  // where each starts in text_, its length
    std::size_t longest_ = 0;
};

// One term's text in room (grown as needed) as an infix product,
// "2.5e-07*r1*c2^2"; a coefficient 1 is left out and -1 written as a sign.
std::string_view octaveterm(const termview& t, const spellingtable& ids, std::string& room) {
    const std::size_t need = 64 + t.symbols.size() * (ids.longest() + 7) + shortcopy;
    if (room.size() < need) room.resize(std::max(need, 2 * room.size()));
    char* const start = room.data();
    char text[64];
    const std::string_view number = octavenumber(std::string_view(text, coefficientchars(t, text)));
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

    // The terms from .. from + pieceterms of c as a sum, continuing one that
    // is written already when more is set.
    void sum(const column& c, std::size_t from, bool more) {
        for (std::size_t k = from; k < c.terms.size() && k < from + pieceterms; ++k) {
            const std::string_view t = octaveterm(c.terms[k], ids, room);
            if (!more) {
                out.put(t);
            } else if (!t.empty() && t[0] == '-') {
                out.put(" - ");
                out.put(t.substr(1));
            } else {
                out.put(" + ");
                out.put(t);
            }
            more = true;
        }
    }

    // The statements that assign the row vector of p to name, from the highest
    // power down to s^0, 0 where no term stands. A column of more than
    // pieceterms terms starts with its first ones in the vector, and the rest is
    // added to that entry in statements of at most pieceterms terms each.
    void assign(const std::string& name, const polynomial& p) {
        out.put(name);
        if (p.iszero()) {
            out.put(" = [0];\n");
            return;
        }
        const std::size_t size = static_cast<std::size_t>(p.columns.back().power) + 1;
        std::vector<const column*> bypower(size, nullptr);
        for (const column& c : p.columns) bypower[c.power] = &c;
        out.put(" = [");
        for (std::size_t k = size; k-- > 0;) {
            const column* c = bypower[k];
            if (c == nullptr) {
                out.put("0");
            } else if (c->terms.size() == 1) {
                sum(*c, 0, false);
            } else {
                out.put("(");
                if (c->terms.empty()) out.put("0");
                sum(*c, 0, false);
                out.put(")");
            }
            out.put(k > 0 ? ", " : "];\n");
        }
        for (const column& c : p.columns)
            for (std::size_t from = pieceterms; from < c.terms.size(); from += pieceterms) {
                const std::string entry = name + "(" + std::to_string(size - static_cast<std::size_t>(c.power)) + ")";
                out.put(entry);
                out.put(" = ");
                out.put(entry);
                sum(c, from, true);
                out.put(";\n");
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
        writer.assign(label + "_num", f.numerator);
        writer.assign(label + "_den", f.denominator);
        buffer.flush();
    });
}

}  // namespace qexport
