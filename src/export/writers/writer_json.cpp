// Formulas as JSON, written with nlohmann-json.
#include <cmath>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "writers/jsontext.h"
#include "writers/names.h"
#include "writers/outbuffer.h"
#include "writers/writers.h"

namespace qexport {

namespace {

using json = nlohmann::ordered_json;

std::string coefficient(const termview& t) {
    const std::string text = jsoncoefficient(t);
    return text == "inf" || text == "-inf" || text == "nan" ? "\"" + text + "\"" : text;
}

// Polynomials are written term by term as dump(2) lays them out, the names
// of the symbols written once each.
class polynomialwriter {
public:
    explicit polynomialwriter(std::ostream& out) : out_(out) {}

    void write(const polynomial& p, int depth) {
        if (p.columns.empty()) {
            out_ << "[]";
            out_.flush();
            return;
        }
        out_ << "[\n";
        for (std::size_t c = 0; c < p.columns.size(); ++c) {
            const column& col = p.columns[c];
            out_ << margin(depth + 1) << "{\n" << margin(depth + 2) << "\"power\": ";
            out_.number(static_cast<unsigned long>(col.power));
            out_ << ",\n" << margin(depth + 2) << "\"terms\": [\n";
            for (std::size_t k = 0; k < col.terms.size(); ++k) {
                writeterm(col.terms[k], depth + 3);
                out_ << (k + 1 < col.terms.size() ? ",\n" : "\n");
            }
            out_ << margin(depth + 2) << "]\n" << margin(depth + 1) << "}" << (c + 1 < p.columns.size() ? ",\n" : "\n");
        }
        out_ << margin(depth) << "]";
        out_.flush();
    }

private:
    // An integer that quelorn printed is its own JSON number. The text
    // between a term's values is the same for every term at a depth, and a
    // symbol of exponent 1 is its key line whole, so each goes in one piece.
    void writeterm(const termview& t, int depth) {
        const layout& l = layoutat(depth);
        out_ << l.head;
        if (printedinteger(t)) {
            coefficientspace space;
            out_ << coefficienttext(t, space);
        } else {
            out_ << coefficient(t);
        }
        if (t.symbols.empty()) {
            out_ << l.nosymbols;
            return;
        }
        out_ << l.symbols;
        const keytable& keys = keysat(depth + 2);
        for (auto at = t.symbols.begin(); at != t.symbols.end();) {
            const factor symbol = *at;
            if (symbol.first >= keys.lines.size()) throw std::out_of_range("a symbol without a key");
            const keyline& k = keys.lines[symbol.first];
            const char* text = keys.text.data() + k.at;
            const bool last = ++at == t.symbols.end();
            if (symbol.second != 1) {
                out_ << std::string_view(text, k.size - 3);
                out_.number(symbol.second);
                out_ << (last ? "\n" : ",\n");
            } else if (last) {
                out_ << std::string_view(text, k.size - 2) << '\n';
            } else if (k.size <= keywidth) {
                out_.piece<keywidth>(text, k.size);
            } else {
                out_ << std::string_view(text, k.size);
            }
        }
        out_ << l.tail;
    }

    struct layout {
        std::string head, nosymbols, symbols, tail;
    };

    const layout& layoutat(int depth) {
        if (depth != layoutdepth_) {
            layout_.head = margin(depth) + "{\n" + margin(depth + 1) + "\"coefficient\": ";
            layout_.nosymbols = ",\n" + margin(depth + 1) + "\"symbols\": {}\n" + margin(depth) + "}";
            layout_.symbols = ",\n" + margin(depth + 1) + "\"symbols\": {\n";
            layout_.tail = margin(depth + 1) + "}\n" + margin(depth) + "}";
            layoutdepth_ = depth;
        }
        return layout_;
    }

    const std::string& margin(int depth) {
        while (margins_.size() <= static_cast<std::size_t>(depth)) margins_.emplace_back(2 * margins_.size(), ' ');
        return margins_[static_cast<std::size_t>(depth)];
    }

    // Each symbol's line at the depth that terms' symbols stand at (the same
    // for every term): the margin, its key, ": ", the exponent 1 and the comma
    // and line end before another symbol, side by side in one text with room
    // after the last, so that a line no longer than keywidth goes out in one
    // move of that length.
    static constexpr std::size_t keywidth = 64;
    struct keyline {
        std::size_t at = 0, size = 0;
    };
    struct keytable {
        std::string text;
        std::vector<keyline> lines;  // by symbol id
        int depth = -1;
    };

