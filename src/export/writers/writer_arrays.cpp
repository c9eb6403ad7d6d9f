// Formulas as arrays: a JSON head with everything but the terms, then each
// polynomial as little-endian arrays that NumPy takes as they stand
// (numpy.frombuffer), so that a run of millions of terms is read without
// parsing a text per term. doc/quelorn-export.1 gives the layout.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "writers/jsontext.h"
#include "writers/outbuffer.h"
#include "writers/writers.h"

namespace qexport {

namespace {

using json = nlohmann::ordered_json;

// Bytes in little-endian order whatever the machine's, so that the layout is
// one on every machine.
void putle(outbuffer& out, std::uint64_t v, int bytes) {
    char b[8];
    for (int k = 0; k < bytes; ++k) b[k] = static_cast<char>((v >> (8 * k)) & 0xff);
    out << std::string_view(b, static_cast<std::size_t>(bytes));
}

void putdouble(outbuffer& out, double x) {
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    putle(out, bits, 8);
}

void padto8(outbuffer& out, std::uint64_t written) {
    for (; written % 8 != 0; ++written) out << '\0';
}

// One polynomial: its counts, then powers, column ends, coefficients, term
// ends, symbol ids, exponents and the coefficients' texts.
void writepolynomial(const polynomial& p, outbuffer& out) {
    std::uint64_t terms = 0, factors = 0;
    std::string texts;
    for (const column& c : p.columns)
        for (const termview t : c.terms) {
            ++terms;
            factors += t.symbols.size();
            if (printedinteger(t)) {
                coefficientspace space;
                texts += coefficienttext(t, space);
            } else {
                texts += jsoncoefficient(t);
            }
            texts += '\n';
        }
    putle(out, p.columns.size(), 8);
    putle(out, terms, 8);
    putle(out, factors, 8);
    putle(out, texts.size(), 8);
    for (const column& c : p.columns) putle(out, static_cast<std::uint64_t>(c.power), 8);
    std::uint64_t end = 0;
    for (const column& c : p.columns) putle(out, end += c.terms.size(), 8);
    for (const column& c : p.columns)
        for (const termview t : c.terms) putdouble(out, t.coefficient);
    end = 0;
    for (const column& c : p.columns)
        for (const termview t : c.terms) putle(out, end += t.symbols.size(), 8);
    for (const column& c : p.columns)
        for (const termview t : c.terms)
            for (const factor f : t.symbols) putle(out, f.first, 2);
    for (const column& c : p.columns)
        for (const termview t : c.terms)
            for (const factor f : t.symbols) putle(out, f.second, 2);
    out << texts;
    padto8(out, 4 * factors + texts.size());
}

json valuesjson(const valuemap& values) {
    json j = json::object();
    for (const auto& [name, value] : values) j[name] = value;
    return j;
}

json finiteornot(double x) {
    if (std::isfinite(x)) return x;
    return std::isnan(x) ? "nan" : x > 0 ? "inf" : "-inf";
}

const char* normalizationname(normalization n) {
    return n == normalization::y0 ? "Y0" : n == normalization::z0 ? "Z0" : "unity";
}

}  // namespace

// The head holds what the JSON document holds besides the polynomials, and the
// symbol table that their ids index; the polynomials follow in its order, the
// numerator and then the denominator of every function that is not missing.
void writearrays(const run& r, const formatoptions& o, std::ostream& stream) {
    json head = json::object();
    json symbols = json::array();
    for (std::size_t id = 0; id < symbolcount(); ++id) symbols.push_back(symbolname(static_cast<symbolid>(id)));
    head["symbols"] = symbols;
    if (!o.values.empty()) head["set"] = valuesjson(o.values);
    if (!o.headnotes.empty())
        head["approximation"] = {{"eps", o.eps}, {"band_hz", {o.f1, o.f2}}, {"values", valuesjson(o.rankvalues)}};
    json netlists = json::array();
    for (const netlist& n : r.netlists) {
        json functions = json::array();
        for (const function& f : n.functions) {
            json fj = {{"name", f.name}, {"header", f.header}};
            if (!f.missing.empty()) fj["missing"] = f.missing;
            else if (f.admittanceform) fj["admittance_form"] = true;
            auto found = o.approximations.find({n.number, f.name});
            if (f.missing.empty() && found != o.approximations.end()) {
                const approxstatement& a = found->second;
                json aj = {{"kept", a.kept}, {"total", a.total}, {"largest_error", finiteornot(a.largesterror)},
                           {"summary", a.summary}};
                if (!a.note.empty()) aj["note"] = a.note;
                fj["approximation"] = aj;
            }
            functions.push_back(fj);
        }
        netlists.push_back({{"number", n.number},
                            {"ports", {{n.ports[0], n.ports[1]}, {n.ports[2], n.ports[3]}}},
                            {"normalization", normalizationname(n.norm)},
                            {"functions", functions}});
    }
    head["netlists"] = netlists;
    const std::string text = jsontext(head, 0);
    const std::string first = "quelorn-export arrays 1 " + std::to_string(text.size()) + "\n";
    outbuffer out(stream);
    out << first << text;
    std::uint64_t written = first.size() + text.size();
    do out << '\n';
    while (++written % 8 != 0);
    for (const netlist& n : r.netlists)
        for (const function& f : n.functions)
            if (f.missing.empty()) {
                writepolynomial(f.numerator, out);
                writepolynomial(f.denominator, out);
            }
    out.flush();
}

}  // namespace qexport
