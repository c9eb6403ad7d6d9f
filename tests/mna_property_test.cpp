// Every printed network function against modified nodal analysis. Random
// netlists go through the whole program; each function block is read back,
// evaluated at random complex frequencies and symbol values, and compared with
// the same two-port parameter solved from the element equations. Whether a
// numerator vanishes or the equations are singular is decided exactly, modulo a
// prime, so a printed 0 is never excused by a tolerance.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/analyze.h"
#include "harness.h"
#include "input/network_tables.h"
#include "mna.h"
#include "output_reader.h"

namespace {

using mna::complexd;
using mna::kind;
using mna::modp;

// ---------------------------------------------------------------------------
// Random netlists.

struct kindinfo {
    kind type;
    std::vector<const char*> prefixes;  // case variants the reader takes for this kind
    int weight;
    int generated, passive, active;     // what its expansion takes
};

const std::vector<kindinfo> kinds = {
    {kind::r, {"r", "R"}, 6, 0, 1, 0},
    {kind::l, {"l", "L"}, 3, 0, 1, 0},
    {kind::c, {"c", "C"}, 3, 0, 1, 0},
    {kind::g, {"g", "G"}, 3, 0, 1, 0},
    {kind::y, {"y", "Y"}, 2, 0, 1, 0},
    {kind::z, {"z", "Z"}, 2, 0, 1, 0},
    {kind::gm, {"gm", "GM", "Gm", "gM"}, 2, 0, 0, 1},
    {kind::gy, {"gy", "GY", "Gy", "gY"}, 2, 0, 0, 2},
    {kind::o, {"o", "O"}, 1, 0, 0, 1},
    {kind::u, {"u", "U"}, 2, 1, 1, 2},
    {kind::b, {"b", "B"}, 2, 1, 1, 2},
    {kind::rm, {"rm", "RM", "Rm", "rM"}, 2, 2, 2, 3},
    {kind::m, {"m", "M"}, 1, 6, 4, 6},
};

// Whether side 0 (the output, or the one port) or side 1 (the input) of an
// element fixes a relation between its two node voltages.
bool ties(kind k, int side) {
    switch (k) {
    case kind::gm: case kind::o:
        return false;
    case kind::u:
        return side == 0;
    case kind::b:
        return side == 1;
    default:
        return true;
    }
}

// A norator takes away the equation of its nodes and a nullator adds one, so a
// network with many of them is mostly singular; a few keep most functions defined.
bool nullorkind(kind k) { return k == kind::o || k == kind::u || k == kind::b || k == kind::rm || k == kind::m; }

// Values the reader takes exactly and whose products stay exact in doubles, so
// that the program's numeric sums are exact and a vanishing one prints 0.
const std::vector<const char*> valuetexts = {"0.25", "0.5", "5e-1", "0.75", "1.25", "1.5", "2",
                                             "2.5",  "3",   "4",    "5",    "10",   "1e3",  "-1.5"};

// Labels, typed and generated, stay below the parser's node limit with the port
// element's node; the edge counts below theirs.
constexpr int nodebudget = 33;
constexpr int passivebudget = 58;  // besides the port element
constexpr int activebudget = 29;
// The enumeration's cost grows fast with the edges the expansions add; these keep
// the slowest netlists to a second or so.
constexpr int nullorbudget = 2;
constexpr int enumerationactive = 14;

struct generated {
    mna::network net;
    std::vector<std::string> pnames;
    bool nstatement = false;
    unsigned testbits = 0;
    bool numeric = false;  // some element carries a value
    std::string text;
};

class generator {
public:
    explicit generator(std::uint64_t seed) : rng_(seed) {}

