// The loop of one element: return ratio, asymptotic gain and direct
// transmission read off the terms, their values over a sweep, and the
// stability margins of the return ratio.
#include "numerics/loop.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "numerics/numerics.h"
#include "numerics/sweep.h"
#include "reading/values.h"
#include "writers/names.h"
#include "writers/writers.h"

namespace qexport {

namespace {

const double pi = 3.14159265358979323846;
// Marks sweep points without a usable value and margins without a crossing; firstcrossing never
// matches or crosses a NaN.
const double nan = std::numeric_limits<double>::quiet_NaN();

// p's terms without x (without), and those with x, once with x left out
// (divided) and once as they stand (holding). False where a term holds x to
// a power above 1, with that power.
struct splitpolynomial {
    // The three are filled from one pass over the polynomial, so divided and holding have the same
    // columns and terms and differ only by the factor x.
    polynomial without, divided, holding;
};

// A column that received no term is dropped, so the first column of each part is one that holds
// terms; ratio takes its lowest power from there.
void keep(column& c, polynomial& into) {
    if (c.terms.empty()) return;
    c.terms.close();
    into.columns.push_back(std::move(c));
}

// Sorts the terms by the power of x, column by column, so each part keeps the order of p. In a
// column s^1 holding 3 a x and 2 b, the first goes to divided as 3 a and to holding as 3 a x, the
// second to without. On false, parts is only partly filled and must not be used.
bool split(const polynomial& p, symbolid x, splitpolynomial& parts, symbolpower& power) {
    std::vector<factor> rest;
    for (const column& c : p.columns) {
        column without{c.power, {}}, divided{c.power, {}}, holding{c.power, {}};
        for (const termview& t : c.terms) {
            rest.clear();
            symbolpower found = 0;
            for (const factor& f : t.symbols)
                if (f.first == x) found = f.second;
                else rest.push_back(f);
            if (found > 1) return power = found, false;
            if (found == 0) {
                without.terms.push_back(t);
                continue;
            }
            // rest is the term's symbols in their order with x taken out; the coefficient is
            // unchanged because x is held exactly once.
            divided.terms.push_back(t.coefficient, rest.data(), rest.size(), t.computed);
            holding.terms.push_back(t);
        }
        keep(without, parts.without);
        keep(divided, parts.divided);
        keep(holding, parts.holding);
    }
    return true;
}

// N / D as a function of its own, both divided by the power of s they share,
// so that the lowest power printed in either is s^0 as in quelorn's output.
function ratio(const std::string& name, const std::string& header, polynomial numerator, polynomial denominator,
               bool admittanceform) {
    // The front column must hold the lowest power of its polynomial. With columns s^1, s^2 over
    // s^1 the lowest is 1, which leaves s^0, s^1 over s^0 and the same quotient. If both
    // polynomials are empty, lowest stays at the maximum but there is no column to shift.
    int lowest = std::numeric_limits<int>::max();
    for (const polynomial* p : {&numerator, &denominator})
        if (!p->columns.empty()) lowest = std::min(lowest, p->columns.front().power);
    for (polynomial* p : {&numerator, &denominator})
        for (column& c : p->columns) c.power -= lowest;
    function f;
    f.name = name;
    f.header = header;
    f.numerator = std::move(numerator);
    f.denominator = std::move(denominator);
    f.admittanceform = admittanceform;
    return f;
}

std::string where(const netlist& n, const function& f) {
    return "netlist " + std::to_string(n.number) + ", " + f.name;
}

// f's loop through x, or why it has none; false with error where a term
// holds x twice.
bool loopof(const netlist& n, const function& f, symbolid x, loopfunctions& l, std::string& error) {
    const std::string& name = symbolname(x);
    l.name = f.name;
    // True means only that there is no error: a function without a loop is a normal result, told
    // by missing. Clearing printed separates this case from the two below, where the function was
    // printed but has no loop.
    if (!f.missing.empty()) return l.missing = f.missing, l.printed = false, true;
    splitpolynomial num, den;
    symbolpower power = 0;
    if (!split(f.numerator, x, num, power) || !split(f.denominator, x, den, power)) {
        error = where(n, f) + ": a term holds " + displayname(name) + "^" + std::to_string(power) +
                ", and N and D are affine only in a symbol that no term holds twice";
        return false;
    }
    // Without x in the denominator D1 is 0, and Ainf = N1/D1 would have no value; without D0, the
    // next test, T and H0 would have none.
    if (den.holding.iszero())
        return l.missing = "no loop through " + displayname(name) + ": no term of its denominator holds it", true;
    if (den.without.iszero())
        return l.missing = "no loop through " + displayname(name) + ": every term of its denominator holds it (D0 = 0)",
               true;
    const std::string of = " of " + displayname(name) + " in " + f.name;
    // For H = (a + x b)/(c + x d) this gives T = x d/c, Ainf = b/d and H0 = a/c. D0 serves both T
    // and H0, so it is copied here and moved only for H0 below; T has to be built first.
    l.t = ratio("T_" + f.name, "return ratio" + of + ": T = x D1/D0", std::move(den.holding), den.without,
                f.admittanceform);
    l.ainf = ratio("Ainf_" + f.name, "asymptotic gain" + of + ": Ainf = N1/D1", std::move(num.divided),
                   std::move(den.divided), f.admittanceform);
    l.h0 = ratio("H0_" + f.name, "direct transmission" + of + ": H0 = N0/D0", std::move(num.without),
                 std::move(den.without), f.admittanceform);
    return true;
}

// The first place where v reaches level: the index before it and the share
// of the way to the next point (0 at a point that is on the level). False
// where v never reaches it between two finite points.
bool firstcrossing(const std::vector<double>& v, double level, std::size_t& at, double& share) {
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] == level) return at = i, share = 0.0, true;
        // When the next point is exactly on the level, the next turn reports it with share 0. A
        // gap of NaN or infinity on either side is not interpolated across.
        if (i + 1 == v.size() || !std::isfinite(v[i]) || !std::isfinite(v[i + 1]) || v[i + 1] == level) continue;
        // Values 6 and -2 with level 0 give share (0 - 6)/(-2 - 6) = 0.75.
        if ((v[i] < level) != (v[i + 1] < level)) return at = i, share = (level - v[i]) / (v[i + 1] - v[i]), true;
    }
    return false;
}

