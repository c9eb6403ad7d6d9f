// Formulas as JSON, written with nlohmann-json.
#include <cmath>
#include <utility>

#include <nlohmann/json.hpp>

#include "writers/names.h"
#include "writers/writers.h"

namespace qexport {

namespace {

using json = nlohmann::ordered_json;

// The library holds valid UTF-8 only, so the lone surrogates that stand for
// bytes outside UTF-8 travel as private-use characters of a plane no name
// uses, and become their \udcXX escapes in the written text.
struct surrogates {
    char32_t base = 0xf0000;

    explicit surrogates(const std::set<std::string>& names) {
        for (char32_t candidate : {char32_t(0xf0000), char32_t(0x100000)}) {
            bool used = false;
            for (const std::string& name : names)
                for (char32_t cp : decodename(name)) used = used || (cp >= candidate + 0x80 && cp <= candidate + 0xff);
            if (!used) {
                base = candidate;
                return;
            }
        }
    }

    std::string encode(const std::string& raw) const {
        std::u32string text = decodename(raw);
        for (char32_t& cp : text)
            if (cp >= 0xdc80 && cp <= 0xdcff) cp = base + (cp - 0xdc00);
        return utf8of(text);
    }

    // Only a four-byte UTF-8 sequence can be a placeholder; the text between
    // them is copied as it stands.
    std::string restore(const std::string& written) const {
        std::string out;
        for (std::size_t k = 0; k < written.size();) {
            std::size_t next = k;
            while (next < written.size() && static_cast<unsigned char>(written[next]) < 0xf0) ++next;
            out.append(written, k, next - k);
            k = next;
            if (k == written.size()) break;
            bool placeholder = false;
            for (unsigned b = 0x80; b <= 0xff && !placeholder; ++b) {
                const std::string bytes = utf8of(std::u32string(1, base + b));
                if (written.compare(k, bytes.size(), bytes) == 0) {
                    static const char* hex = "0123456789abcdef";
                    out += std::string("\\udc") + hex[b >> 4] + hex[b & 15];
                    k += bytes.size();
                    placeholder = true;
                }
            }
            if (!placeholder) out += written[k++];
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
            for (const auto& [name, exponent] : t.symbols) symbols[names.encode(symbolname(name))] = exponent;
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
    const surrogates names(all);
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