    // admittancereading: t 16, and no l or m, whose admittance reading is not a
    // plain substitution.
    generated netlist(bool admittancereading) {
        generated g;
        std::vector<int> labels = randomlabels(3 + pick(5));
        std::vector<kindinfo> chosen = randomkinds(4 + pick(7), admittancereading);
        std::vector<bool> conducting;
        for (const kindinfo& k : chosen)
            for (int side = 0; side < mna::terminals(k.type) / 2; ++side) conducting.push_back(ties(k.type, side));
        std::vector<std::pair<int, int>> pairs = connectedpairs(labels, conducting);

        std::map<std::string, const char*> valueof;  // nullptr: symbolic
        std::size_t next = 0;
        for (const kindinfo& k : chosen) {
            mna::element e;
            e.type = k.type;
            std::vector<const mna::element*> earlier;
            for (const mna::element& x : g.net.elements)
                if (x.type == k.type) earlier.push_back(&x);
            // Now and then an element again under an earlier text: the same symbol.
            e.name = !earlier.empty() && pick(4) == 0 ? earlier[pick(int(earlier.size()))]->name : randomname(k);
            for (int side = 0; side < mna::terminals(e.type) / 2; ++side) {
                e.labels.push_back(pairs[next].first);
                e.labels.push_back(pairs[next].second);
                ++next;
            }
            if (!valueof.count(e.name))
                valueof[e.name] = e.type != kind::o && pick(10) < 3 ? valuetexts[pick(int(valuetexts.size()))] : nullptr;
            g.net.elements.push_back(e);
        }
        // A value belongs to the name: it may be typed after any of its elements.
        for (const auto& [name, text] : valueof) {
            if (text == nullptr) continue;
            std::vector<mna::element*> same;
            for (mna::element& e : g.net.elements)
                if (e.name == name) same.push_back(&e);
            bool typed = false;
            for (mna::element* e : same) {
                e->value = std::strtod(text, nullptr);
                if (pick(2) == 0) {
                    e->valuetext = text;
                    typed = true;
                }
            }
            if (!typed) same[pick(int(same.size()))]->valuetext = text;
            g.numeric = true;
        }
        g.net.port = randomports(labels);
        g.net.portline = pick(int(g.net.elements.size()) + 1);
        const int n = pick(5);
        g.nstatement = n < 4;
        g.net.normalization = n < 4 ? n : 0;
        if (pick(3) != 0) {
            const int count = 1 + pick(6);
            for (int k = 0; k < count; ++k) {
                const mna::twoportfunction& f = mna::functions()[pick(32)];
                g.pnames.push_back(pick(2) ? f.name : f.upper);
            }
        }
        g.testbits = admittancereading ? 16 : 0;
        g.text = mna::netlisttext(g.net, g.pnames, g.testbits, g.nstatement);
        return g;
    }

    std::mt19937_64& rng() { return rng_; }

private:
    int pick(int n) { return static_cast<int>(rng_() % static_cast<std::uint64_t>(n)); }

    std::vector<int> randomlabels(int count) {
        std::vector<int> labels;
        if (pick(10) < 7) labels.push_back(0);
        while (static_cast<int>(labels.size()) < count) {
            const int label = pick(10) == 0 ? 900 + pick(100) : 1 + pick(30);
            if (std::find(labels.begin(), labels.end(), label) == labels.end()) labels.push_back(label);
        }
        std::shuffle(labels.begin(), labels.end(), rng_);
        return labels;
    }

    std::vector<kindinfo> randomkinds(int count, bool admittancereading) {
        int total = 0;
        for (const kindinfo& k : kinds) total += k.weight;
        int nodes = 7, passive = 0, active = 0, nullors = 0;  // the most labels, then what the expansions add
        std::vector<kindinfo> chosen;
        while (static_cast<int>(chosen.size()) < count) {
            int w = pick(total);
            std::size_t i = 0;
            while (w >= kinds[i].weight) w -= kinds[i++].weight;
            const kindinfo& k = kinds[i];
            if (admittancereading && (k.type == kind::l || k.type == kind::m)) continue;
            const bool fits = nodes + k.generated <= nodebudget && passive + k.passive <= passivebudget &&
                              active + k.active <= std::min(activebudget, enumerationactive) &&
                              (!nullorkind(k.type) || nullors < nullorbudget);
            const kindinfo& taken = fits ? k : kinds[0];
            nodes += taken.generated;
            passive += taken.passive;
            active += taken.active;
            nullors += nullorkind(taken.type);
            chosen.push_back(taken);
        }
        return chosen;
    }

    std::string randomname(const kindinfo& k) {
        static const std::vector<const char*> suffixes = {"1", "2", "3", "x", "10", "_load", "out12345"};
        if (k.type == kind::o && pick(4) == 0) return "o";  // the text of every generated nullor
        return std::string(k.prefixes[pick(int(k.prefixes.size()))]) + suffixes[pick(int(suffixes.size()))];
    }

    // A label other than a.
    int otherthan(const std::vector<int>& labels, int a) {
        const int n = static_cast<int>(labels.size());
        const int at = static_cast<int>(std::find(labels.begin(), labels.end(), a) - labels.begin());
        return labels[(at + 1 + pick(n - 1)) % n];
    }