    const keytable& keysat(int depth) {
        if (keys_.depth == depth && keys_.lines.size() == symbolcount()) return keys_;
        keys_ = keytable{};
        keys_.depth = depth;
        for (std::size_t id = 0; id < symbolcount(); ++id) {
            const std::string line = margin(depth) + jsonstring(symbolname(static_cast<symbolid>(id))) + ": 1,\n";
            keys_.lines.push_back({keys_.text.size(), line.size()});
            keys_.text += line;
        }
        keys_.text.append(keywidth, '\0');
        return keys_;
    }

    outbuffer out_;
    std::vector<std::string> margins_;
    keytable keys_;
    int layoutdepth_ = -1;
    layout layout_;
};

// A number, or the string "inf" where JSON has none (an error that could not be bounded).
json finiteornot(double x) {
    if (std::isfinite(x)) return x;
    return std::isnan(x) ? "nan" : x > 0 ? "inf" : "-inf";
}

json approximationjson(const approxstatement& a) {
    json j = {{"kept", a.kept}, {"total", a.total}, {"largest_error", finiteornot(a.largesterror)},
              {"summary", a.summary}};
    if (!a.note.empty()) j["note"] = a.note;
    return j;
}

json valuesjson(const valuemap& values) {
    json j = json::object();
    for (const auto& [name, value] : values) j[name] = value;
    return j;
}

const char* normalizationname(normalization n) {
    return n == normalization::y0 ? "Y0" : n == normalization::z0 ? "Z0" : "unity";
}

}  // namespace

std::string jsoncoefficient(const termview& t) {
    const std::string text = coefficienttext(t);
    if (text == "inf" || text == "-inf") return text;
    if (text.find("nan") != std::string::npos) return "nan";
    if (!t.computed && integertext(text)) return std::to_string(std::stoll(text));
    return json(t.coefficient).dump();
}

// The document of nlohmann-json's dump(2), written as it goes: only the small
// pieces are built as values.
void writejson(const run& r, const formatoptions& o, std::ostream& out) {
    polynomialwriter polynomials(out);
    out << "{\n";
    if (!o.values.empty()) out << "  \"set\": " << jsontext(valuesjson(o.values), 1) << ",\n";
    if (!o.headnotes.empty()) {
        const json approximation = {{"eps", o.eps}, {"band_hz", {o.f1, o.f2}}, {"values", valuesjson(o.rankvalues)}};
        out << "  \"approximation\": " << jsontext(approximation, 1) << ",\n";
    }
    out << "  \"netlists\": ";
    if (r.netlists.empty()) out << "[]";
    else out << "[\n";
    for (std::size_t k = 0; k < r.netlists.size(); ++k) {
        const netlist& n = r.netlists[k];
        const json head = {{"number", n.number},
                           {"ports", {{n.ports[0], n.ports[1]}, {n.ports[2], n.ports[3]}}},
                           {"normalization", normalizationname(n.norm)}};
        std::string opening = jsontext(head, 2);
        opening.erase(opening.size() - 6);  // the closing "\n    }" of the head: the functions follow
        out << "    " << opening << ",\n      \"functions\": ";
        if (n.functions.empty()) out << "[]";
        else out << "[\n";
        for (std::size_t i = 0; i < n.functions.size(); ++i) {
            const function& f = n.functions[i];
            json fj = {{"name", f.name}, {"header", f.header}};
            if (!f.missing.empty()) fj["missing"] = f.missing;
            else if (f.admittanceform) fj["admittance_form"] = true;
            std::string fo = jsontext(fj, 4);
            if (f.missing.empty()) {
                fo.erase(fo.size() - 10);  // "\n        }": the polynomials follow
                out << "        " << fo << ",\n          \"numerator\": ";
                polynomials.write(f.numerator, 5);
                out << ",\n          \"denominator\": ";
                polynomials.write(f.denominator, 5);
                auto found = o.approximations.find({n.number, f.name});
                if (found != o.approximations.end())
                    out << ",\n          \"approximation\": " << jsontext(approximationjson(found->second), 5);
                out << "\n        }";
            } else {
                out << "        " << fo;
            }
            out << (i + 1 < n.functions.size() ? ",\n" : "\n");
        }
        if (!n.functions.empty()) out << "      ]";
        out << "\n    }" << (k + 1 < r.netlists.size() ? ",\n" : "\n");
    }
    if (!r.netlists.empty()) out << "  ]";
    out << "\n}\n";
}

}  // namespace qexport
