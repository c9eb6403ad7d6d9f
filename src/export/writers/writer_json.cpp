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

// The written text of a value, as nlohmann-json's dump with an indent of 2
// at the given depth, placeholders restored (a JSON text holds no line end
// inside its strings, so every line end starts a deeper line).
std::string dumped(const json& value, int depth, const surrogates& names) {
    const std::string text = names.restore(value.dump(2));
    const std::string margin(static_cast<std::size_t>(2 * depth), ' ');
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        out += c;
        if (c == '\n') out += margin;
    }
    return out;
}

std::string coefficient(const term& t) {
    const std::string text = coefficienttext(t);
    if (text == "inf" || text == "-inf") return "\"" + text + "\"";
    if (text.find("nan") != std::string::npos) return "\"nan\"";
    if (!t.computed && integertext(text)) return std::to_string(std::stoll(text));
    return json(t.coefficient).dump();
}

// Polynomials are written term by term as dump(2) lays them out, the names
// of the symbols written once each.
class polynomialwriter {
public:
    polynomialwriter(std::ostream& out, const surrogates& names) : out_(out), names_(names) {}

    void write(const polynomial& p, int depth) {
        if (p.columns.empty()) {
            out_ << "[]";
            return;
        }
        out_ << "[\n";
        for (std::size_t c = 0; c < p.columns.size(); ++c) {
            const column& col = p.columns[c];
            out_ << margin(depth + 1) << "{\n" << margin(depth + 2) << "\"power\": " << col.power << ",\n"
                 << margin(depth + 2) << "\"terms\": [\n";
            for (std::size_t k = 0; k < col.terms.size(); ++k) {
                writeterm(col.terms[k], depth + 3);
                out_ << (k + 1 < col.terms.size() ? ",\n" : "\n");
            }
            out_ << margin(depth + 2) << "]\n" << margin(depth + 1) << "}" << (c + 1 < p.columns.size() ? ",\n" : "\n");
        }
        out_ << margin(depth) << "]";
    }

private:
    void writeterm(const term& t, int depth) {
        out_ << margin(depth) << "{\n" << margin(depth + 1) << "\"coefficient\": " << coefficient(t) << ",\n"
             << margin(depth + 1) << "\"symbols\": ";
        if (t.symbols.empty()) {
            out_ << "{}\n";
        } else {
            out_ << "{\n";
            for (std::size_t k = 0; k < t.symbols.size(); ++k)
                out_ << margin(depth + 2) << key(t.symbols[k].first) << ": " << t.symbols[k].second
                     << (k + 1 < t.symbols.size() ? ",\n" : "\n");
            out_ << margin(depth + 1) << "}\n";
        }
        out_ << margin(depth) << "}";
    }

    const std::string& margin(int depth) {
        while (margins_.size() <= static_cast<std::size_t>(depth)) margins_.emplace_back(2 * margins_.size(), ' ');
        return margins_[static_cast<std::size_t>(depth)];
    }

    const std::string& key(symbolid id) {
        if (keys_.size() <= id) keys_.resize(id + 1);
        if (keys_[id].empty()) keys_[id] = names_.restore(json(names_.encode(symbolname(id))).dump());
        return keys_[id];
    }

    std::ostream& out_;
    const surrogates& names_;
    std::vector<std::string> margins_, keys_;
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

const char* normalizationname(normalization n) {
    return n == normalization::y0 ? "Y0" : n == normalization::z0 ? "Z0" : "unity";
}

}  // namespace

// The document of nlohmann-json's dump(2), written as it goes: only the small
// pieces are built as values.
void writejson(const run& r, const formatoptions& o, std::ostream& out) {
    std::set<std::string> all = symbolnames(r);
    for (const auto& value : o.values) all.insert(value.first);
    for (const auto& value : o.rankvalues) all.insert(value.first);
    const surrogates names(all);
    polynomialwriter polynomials(out, names);
    out << "{\n";
    if (!o.values.empty()) {
        json set = json::object();
        for (const auto& [name, value] : o.values) set[names.encode(name)] = value;
        out << "  \"set\": " << dumped(set, 1, names) << ",\n";
    }
    if (!o.headnotes.empty()) {
        json ranked = json::object();
        for (const auto& [name, value] : o.rankvalues) ranked[names.encode(name)] = value;
        const json approximation = {{"eps", o.eps}, {"band_hz", {o.f1, o.f2}}, {"values", ranked}};
        out << "  \"approximation\": " << dumped(approximation, 1, names) << ",\n";
    }
    out << "  \"netlists\": ";
    if (r.netlists.empty()) out << "[]";
    else out << "[\n";
    for (std::size_t k = 0; k < r.netlists.size(); ++k) {
        const netlist& n = r.netlists[k];
        const json head = {{"number", n.number},
                           {"ports", {{n.ports[0], n.ports[1]}, {n.ports[2], n.ports[3]}}},
                           {"normalization", normalizationname(n.norm)}};
        std::string opening = dumped(head, 2, names);
        opening.erase(opening.size() - 6);  // the closing "\n    }" of the head: the functions follow
        out << "    " << opening << ",\n      \"functions\": ";
        if (n.functions.empty()) out << "[]";
        else out << "[\n";
        for (std::size_t i = 0; i < n.functions.size(); ++i) {
            const function& f = n.functions[i];
            json fj = {{"name", f.name}, {"header", f.header}};
            if (!f.missing.empty()) fj["missing"] = f.missing;
            else if (f.admittanceform) fj["admittance_form"] = true;
            std::string fo = dumped(fj, 4, names);
            if (f.missing.empty()) {
                fo.erase(fo.size() - 10);  // "\n        }": the polynomials follow
                out << "        " << fo << ",\n          \"numerator\": ";
                polynomials.write(f.numerator, 5);
                out << ",\n          \"denominator\": ";
                polynomials.write(f.denominator, 5);
                auto found = o.approximations.find({n.number, f.name});
                if (found != o.approximations.end())
                    out << ",\n          \"approximation\": " << dumped(approximationjson(found->second), 5, names);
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