// Share 0 must not touch the next entry: at may be the last index, or the next value may be NaN.
double between(const std::vector<double>& v, std::size_t at, double share) {
    return share == 0.0 ? v[at] : v[at] + share * (v[at + 1] - v[at]);
}

// The frequency a share of the way from f[at] to f[at + 1] on a logarithmic axis.
double logbetween(const std::vector<double>& f, std::size_t at, double share) {
    // Both frequencies must be above 0 when share is not 0. Halfway from 10 to 1000 Hz is 100 Hz.
    if (share == 0.0) return f[at];
    return std::exp(std::log(f[at]) + share * (std::log(f[at + 1]) - std::log(f[at])));
}

}  // namespace

bool splitloops(run& r, const std::string& x, looprun& loops, std::string& error) {
    const std::set<std::string> held = symbolnames(r);
    symbolid id = 0;
    if (!held.count(x) || !internname(x, id)) {
        error = "--loop " + displayname(x) + ": no selected function holds this symbol" + casehint(x, held);
        return false;
    }
    loops.clear();
    std::string firstwhy;
    bool some = false;
    for (netlist& n : r.netlists) {
        loopnetlist ln;
        ln.head.number = n.number, ln.head.ports = n.ports, ln.head.norm = n.norm, ln.head.deckvalues = n.deckvalues;
        for (function& f : n.functions) {
            loopfunctions l;
            // On this failure the functions before this one have already lost their terms and
            // loops holds only the finished netlists, so neither r nor loops is usable afterwards.
            if (!loopof(n, f, id, l, error)) return error = "--loop " + displayname(x) + ": " + error, false;
            // Frees the terms before the next function is split; the name and missing stay, as the
            // lines below still read them.
            f.numerator = polynomial{}, f.denominator = polynomial{};
            // firstwhy keeps the reason of the first printed function without a loop, and becomes
            // the error only if no function has one.
            if (l.missing.empty()) some = true;
            else if (firstwhy.empty() && f.missing.empty()) firstwhy = where(n, f) + ": " + l.missing;
            ln.functions.push_back(std::move(l));
        }
        loops.push_back(std::move(ln));
    }
    if (!some) error = "--loop " + displayname(x) + ": " + firstwhy;
    return some;
}

