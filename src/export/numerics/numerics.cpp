// Numeric evaluation of printed polynomials at a complex frequency.
#include "numerics/numerics.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_map>

#include "writers/names.h"
#include "writers/numberformat.h"

namespace qexport {

// Puts numbers into printed polynomials, either summing each column to a coefficient for
// evaluation at a complex frequency or multiplying the values into the terms in place. Functions
// that take a valuemap first turn it into this table, indexed by symbol id, so that each factor
// costs an array access and not a search by name. The table covers the symbols that exist when it
// is built. A symbol without a value reads as 0 and the sums do not report it, so callers need
// unvalued or numericready first.
valuetable::valuetable(const valuemap& values) : value(symbolcount(), 0.0), known(symbolcount(), 0) {
    for (symbolid id = 0; id < value.size(); ++id) {
        auto found = values.find(symbolname(id));
        if (found == values.end()) continue;
        value[id] = found->second;
        known[id] = 1;
    }
}

namespace {

// pow(x, 1) is x, which saves the call where most exponents are 1.
double power(double x, symbolpower exponent) { return exponent == 1 ? x : std::pow(x, exponent); }

}  // namespace

// The term 3 a^2 b with a = 2 and b = 5 gives 3 * 4 * 5 = 60.
double termvalue(const termview& t, const valuetable& values) {
    double v = t.coefficient;
    for (const auto& [id, exponent] : t.symbols) v *= power(values.value[id], exponent);
    return v;
}

// Builds a whole table for a single term; a loop over terms should build one itself and use the
// overload above.
double termvalue(const termview& t, const valuemap& values) { return termvalue(t, valuetable(values)); }

// The result has one entry per column in the printed order, even where the terms cancel to 0.
columnsums sumcolumns(const polynomial& p, const valuemap& map) {
    const valuetable values(map);
    columnsums sums;
    sums.reserve(p.columns.size());
    for (const column& c : p.columns) {
        double coefficient = 0.0;
        for (const termview& t : c.terms) coefficient += termvalue(t, values);
        sums.emplace_back(c.power, coefficient);
    }
    return sums;
}

// Horner's rule over the printed columns, which may skip powers.
std::complex<double> evaluate(const columnsums& p, std::complex<double> s) {
    // Runs from the highest power down, so the columns must be in ascending order. Each step
    // multiplies by s to the distance to the next lower column, the last one by its own power. For
    // 2 s + 3 s^4 the sum becomes 3 s^3, then (3 s^3 + 2) s. No columns give 0.
    std::complex<double> sum = 0.0;
    for (auto c = p.rbegin(); c != p.rend(); ++c) {
        int gap = (c + 1 == p.rend()) ? c->first : c->first - (c + 1)->first;
        sum = (sum + c->second) * std::pow(s, gap);
    }
    return sum;
}

// Sums every term again on each call; over many frequencies it is cheaper to call sumcolumns once
// and evaluate its result.
std::complex<double> evaluate(const polynomial& p, std::complex<double> s, const valuemap& values) {
    return evaluate(sumcolumns(p, values), s);
}

// Each name is listed once, in the order of first appearance, with seen marking the ids already
// taken.
std::vector<std::string> unvalued(const polynomial& p, const valuemap& map) {
    const valuetable values(map);
    std::vector<char> seen(symbolcount(), 0);
    std::vector<std::string> names;
    for (const column& c : p.columns)
        c.terms.eachsymbol([&](const factor& symbol) {
            if (!values.has(symbol.first) && !seen[symbol.first]) {
                seen[symbol.first] = 1;
                names.push_back(symbolname(symbol.first));
            }
        });
    return names;
}

namespace {

// Four codes a step: the hash is a chain of multiplications, each waiting
// for the one before.
std::uint64_t symbolshash(factorspan symbols) {
    // The length goes into the seed because the leftover codes are packed without a mark of how
    // many there are.
    std::uint64_t h = 0x9e3779b97f4a7c15u ^ symbols.codecount();
    const symbolcode* codes = symbols.codes();
    std::size_t k = 0;
    for (; k + 4 <= symbols.codecount(); k += 4) {
        std::uint64_t word;
        std::memcpy(&word, codes + k, sizeof word);
        h = (h ^ word) * 0xff51afd7ed558ccdu;
        h ^= h >> 29;
    }
    std::uint64_t rest = 0;
    for (; k < symbols.codecount(); ++k) rest = rest << 16 | codes[k];
    h = (h ^ rest) * 0xff51afd7ed558ccdu;
    // Folds high bits into the low ones, which gather uses as the slot number.
    return h ^ (h >> 33);
}

// The valued symbols of every term go into its coefficient.
void multiplyout(termlist& terms, const valuetable& values) {
    // Returning false removes the symbol from its term, true keeps it. With a = 2 known, 3 a b
    // becomes 6 b and is marked as computed, which substitute looks at later.
    terms.rewrite([&](double& coefficient, factor symbol, bool& computed) {
        if (!values.has(symbol.first)) return true;
        coefficient *= power(values.value[symbol.first], symbol.second);
        computed = true;
        return false;
    });
}

// Terms with the same symbols, in the order they came: each adds to the
// first of them and is left out of keep. The first ones are found in an
// open-addressed table, by a hash of their symbols; the hashes are taken a
// batch ahead and their slots fetched early, since a large column's table
// is past the caches.
void gather(termlist& terms, std::vector<char>& keep) {
    // A power of two lets a mask replace the modulo, and at least twice as many slots as terms
    // guarantees a free one to end each probe. Five terms get 16 slots.
    std::size_t size = 2;
    while (size < 2 * terms.size()) size <<= 1;
    // Positions are stored plus 1 so that 0 can mean an empty slot.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> slots(size);  // high bits of the hash, position + 1
    keep.assign(terms.size(), 1);
    constexpr std::uint32_t batch = 16;
    std::uint64_t hashes[batch];
    for (std::uint32_t from = 0; from < terms.size(); from += batch) {
        const std::uint32_t count = std::min<std::uint32_t>(batch, static_cast<std::uint32_t>(terms.size()) - from);
        for (std::uint32_t i = 0; i < count; ++i) {
            hashes[i] = symbolshash(terms[from + i].symbols);
            __builtin_prefetch(&slots[hashes[i] & (size - 1)]);
        }
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint32_t k = from + i;
            const factorspan symbols = terms[k].symbols;
            const std::uint32_t high = static_cast<std::uint32_t>(hashes[i] >> 32);
            for (std::size_t at = hashes[i] & (size - 1);; at = (at + 1) & (size - 1)) {
                auto& slot = slots[at];
                if (slot.second == 0) {
                    slot = {high, k + 1};
                    break;
                }
                const std::uint32_t first = slot.second - 1;
                // The high hash bits rule out most other terms cheaply; equality of the symbols
                // decides.
                if (slot.first == high && terms[first].symbols == symbols) {
                    // Terms 2b, 3c, 4b become 6b, 3c, 4b with keep 1, 1, 0. Nothing is removed
                    // yet, so the positions in the table stay valid.
                    terms.setcomputed(first, terms[first].coefficient + terms[k].coefficient);
                    keep[k] = 0;
                    break;
                }
            }
        }
    }
}

}  // namespace

