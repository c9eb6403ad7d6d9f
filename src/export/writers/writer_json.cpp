// Formulas as JSON, written with nlohmann-json.
#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <utility>

#include <nlohmann/json.hpp>

#include "writers/names.h"
#include "writers/writers.h"

namespace qexport {

namespace {

using json = nlohmann::ordered_json;

// The library holds valid UTF-8 only, so a name with bytes outside UTF-8 (lone
// surrogates once decoded) enters the document as a token of its own, a string
// no other name or text of the run can be, and the token's string in the
// written text is replaced by the name with its \udcXX escapes.
struct surrogates {
    std::map<std::string, std::string> tokens;   // raw name -> token
    std::map<std::string, std::string> written;  // token as dumped, quotes included -> the name as JSON

    surrogates(const std::set<std::string>& names, const std::set<std::string>& texts) {
        std::size_t serial = 0;
        for (const std::string& name : names) {
            std::u32string text = decodename(name);
            if (std::none_of(text.begin(), text.end(), [](char32_t cp) { return cp >= 0xdc80 && cp <= 0xdcff; }))
                continue;
            std::string token;
            do token = "\x01" + std::to_string(++serial) + "\x01";
            while (names.count(token) || texts.count(token));
            tokens[name] = token;
            written[json(token).dump()] = quoted(text);
        }
    }

    // The name as the library escapes it, each lone surrogate as \udcXX.
    static std::string quoted(const std::u32string& text) {
        std::string out = "\"";
        for (std::size_t k = 0; k < text.size();) {
            std::size_t next = k;
            while (next < text.size() && !(text[next] >= 0xdc80 && text[next] <= 0xdcff)) ++next;
            if (next > k) {
                std::string piece = json(utf8of(text.substr(k, next - k))).dump();
                out.append(piece, 1, piece.size() - 2);
            }
            for (k = next; k < text.size() && text[k] >= 0xdc80 && text[k] <= 0xdcff; ++k) {
                static const char* hex = "0123456789abcdef";
                out += std::string("\\udc") + hex[(text[k] >> 4) & 15] + hex[text[k] & 15];
            }
        }
        return out + "\"";
    }

    std::string encode(const std::string& raw) const {
        auto found = tokens.find(raw);
        return found != tokens.end() ? found->second : utf8of(decodename(raw));
    }

    // Every string of the dumped text that is a token, whole, becomes its name.
    std::string restore(const std::string& dumped) const {
        if (tokens.empty()) return dumped;
        std::string out;
        out.reserve(dumped.size());
        for (std::size_t k = 0; k < dumped.size();) {
            std::size_t open = dumped.find('"', k);
            if (open == std::string::npos) open = dumped.size();
            out.append(dumped, k, open - k);
            if (open == dumped.size()) break;
            std::size_t close = open + 1;
            while (close < dumped.size() && dumped[close] != '"') close += dumped[close] == '\\' ? 2 : 1;
            close = std::min(close + 1, dumped.size());
            auto found = written.find(dumped.substr(open, close - open));
            if (found != written.end())
                out += found->second;
            else
                out.append(dumped, open, close - open);
            k = close;
        }
        return out;
    }
};

json coefficient(const term& t) {
    const std::string& text = t.text;
    if (text == "inf" || text == "-inf") return text;
    if (text.find("nan") != std::string::npos) return "nan";
    if (!t.computed && integertext(text)) return std::stoll(text);
    return t.coefficient;
}

json polynomialjson(const polynomial& p, const surrogates& names) {
    json columns = json::array();
    for (const column& c : p.columns) {
        json terms = json::array();
        for (const term& t : c.terms) {
            json symbols = json::object();
            for (const auto& [name, exponent] : t.symbols) symbols[names.encode(name)] = exponent;
            terms.push_back({{"coefficient", coefficient(t)}, {"symbols", symbols}});
        }
        columns.push_back({{"power", c.power}, {"terms", terms}});
    }
    return columns;
}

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

const char* normalizationname(normalization n) {
    return n == normalization::y0 ? "Y0" : n == normalization::z0 ? "Z0" : "unity";
}

}  // namespace

void writejson(const run& r, const formatoptions& o, std::ostream& out) {
    std::set<std::string> all = symbolnames(r);
    for (const auto& value : o.values) all.insert(value.first);
    for (const auto& value : o.rankvalues) all.insert(value.first);
    // The other texts of the document, which no token may be.
    std::set<std::string> texts;
    for (const netlist& n : r.netlists)
        for (const function& f : n.functions) texts.insert({f.name, f.header, f.missing});
    const surrogates names(all, texts);
    json doc = json::object();
    if (!o.values.empty()) {
        json set = json::object();
        for (const auto& [name, value] : o.values) set[names.encode(name)] = value;
        doc["set"] = set;
    }
    if (!o.headnotes.empty()) {
        json ranked = json::object();
        for (const auto& [name, value] : o.rankvalues) ranked[names.encode(name)] = value;
        doc["approximation"] = {{"eps", o.eps}, {"band_hz", {o.f1, o.f2}}, {"values", ranked}};
    }
    json netlists = json::array();
    for (const netlist& n : r.netlists) {
        json functions = json::array();
        for (const function& f : n.functions) {
            json fj = {{"name", f.name}, {"header", f.header}};
            if (!f.missing.empty()) {
                fj["missing"] = f.missing;
            } else {
                if (f.admittanceform) fj["admittance_form"] = true;
                fj["numerator"] = polynomialjson(f.numerator, names);
                fj["denominator"] = polynomialjson(f.denominator, names);
                auto found = o.approximations.find({n.number, f.name});
                if (found != o.approximations.end()) fj["approximation"] = approximationjson(found->second);
            }
            functions.push_back(std::move(fj));
        }
        netlists.push_back({{"number", n.number},
                            {"ports", {{n.ports[0], n.ports[1]}, {n.ports[2], n.ports[3]}}},
                            {"normalization", normalizationname(n.norm)},
                            {"functions", std::move(functions)}});
    }
    doc["netlists"] = std::move(netlists);
    out << names.restore(doc.dump(2)) << "\n";
}

}  // namespace qexport