    // Node pairs of all element sides. labels.size() - 1 sides span the labels,
    // so that the network is connected with every two-port read as two
    // one-ports; they are taken from the sides that tie node voltages together
    // while there are such, so that few nodes hang on a controlling input or a
    // current source alone. The rest go anywhere, now and then on a single node.
    std::vector<std::pair<int, int>> connectedpairs(std::vector<int>& labels, const std::vector<bool>& conducting) {
        const int sides = static_cast<int>(conducting.size());
        std::vector<int> tying, loose;
        for (int k = 0; k < sides; ++k) (conducting[k] ? tying : loose).push_back(k);
        std::shuffle(tying.begin(), tying.end(), rng_);
        std::shuffle(loose.begin(), loose.end(), rng_);
        tying.insert(tying.end(), loose.begin(), loose.end());
        if (labels.size() > tying.size() + 1) labels.resize(tying.size() + 1);
        std::vector<bool> spanning(sides, false);
        for (std::size_t k = 0; k + 1 < labels.size(); ++k) spanning[tying[k]] = true;
        const int n = static_cast<int>(labels.size());
        int joined = 1;
        std::vector<std::pair<int, int>> pairs;
        for (int k = 0; k < sides; ++k) {
            int a, b;
            if (spanning[k]) {
                a = labels[pick(joined)];
                b = labels[joined++];
            } else {
                a = labels[pick(n)];
                b = pick(25) == 0 ? a : otherthan(labels, a);
            }
            if (pick(2)) std::swap(a, b);
            pairs.emplace_back(a, b);
        }
        return pairs;
    }

    std::array<int, 4> randomports(const std::vector<int>& labels) {
        const int i = labels[pick(int(labels.size()))];
        const int j = otherthan(labels, i);
        int k = labels[pick(int(labels.size()))];
        int l = otherthan(labels, k);
        switch (pick(8)) {
        case 0: case 1:  // grounded two-port
            l = j;
            k = otherthan(labels, j);
            break;
        case 2:  // one port read twice
            k = i;
            l = j;
            break;
        case 3:  // the same port reversed
            k = j;
            l = i;
            break;
        case 4:  // port 2 begins where port 1 ends
            k = j;
            l = otherthan(labels, j);
            break;
        default:
            break;
        }
        return {i, j, k, l};
    }