// The head carries no functions of its own, so the netlist ends up with just those appended here;
// loops is left moved from.
run loopformularun(looprun&& loops) {
    run r;
    for (loopnetlist& ln : loops) {
        netlist n = std::move(ln.head);
        for (loopfunctions& l : ln.functions) {
            if (!l.missing.empty()) {
                function f;
                f.name = l.name;
                f.missing = l.missing;
                n.functions.push_back(std::move(f));
                continue;
            }
            for (function* f : {&l.t, &l.ainf, &l.h0}) n.functions.push_back(std::move(*f));
        }
        r.netlists.push_back(std::move(n));
    }
    return r;
}

bool loopready(const looprun& loops, const valuemap& values, std::string& error) {
    std::vector<std::string> names;
    for (const loopnetlist& n : loops)
        for (const loopfunctions& l : n.functions) {
            if (!l.missing.empty()) continue;
            // Testing T is enough, since loopof gives all three functions the same flag.
            if (l.t.admittanceform) {
                error = "netlist " + std::to_string(n.head.number) + ", " + l.name +
                        ": printed in admittance form (trace bit 16), no numbers are computed from it";
                return false;
            }
            for (const function* f : {&l.t, &l.ainf, &l.h0})
                for (const polynomial* p : {&f->numerator, &f->denominator})
                    for (const std::string& name : unvalued(*p, values))
                        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
        }
    if (names.empty()) return true;
    error = "no value given (--set) for";
    for (const std::string& name : names) error += " " + displayname(name);
    return false;
}

// Two tests cover three quotients, because T and H0 share the denominator D0, up to a shift in
// powers of s.
std::string loopdefined(const loopfunctions& l, const valuemap& values) {
    if (vanishes(l.t.denominator, values)) return "D0 is 0 at these values";
    if (vanishes(l.ainf.denominator, values)) return "D1 is 0 at these values";
    return "";
}

std::vector<loopvalue> loopresponse(const loopfunctions& l, const valuemap& values,
                                    const std::vector<double>& frequencies) {
    // The symbol values are put in once per polynomial, before the sweep; inside the loop only s
    // changes.
    const columnsums tn = sumcolumns(l.t.numerator, values), td = sumcolumns(l.t.denominator, values);
    const columnsums an = sumcolumns(l.ainf.numerator, values), ad = sumcolumns(l.ainf.denominator, values);
    const columnsums hn = sumcolumns(l.h0.numerator, values), hd = sumcolumns(l.h0.denominator, values);
    std::vector<loopvalue> out;
    out.reserve(frequencies.size());
    for (double f : frequencies) {
        const std::complex<double> s(0.0, 2 * pi * f);
        out.push_back({evaluate(tn, s) / evaluate(td, s), evaluate(an, s) / evaluate(ad, s),
                       evaluate(hn, s) / evaluate(hd, s)});
    }
    return out;
}

margins loopmargins(const std::vector<double>& frequencies, const std::vector<std::complex<double>>& t) {
    // Surplus entries of the longer vector are ignored.
    const std::size_t count = std::min(frequencies.size(), t.size());
    std::vector<double> f(frequencies.begin(), frequencies.begin() + static_cast<std::ptrdiff_t>(count));
    std::vector<double> db(count, nan), phase(count, nan);
    phasetrack track;
    for (std::size_t i = 0; i < count; ++i) {
        const double magnitude = std::abs(t[i]);
        // The negated comparisons also reject NaN. A skipped point keeps NaN in both db and phase
        // and does not advance the phase tracking, so the unwrapping goes on from the last usable
        // point.
        if (!(magnitude > 0.0) || !std::isfinite(magnitude) || !(f[i] > 0.0) || !std::isfinite(f[i])) continue;
        db[i] = 20.0 * std::log10(magnitude);
        // Must be called in sweep order, since each phase is unwrapped against those before it.
        phase[i] = track.next(t[i]);
    }
    margins m{nan, nan, nan, nan};
    std::size_t at = 0;
    double share = 0.0;
    if (firstcrossing(db, 0.0, at, share)) {
        m.crossoverhz = logbetween(f, at, share);
        // Read at the same place as the crossover, where phase is finite because db and phase are
        // always set together. A phase of -120 degrees there gives a margin of 60.
        m.phasemargindeg = 180.0 + between(phase, at, share);
    }
    // Searched independently of the crossover, so either pair can stay NaN while the other is set.
    // A magnitude of -12 dB at this point gives a gain margin of 12 dB.
    if (firstcrossing(phase, -180.0, at, share)) {
        m.phasecrossoverhz = logbetween(f, at, share);
        m.gainmargindb = -between(db, at, share);
    }
    return m;
}

}  // namespace qexport