void substitute(polynomial& p, const valuemap& map) {
    const valuetable values(map);
    std::vector<char> keep;
    for (column& c : p.columns) {
        termlist& terms = c.terms;
        // Values go in before gathering, because terms such as a c and b c have the same symbols
        // only once a and b are numbers.
        multiplyout(terms, values);
        gather(terms, keep);
        bool all = true;
        for (std::size_t k = 0; k < terms.size(); ++k) {
            const termview t = terms[k];
            // Only a zero that arose from the computation is dropped; a term printed with
            // coefficient 0 and left untouched stays.
            if (keep[k] && t.computed && t.coefficient == 0.0) keep[k] = 0;
            all = all && keep[k];
        }
        if (!all) terms.retain(keep);
    }
    // Removing emptied columns keeps the last column the highest power that still has terms.
    p.columns.erase(std::remove_if(p.columns.begin(), p.columns.end(), [](const column& c) { return c.terms.empty(); }),
                    p.columns.end());
}

std::vector<double> coefficients(const polynomial& p, const valuemap& map) {
    const valuetable values(map);
    // Entry k belongs to s^k, with 0 for powers that are not printed: columns 0 and 3 give four
    // entries. The length follows the highest power, which powersbounded limits.
    std::vector<double> c(p.columns.empty() ? 0 : p.columns.back().power + 1, 0.0);
    for (const column& col : p.columns)
        for (const termview& t : col.terms) c[col.power] += termvalue(t, values);
    return c;
}

// A polynomial without columns vanishes too. The comparison is with exact 0, without a tolerance.
bool vanishes(const polynomial& p, const valuemap& values) {
    for (double c : coefficients(p, values))
        if (c != 0.0) return false;
    return true;
}

// Stops at the first polynomial above the limit. Testing the last column suffices because the
// powers ascend.
bool powersbounded(const run& r, std::string& error) {
    for (const netlist& n : r.netlists)
        for (const function& f : n.functions)
            for (const polynomial* p : {&f.numerator, &f.denominator})
                if (!p->columns.empty() && p->columns.back().power > largestpower) {
                    error = "netlist " + std::to_string(n.number) + ", " + f.name + ": s^" +
                            std::to_string(p->columns.back().power) + " is above s^" + std::to_string(largestpower) +
                            ", the largest power quelorn prints";
                    return false;
                }
    return true;
}

// Functions with missing parts are skipped. Admittance form ends the check at once, while names
// without a value are collected over the whole run and reported together.
bool numericready(const run& r, const valuemap& values, std::string& error) {
    std::vector<std::string> names;
    for (const netlist& n : r.netlists)
        for (const function& f : n.functions) {
            if (!f.missing.empty()) continue;
            if (f.admittanceform) {
                error = "netlist " + std::to_string(n.number) + ", " + f.name +
                        ": printed in admittance form (trace bit 16), no numbers are computed from it";
                return false;
            }
            for (const polynomial* p : {&f.numerator, &f.denominator})
                for (const std::string& name : unvalued(*p, values))
                    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
        }
    if (names.empty()) return true;
    error = "no value given (--set) for";
    for (const std::string& name : names) error += " " + displayname(name);
    return false;
}

}  // namespace qexport