    std::mt19937_64 rng_;
};

// ---------------------------------------------------------------------------
// Comparison.

// The functions the p statements select, in printing order; all without any.
std::vector<const mna::twoportfunction*> selected(const std::vector<std::string>& pnames) {
    std::set<const mna::twoportfunction*> chosen;
    for (const std::string& name : pnames) chosen.insert(mna::findfunction(name));
    std::vector<const mna::twoportfunction*> list;
    for (const mna::twoportfunction& f : mna::functions())
        if (pnames.empty() || chosen.count(&f)) list.push_back(&f);
    return list;
}

// Names that stay symbols in the printed functions.
std::set<std::string> symbolnames(const mna::network& net, bool scattering) {
    std::set<std::string> names;
    for (const mna::element& e : net.elements)
        if (e.type != kind::o && e.value == 0.0) names.insert(e.name);
    const std::string reference = mna::normalizationsymbol(net.normalization);
    if (scattering && !reference.empty()) names.insert(reference);
    return names;
}

template <typename T>
mna::point<T> randompoint(std::mt19937_64& rng, const std::set<std::string>& names);

template <>
mna::point<modp> randompoint(std::mt19937_64& rng, const std::set<std::string>& names) {
    auto draw = [&] {
        modp x;
        x.v = 2 + rng() % (modp::prime - 3);
        return x;
    };
    mna::point<modp> x;
    x.s = draw();
    for (const std::string& name : names) x.symbols[name] = draw();
    return x;
}

template <>
mna::point<complexd> randompoint(std::mt19937_64& rng, const std::set<std::string>& names) {
    std::uniform_real_distribution<double> magnitude(0.5, 2.0), angle(-3.0, 3.0);
    mna::point<complexd> x;
    x.s = std::polar(magnitude(rng), angle(rng));
    for (const std::string& name : names) x.symbols[name] = magnitude(rng);
    return x;
}

std::string describe(complexd z) {
    std::ostringstream text;
    text.precision(12);
    text << z;
    return text.str();
}

std::string describe(const mna::point<complexd>& x) {
    std::string text = "s = " + describe(x.s);
    for (const auto& [name, value] : x.symbols) text += ", " + name + " = " + describe(value);
    return text;
}

struct tally {
    int netlists = 0;
    int functions = 0;
    int compared = 0;  // functions compared by value (both polynomials non-zero)
    int vanishing = 0; // numerator 0 over a non-zero denominator
    int singular = 0;  // denominator 0
    double worst = 0;  // largest error seen, as a fraction of the tolerance
};

constexpr int complexpoints = 3;

// Runs the netlists as one input and checks every printed function; returns
// false on any mismatch.
bool checkinput(const std::vector<const generated*>& netlists, std::mt19937_64& rng, tally& t) {
    std::string text;
    std::vector<std::pair<const generated*, const mna::twoportfunction*>> expected;
    for (const generated* g : netlists) {
        text += g->text;
        for (const mna::twoportfunction* f : selected(g->pnames)) expected.emplace_back(g, f);
    }
    SCOPED_TRACE("input:\n" + text);
    const std::string output = runinput(text);
    std::vector<output_reader::functionblock> blocks;
    std::string error;
    if (!output_reader::readblocks(output, blocks, error)) {
        ADD_FAILURE() << error << "\noutput:\n" << output;
        return false;
    }
    if (blocks.size() != expected.size()) {
        ADD_FAILURE() << blocks.size() << " function blocks printed, " << expected.size() << " selected\noutput:\n"
                      << output;
        return false;
    }
    ++t.netlists;
    bool ok = true;
    for (std::size_t k = 0; k < blocks.size(); ++k) {
        const generated& g = *expected[k].first;
        const mna::twoportfunction& f = *expected[k].second;
        const bool admittancereading = (g.testbits & 16) != 0;
        SCOPED_TRACE(netlists.size() == 1 ? std::string("the input's only netlist")
                     : &g == netlists.back() ? std::string("the input's second netlist")
                                             : std::string("the input's first netlist"));
        const output_reader::functionblock& block = blocks[k];
        ++t.functions;
        const std::string header = mna::headerline(f, g.net);
        if (block.header != header) {
            ADD_FAILURE() << "function " << f.name << ": header\n" << block.header << "\nexpected\n" << header;
            ok = false;
            continue;
        }
        if (!admittancereading && !block.traces.empty()) {
            ADD_FAILURE() << "function " << f.name << ": unexpected lines before the numerator:\n" << block.traces;
            ok = false;
        }
        const std::set<std::string> names = symbolnames(g.net, f.scattering);

        const mna::point<modp> exact = randompoint<modp>(rng, names);
        const mna::ratio<modp> r = mna::evaluate(g.net, f, exact, admittancereading);
        const bool numzero = r.num == modp(0), denzero = r.den == modp(0);
        if (numzero != block.numerator.iszero() || denzero != block.denominator.iszero()) {
            ADD_FAILURE() << "function " << f.name << ": " << block.header << "\nprinted numerator "
                          << (block.numerator.iszero() ? "0" : "non-zero") << ", denominator "
                          << (block.denominator.iszero() ? "0" : "non-zero") << "; the network equations give "
                          << (numzero ? "0" : "non-zero") << " over " << (denzero ? "0 (singular)" : "non-zero");
            ok = false;
            continue;
        }
        t.vanishing += numzero && !denzero;
        t.singular += denzero;
        if (numzero || denzero) continue;
        ++t.compared;
        for (int p = 0; p < complexpoints; ++p) {
            const mna::point<complexd> x = randompoint<complexd>(rng, names);
            const mna::ratio<complexd> m = mna::evaluate(g.net, f, x, admittancereading);
            const complexd reference = m.num / m.den;
            std::map<std::string, complexd> symbols(x.symbols.begin(), x.symbols.end());
            const output_reader::evaluation n = output_reader::evaluate(block.numerator, x.s, symbols, !g.numeric);
            const output_reader::evaluation d = output_reader::evaluate(block.denominator, x.s, symbols, !g.numeric);
            if (!n.unknown.empty() || !d.unknown.empty()) {
                ADD_FAILURE() << "function " << f.name << ": " << block.header << "\nprints the symbol "
                              << (n.unknown.empty() ? d.unknown : n.unknown) << ", which has no symbolic value";
                ok = false;
                break;
            }
            const complexd printed = n.value / d.value;
            // Cancellation among the printed terms scales both the rounding of
            // the six printed digits and the error of the evaluation itself.
            const double relative = (n.rounding + 1e-9 * n.absolute) / std::abs(n.value) +
                                    (d.rounding + 1e-9 * d.absolute) / std::abs(d.value);
            const double tolerance = 2.0 * relative * std::abs(printed) + 1e-10 * std::abs(reference);
            const double error = std::abs(printed - reference);
            t.worst = std::max(t.worst, error / tolerance);
            if (!(error <= tolerance)) {
                ADD_FAILURE() << "function " << f.name << ": " << block.header << "\nat " << describe(x)
                              << "\nprinted " << describe(printed) << ", network equations " << describe(reference)
                              << " (tolerance " << tolerance << ")";
                ok = false;
                break;
            }
        }
    }
    return ok;
}

int netlistcount(int fallback) {
    const char* text = std::getenv("QUELORN_MNA_NETLISTS");
    if (text == nullptr || *text == '\0') return fallback;
    const int count = std::atoi(text);
    return count > 0 ? count : fallback;
}

// Whole runs leave the counters and trace bits of their last netlist behind;
// other tests expect those of a fresh run.
class MnaProperty : public ::testing::Test {
protected:
    int savedserial = 0;
    int savednetlist = 0;
    int savedbits = 0;
    void SetUp() override {
        savedserial = formula_serial;
        savednetlist = netlist_number;
        savedbits = testbits;
    }
    void TearDown() override {
        formula_serial = savedserial;
        netlist_number = savednetlist;
        testbits = savedbits;
    }

