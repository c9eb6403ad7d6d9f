// --format arrays read back as the manual page lays it out, by a reader of
// its own: the same terms, coefficients bit for bit, texts and symbols as the
// JSON, on golden and gallery runs and under --set.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "process.h"

namespace {

using json = nlohmann::ordered_json;

// Reads the binary part front to back. It keeps a reference, so the output string must outlive it,
// and each read moves the position, so calls must follow the order of the layout.
struct cursor {
    const std::string& data;
    std::size_t at = 0;

    std::uint64_t number(int bytes) {
        if (at + bytes > data.size()) throw std::out_of_range("past the end");
        std::uint64_t v = 0;
        // The lowest byte comes first: the bytes 01 02 give 513. The cast to unsigned char keeps a
        // byte above 127 from being widened as a negative number.
        for (int k = 0; k < bytes; ++k) v |= std::uint64_t(static_cast<unsigned char>(data[at + k])) << (8 * k);
        at += static_cast<std::size_t>(bytes);
        return v;
    }
    std::vector<std::uint64_t> numbers(std::uint64_t count, int bytes) {
        std::vector<std::uint64_t> v;
        for (std::uint64_t k = 0; k < count; ++k) v.push_back(number(bytes));
        return v;
    }
};

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

double asdouble(std::uint64_t bits) {
    double x;
    // Copies the bit pattern, so NaNs and signed zeros arrive unchanged.
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

// The JSON's text of a coefficient, as the arrays write it: no quotes.
std::string coefficienttext(const json& c) { return c.is_string() ? c.get<std::string>() : c.dump(); }

void expectsamepolynomial(cursor& in, const json& columns, const json& symbols) {
    // The four counts lead the polynomial: columns, terms, factors and bytes of text. They size
    // all the arrays that follow, which is why they are read first and in this order.
    const std::uint64_t k = in.number(8), t = in.number(8), f = in.number(8), b = in.number(8);
    ASSERT_EQ(k, columns.size());
    // The ends are running totals over the whole polynomial, not lengths: columns of 2 and 3 terms
    // have the ends 2 and 5.
    const auto powers = in.numbers(k, 8), columnends = in.numbers(k, 8);
    const auto coefficients = in.numbers(t, 8), termends = in.numbers(t, 8);
    const auto ids = in.numbers(f, 2), exponents = in.numbers(f, 2);
    ASSERT_LE(in.at + b, in.data.size());
    const std::string texts = in.data.substr(in.at, b);
    // Zero bytes fill up to the next multiple of 8, so the next polynomial starts aligned. Texts
    // ending at byte 1003 are followed by five of them.
    in.at += b;
    while (in.at % 8 != 0) EXPECT_EQ(in.number(1), 0u);
    // These three run on across the columns and are not reset, since the arrays are flat. At the
    // end they must equal the counts read at the top.
    std::size_t term = 0, factor = 0, text = 0;
    for (std::size_t c = 0; c < k; ++c) {
        EXPECT_EQ(powers[c], columns[c].at("power").get<std::uint64_t>());
        for (const json& want : columns[c].at("terms")) {
            ASSERT_LT(term, t);
            const json& coefficient = want.at("coefficient");
            const double got = asdouble(coefficients[term]);
            // The JSON gives a coefficient as a string where the arrays hold no finite double. The
            // exact digits are then compared through the text alone.
            if (coefficient.is_string()) {
                EXPECT_FALSE(std::isfinite(got));
            } else {
                const double expected = coefficient.get<double>();
                // Comparing bytes is stricter than comparing values: 0.0 and -0.0 would differ
                // here.
                EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << got << " " << expected;
            }
            const std::size_t line = texts.find('\n', text);
            ASSERT_NE(line, std::string::npos);
            EXPECT_EQ(texts.substr(text, line - text), coefficienttext(coefficient));
            text = line + 1;
            // The end of the term less the factors already used is its number of symbols, which
            // may be 0 for a plain number.
            ASSERT_EQ(termends[term] - factor, want.at("symbols").size());
            for (const auto& [name, exponent] : want.at("symbols").items()) {
                ASSERT_LT(ids[factor], symbols.size());
                EXPECT_EQ(symbols[ids[factor]].get<std::string>(), name);
                EXPECT_EQ(exponents[factor], exponent.get<std::uint64_t>());
                ++factor;
            }
            ++term;
        }
        EXPECT_EQ(columnends[c], term);
    }
    EXPECT_EQ(term, t);
    EXPECT_EQ(factor, f);
    EXPECT_EQ(text, b);
}

void expectsameasjson(const std::string& output, const std::vector<std::string>& args) {
    const outcome arrays = quelornexport(concat({"--format", "arrays"}, args), output);
    const outcome text = quelornexport(concat({"--format", "json"}, args), output);
    ASSERT_EQ(arrays.status, 0) << arrays.err;
    ASSERT_EQ(text.status, 0) << text.err;
    const std::string first = "quelorn-export arrays 1 ";
    ASSERT_EQ(arrays.out.compare(0, first.size(), first), 0);
    const std::size_t line = arrays.out.find('\n');
    // The first line ends with the size in bytes of the JSON head, which starts right after the
    // newline.
    const std::size_t headsize = std::stoul(arrays.out.substr(first.size(), line - first.size()));
    json head = json::parse(arrays.out.substr(line + 1, headsize));
    const json doc = json::parse(text.out);
    cursor in{arrays.out, line + 1 + headsize};
    // At least one newline follows the head, then more up to a multiple of 8. A head that ends
    // exactly on such a multiple is followed by eight.
    do EXPECT_EQ(in.number(1), std::uint64_t('\n'));
    while (in.at % 8 != 0);
    const json symbols = head.at("symbols");
    head.erase("symbols");
    ASSERT_EQ(head.at("netlists").size(), doc.at("netlists").size());
    for (std::size_t n = 0; n < doc.at("netlists").size(); ++n) {
        const json& want = doc["netlists"][n];
        json& got = head["netlists"][n];
        ASSERT_EQ(got.at("functions").size(), want.at("functions").size());
        for (std::size_t i = 0; i < want.at("functions").size(); ++i) {
            const json& f = want["functions"][i];
            // A missing function has no polynomials in the binary part, so reading on for it would
            // shift everything after it.
            if (f.contains("missing")) continue;
            SCOPED_TRACE(f.at("name").get<std::string>());
            expectsamepolynomial(in, f.at("numerator"), symbols);
            expectsamepolynomial(in, f.at("denominator"), symbols);
            json& g = got["functions"][i];
            // The head is completed with the JSON's polynomials, already checked against the
            // arrays, so that one comparison at the end covers all the rest. ordered_json compares
            // the order of keys too, hence the copy and the moving of the approximation.
            const json place = g;
            g["numerator"] = f.at("numerator");
            g["denominator"] = f.at("denominator");
            // The JSON's order: the polynomials before the approximation.
            if (place.contains("approximation")) {
                g.erase("approximation");
                g["approximation"] = place.at("approximation");
            }
        }
    }
    // Bytes left over would mean data that no polynomial accounts for.
    EXPECT_EQ(in.at, arrays.out.size());
    EXPECT_EQ(head, doc);
}

TEST(ExportArrays, GiveTheTermsOfTheJsonOfTheGallery) {
    std::vector<std::filesystem::path> outputs;
    for (const auto& entry : std::filesystem::directory_iterator(EXAMPLES_DIR))
        if (entry.path().extension() == ".out") outputs.push_back(entry.path());
    // Guards against an empty or wrong directory, where the loop below would pass without checking
    // anything.
    ASSERT_GT(outputs.size(), 20u);
    for (const auto& path : outputs) {
        SCOPED_TRACE(path.string());
        expectsameasjson(readtextfile(path.string()), {});
    }
    for (const char* name : {"hostile_numbers", "two_netlists", "stop_error_after_netlist", "units_carry_over"}) {
        SCOPED_TRACE(name);
        expectsameasjson(readtextfile(std::string(GOLDEN_DIR) + "/" + name + ".out"), {});
    }
}

TEST(ExportArrays, GiveTheValuesComputedUnderSetAndTheApproximation) {
    const std::string lowpass = readtextfile(std::string(EXAMPLES_DIR) + "/lowpass.out");
    expectsameasjson(lowpass, {"--set", "r1=1.1,c1=3.3e-9"});
    expectsameasjson(lowpass, {"--set", "r1=1k,r2=22k,c1=100n,c2=1n,U=1"});
    expectsameasjson(lowpass, {"--set", "r1=1k,r2=22k,c1=100n,c2=1n,U=1", "--sweep", "10:1e5:5", "--approx", "0.05"});
}

}  // namespace