    // Netlist k always comes from seed base + k, whatever the count, so a failure
    // reported for one k reproduces alone. Every fifth input holds the netlist
    // before it as well: nothing of one netlist may reach the next.
    void run(std::uint64_t base, int count, bool admittancereading) {
        tally t;
        int failures = 0;
        const auto start = std::chrono::steady_clock::now();
        generated previous;
        for (int k = 0; k < count && failures < 10; ++k) {
            generator gen(base + static_cast<std::uint64_t>(k));
            const generated g = gen.netlist(admittancereading);
            std::vector<const generated*> input{&g};
            if (k % 5 == 4) input.insert(input.begin(), &previous);
            SCOPED_TRACE("netlist " + std::to_string(k) + " of seed base " + std::to_string(base));
            if (!checkinput(input, gen.rng(), t)) ++failures;
            previous = g;
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%d netlists, %d functions: %d compared by value at %d points, %d with numerator 0, %d "
                    "singular; worst error %.3g of the tolerance; %.1f s\n",
                    t.netlists, t.functions, t.compared, complexpoints, t.vanishing, t.singular, t.worst, seconds);
    }
};

TEST_F(MnaProperty, PrintedFunctionsMatchNodalAnalysis) { run(1000, netlistcount(300), false); }

// With the ohm-unit factors switched off (t 16) every r, z and rm symbol is an
// admittance; without l and m that is still a plain reading of the same network.
TEST_F(MnaProperty, AdmittanceReadingMatchesNodalAnalysis) { run(500000, netlistcount(300) / 4, true); }

// ---------------------------------------------------------------------------
// Each composite element alone, where the printed function is the element's own
// defining relation.

struct definingcase {
    const char* element;
    const char* text;
    const char* pname;
    std::vector<const char*> symbols;
    std::function<complexd(const std::map<std::string, complexd>&, complexd)> expected;
};

const std::vector<definingcase> definingcases = {
    {"u", "u1 2 0 1 0\nf 1 0 2 0\np g21\nend\n", "g21", {"u1"},
     [](auto& x, complexd) { return x.at("u1"); }},
    {"gm", "gm1 2 0 1 0\nf 1 0 2 0\np y21\nend\n", "y21", {"gm1"},
     [](auto& x, complexd) { return x.at("gm1"); }},
    {"b", "b1 2 0 1 0\nf 1 0 2 0\np h21\nend\n", "h21", {"b1"},
     [](auto& x, complexd) { return x.at("b1"); }},
    {"rm", "rm1 2 0 1 0\nf 1 0 2 0\np z21\nend\n", "z21", {"rm1"},
     [](auto& x, complexd) { return x.at("rm1"); }},
    {"gy", "gy1 1 0 2 0\nf 1 0 2 0\np y12\nend\n", "y12", {"gy1"},
     [](auto& x, complexd) { return x.at("gy1"); }},
    {"gy", "gy1 1 0 2 0\nf 1 0 2 0\np y21\nend\n", "y21", {"gy1"},
     [](auto& x, complexd) { return -x.at("gy1"); }},
    {"m", "m1 1 0 2 0\nf 1 0 2 0\np z12\nend\n", "z12", {"m1"},
     [](auto& x, complexd s) { return s * x.at("m1"); }},
    {"m", "m1 1 0 2 0\nf 1 0 2 0\np z21\nend\n", "z21", {"m1"},
     [](auto& x, complexd s) { return s * x.at("m1"); }},
    // Inverting amplifier: the nullator holds node 2 at ground.
    {"o", "rin 1 2\nrf 2 3\no1 3 0 0 2\nf 1 0 3 0\np g21\nend\n", "g21", {"rin", "rf"},
     [](auto& x, complexd) { return -x.at("rf") / x.at("rin"); }},
};

void PrintTo(const definingcase& c, std::ostream* os) { *os << c.element << " " << c.pname; }

class DefiningRelation : public MnaProperty, public ::testing::WithParamInterface<definingcase> {};

TEST_P(DefiningRelation, PrintedFunctionIsTheElementsRelation) {
    const definingcase& c = GetParam();
    SCOPED_TRACE(std::string("netlist:\n") + c.text);
    std::vector<output_reader::functionblock> blocks;
    std::string error;
    ASSERT_TRUE(output_reader::readblocks(runinput(c.text), blocks, error)) << error;
    ASSERT_EQ(blocks.size(), 1u);
    const mna::twoportfunction* f = mna::findfunction(c.pname);
    ASSERT_NE(f, nullptr);

    // The reference analysis reads the same netlist from its own representation.
    mna::network net;
    std::istringstream lines(c.text);
    std::string word;
    while (lines >> word && word != "end") {
        if (word == "p") {
            lines >> word;
            continue;
        }
        if (word == "f") {
            for (int& label : net.port) lines >> label;
            net.portline = net.elements.size();
            continue;
        }
        mna::element e;
        e.name = word;
        e.type = word[0] == 'u' ? kind::u : word[0] == 'b' ? kind::b : word[0] == 'o' ? kind::o
               : word.compare(0, 2, "gm") == 0 ? kind::gm : word.compare(0, 2, "gy") == 0 ? kind::gy
               : word.compare(0, 2, "rm") == 0 ? kind::rm : word[0] == 'm' ? kind::m : kind::r;
        e.labels.resize(mna::terminals(e.type));
        for (int& label : e.labels) lines >> label;
        net.elements.push_back(e);
    }
    ASSERT_EQ(mna::netlisttext(net, {c.pname}, 0, false), c.text);

    std::mt19937_64 rng(11);
    for (int p = 0; p < 3; ++p) {
        const std::set<std::string> names(c.symbols.begin(), c.symbols.end());
        const mna::point<complexd> x = randompoint<complexd>(rng, names);
        const std::map<std::string, complexd> symbols(x.symbols.begin(), x.symbols.end());
        const complexd expected = c.expected(symbols, x.s);
        const auto n = output_reader::evaluate(blocks[0].numerator, x.s, symbols, true);
        const auto d = output_reader::evaluate(blocks[0].denominator, x.s, symbols, true);
        ASSERT_TRUE(n.unknown.empty() && d.unknown.empty()) << n.unknown << d.unknown;
        const complexd printed = n.value / d.value;
        EXPECT_LE(std::abs(printed - expected), 1e-12 * std::abs(expected))
            << blocks[0].header << "\nprinted " << describe(printed) << ", expected " << describe(expected);
        const mna::ratio<complexd> m = mna::evaluate(net, *f, x);
        EXPECT_LE(std::abs(m.num / m.den - expected), 1e-12 * std::abs(expected))
            << "network equations " << describe(m.num / m.den) << ", expected " << describe(expected);
    }
}

INSTANTIATE_TEST_SUITE_P(elements, DefiningRelation, ::testing::ValuesIn(definingcases),
                         [](const ::testing::TestParamInfo<definingcase>& info) {
                             return std::string(info.param.element) + "_" + info.param.pname;
                         });

}  // namespace
