/*
 * Turns the whole input text into the output text, one netlist at a time. run reads a netlist,
 * checks it and sends it through pass twice: first for the ordinary functions, then, on the
 * embedded netlist, for the scattering ones. A pass either computes exact tree sums side by side
 * or, with an error bound of 0 or more, hands its rows to dominantpass, which ranks terms by value
 * over a frequency sweep. Throughout, loops over name slots skip slot 0, and a value of 0 means
 * the name stays a symbol. A false return leaves one line in why and a partly filled output.
 */
#include "large_run.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <map>
#include <set>

#include "large_dominant.h"
#include "large_exact.h"
#include "large_functions.h"
#include "large_graph.h"
#include "large_parallel.h"
#include "large_print.h"
#include "large_reader.h"

namespace large {

namespace {

// Orders 12 to 19 are the scattering functions, printed with their normalization instead of a
// quotient: 0 gives Y0, 1 gives Z0, any other value unity. Both passes hand in the netlist as
// read, not the embedded one, for the port labels. Text past 255 characters would be cut off.
std::string header(const functionrow& r, const netlist& n) {
    const auto label = [&](int index) { return static_cast<int>(n.portlabels[static_cast<std::size_t>(index)]); };
    char buffer[256];
    if (r.order >= 12 && r.order <= 19) {
        const char* norm = n.normalization == 0 ? "Y0" : n.normalization == 1 ? "Z0" : "unity";
        std::snprintf(buffer, sizeof buffer, " Function:\n %s( %d, %d; %d, %d) for %s normalization\n", r.letter,
                      label(r.port_a.first), label(r.port_a.second), label(r.port_b.first), label(r.port_b.second), norm);
    } else {
        std::snprintf(buffer, sizeof buffer, " Function:\n %s( %d, %d; %d, %d) = %s( %d, %d)/%s( %d, %d) for %s( %d, %d)=0\n",
                      r.letter, label(r.port_a.first), label(r.port_a.second), label(r.port_b.first),
                      label(r.port_b.second), r.num_q, label(r.num_port.first), label(r.num_port.second), r.den_q,
                      label(r.den_port.first), label(r.den_port.second), r.cond_q, label(r.cond_port.first),
                      label(r.cond_port.second));
    }
    return buffer;
}

// The value of every canonical slot after --set; 0: a kept symbol.
std::vector<double> slotvalues(const netlist& n, const options& opt, std::set<std::string>& used) {
    std::vector<double> v = n.values;
    // A later --set of the same name overwrites an earlier one: r1=10 and then r1=20 leaves 20.
    // Matches go into used, which run holds against opt.set after the last netlist.
    for (std::size_t k = 1; k < n.names.size(); ++k)
        for (const auto& [name, value] : opt.set)
            if (n.names[k] == name) {
                v[k] = value;
                used.insert(name);
            }
    return v;
}

// Lists, in ascending order, the canonical slots that stay symbols: value 0, a name that is
// neither null nor unit, and an edge on the slot or on an alias of it. A name without edges is
// left out, so dominantpass asks no value for it.
std::vector<int> keptof(const netlist& n, const std::vector<double>& values) {
    const std::vector<int> canon = canonicalslots(n);
    std::vector<bool> hasedge(n.names.size(), false);
    for (std::size_t k = 1; k < n.passive.size(); ++k) hasedge[static_cast<std::size_t>(n.passive[k].name)] = true;
    for (const activeedge& a : n.active) hasedge[static_cast<std::size_t>(a.name)] = true;
    std::vector<int> kept;
    for (std::size_t k = 2; k < n.names.size(); ++k) {
        if (canon[k] != static_cast<int>(k) || values[k] != 0.0) continue;
        if (isnullorname(n.names[k]) || isunitname(n.names[k])) continue;
        bool any = false;
        // The search for aliases starts at k, so it relies on the canonical slot being the lowest
        // of its group.
        for (std::size_t j = k; j < n.names.size(); ++j) any = any || (canon[j] == static_cast<int>(k) && hasedge[j]);
        if (any) kept.push_back(static_cast<int>(k));
    }
    return kept;
}

// A finite decimal number and nothing else.
bool decimal(const std::string& text, double& value) {
    if (text.empty()) return false;
    // strtod alone would also take inf, nan, hexadecimal and leading blanks. 1e999 passes this
    // filter but overflows to infinity and fails at the end; 1e fails because strtod stops at the
    // e. value can be written even when the result is false.
    for (char ch : text)
        if (!((ch >= '0' && ch <= '9') || ch == '.' || ch == 'e' || ch == 'E' || ch == '+' || ch == '-')) return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return *end == '\0' && std::isfinite(value);
}

// The values quelorn-spice's mapping comments give the symbols:
// {R1 -> r1 = 1000}, {M1 gm -> gm_m1 = 0.000304}, {K1 -> m1 = 0.0018 from coupling 0.9}.
std::map<std::string, double> mappedvalues(const netlist& n) {
    std::map<std::string, double> out;
    for (const std::string& c : n.comments) {
        const std::size_t arrow = c.find(" -> ");
        if (c.size() < 2 || arrow == std::string::npos) continue;
        // Drops the closing brace too: {R1 -> r1 = 1000} has 17 characters and its arrow at 3, so
        // rest is the 9 characters from 7 on, r1 = 1000.
        const std::string rest = c.substr(arrow + 4, c.size() - 1 - (arrow + 4));
        const std::size_t eq = rest.find(" = ");
        if (eq == std::string::npos || eq == 0) continue;
        const std::string name = rest.substr(0, eq);
        if (name.find_first_of(" {}") != std::string::npos) continue;
        // The number ends at the next blank, so m1 = 0.0018 from coupling 0.9 gives 0.0018. A zero
        // is dropped because it would read as no value, and emplace keeps the first value of a
        // repeated name.
        std::size_t end = rest.find(' ', eq + 3);
        double v = 0;
        if (decimal(rest.substr(eq + 3, end == std::string::npos ? std::string::npos : end - (eq + 3)), v) && v != 0.0)
            out.emplace(name, v);
    }
    return out;
}

// The band of the deck's .ac line, as quelorn-spice writes it: {band 1 1e+09}.
bool commentband(const netlist& n, double& f1, double& f2) {
    // The first comment with 0 < f1 < f2 wins. A rejected one may already have changed f1 or f2,
    // so after false the caller has to set both.
    for (const std::string& c : n.comments) {
        if (c.compare(0, 6, "{band ") != 0 || c.back() != '}') continue;
        const std::string inside = c.substr(6, c.size() - 7);
        const std::size_t space = inside.find(' ');
        if (space == std::string::npos) continue;
        if (decimal(inside.substr(0, space), f1) && decimal(inside.substr(space + 1), f2) && f1 > 0 && f2 > f1) return true;
    }
    return false;
}

// Points spaced evenly in the logarithm, both ends included; needs 0 < f1 < f2. From 1 to 1e9 with
// 20 per decade, k runs from 0 to 180, which gives 181 points. From 1 to 50 with 1 per decade the
// steps give 1 and 10, and 50 is appended. The 1e-9 in count keeps a rounding error in log10 from
// losing the last step.
std::vector<double> sweepof(double f1, double f2, int perdecade) {
    std::vector<double> hz;
    const double decades = std::log10(f2 / f1);
    const long count = static_cast<long>(std::floor(decades * perdecade + 1e-9));
    for (long k = 0; k <= count; ++k) hz.push_back(f1 * std::pow(10.0, static_cast<double>(k) / perdecade));
    if (hz.back() < f2 * (1 - 1e-9)) hz.push_back(f2);
    return hz;
}

// format must hold exactly one conversion for a double.
std::string formatg(const char* format, double x) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, x);
    return buffer;
}

// The dominant terms of every function of a pass.
bool dominantpass(const netlist& n, const netlist& net, const std::vector<int>& rows, const options& opt,
                  std::set<std::string>& used, std::string& out, std::string& why) {
    std::vector<double> values = slotvalues(net, opt, used);
    const std::map<std::string, double> mapped = mappedvalues(n);
    const std::vector<int> canon = canonicalslots(net);
    std::vector<double> canonvalues(values.size(), 0.0);
    for (std::size_t k = 1; k < values.size(); ++k) {
        double v = values[static_cast<std::size_t>(canon[k])];
        // The netlist's own value or --set goes first; a mapping comment only fills a slot still
        // at 0, looked up under the slot's own name.
        if (v == 0.0) {
            const auto m = mapped.find(net.names[k]);
            if (m != mapped.end()) v = m->second;
        }
        canonvalues[k] = v;
    }
    // With all values passed as 0, keptof returns every symbol that has an edge, whatever its
    // value. Ranking needs a number for each of them, so one still at 0 refuses the netlist.
    for (int name : keptof(net, std::vector<double>(values.size(), 0.0)))
        if (canonvalues[static_cast<std::size_t>(name)] == 0.0) {
            why = "netlist " + std::to_string(n.number) + ": " + net.names[static_cast<std::size_t>(name)] +
                  " has no value to rank the terms by (give it v VALUE, --set " + net.names[static_cast<std::size_t>(name)] +
                  "=VALUE, or a mapping comment)";
            return false;
        }
    double f1 = opt.band1, f2 = opt.band2;
    // --band goes before the band comment, and that before the default of 1 Hz to 1 GHz.
    if (!(f1 > 0) && !commentband(n, f1, f2)) {
        f1 = 1;
        f2 = 1e9;
    }
    dominantsettings settings;
    settings.values = canonvalues;
    settings.names = net.names;
    settings.hertz = sweepof(f1, f2, opt.perdecade);
    settings.error = opt.error;
    settings.maxterms = opt.maxterms;
    for (int r : rows) {
        const functionrow& row = functions[static_cast<std::size_t>(r)];
        dominantresult d;
        if (!dominantfunction(buildgraph(net, row.num_topofun), buildgraph(net, row.den_topofun), row.sign, settings, d, why)) {
            why = "netlist " + std::to_string(n.number) + ": " + row.lower + ": " + why;
            return false;
        }
        printedfunction f;
        // The values served for ranking only; zeros here keep the names as symbols in the printed
        // form.
        const std::vector<double> symbolic(canonvalues.size(), 0.0);
        if (!printedform(d.num, d.den, row.sign, symbolic, d.names, f, why)) {
            why = "netlist " + std::to_string(n.number) + ": " + row.lower + ": " + why;
            return false;
        }
        out += header(row, n);
        out += "{dominant terms: largest error " + formatg("%.3g", d.largest) + " <= " + formatg("%g", opt.error) +
               " from " + formatg("%g", f1) + " to " + formatg("%g", f2) + " Hz, " + std::to_string(opt.perdecade) +
               " points per decade; kept " + std::to_string(d.kept) + " terms of about " + formatg("%.2g", d.total) + "}\n";
        out += framed(f, d.names, net.names);
    }
    return true;
}

// The rows of one pass and their tree sums, each tree sum computed once.
bool pass(const netlist& n, bool scattering, const options& opt, std::set<std::string>& used, std::string& out,
          std::string& why) {
    // Rows keep the order of the functions table, which is also the order of printing. The test on
    // order puts each selected function into exactly one of the two passes.
    std::vector<int> rows;
    for (int r = 0; r < functioncount; ++r) {
        const bool sf = functions[static_cast<std::size_t>(r)].order >= 12 && functions[static_cast<std::size_t>(r)].order <= 19;
        if (n.selected[static_cast<std::size_t>(r)] && sf == scattering) rows.push_back(r);
    }
    // Nothing is printed for an empty pass, and its names are not marked as used either.
    if (rows.empty()) return true;
    const netlist net = scattering ? embedded(n) : n;
    if (scattering) out += "entered s-param\n";
    if (opt.error >= 0) return dominantpass(n, net, rows, opt, used, out, why);
    std::vector<double> values = slotvalues(net, opt, used);
    const std::vector<int> canon = canonicalslots(net);
    std::vector<double> canonvalues(values.size(), 0.0);
    // Each alias takes the value of its canonical slot, so the whole group is either a number or a
    // symbol.
    for (std::size_t k = 1; k < values.size(); ++k) canonvalues[k] = values[static_cast<std::size_t>(canon[k])];
    exactsettings settings;
    settings.values = canonvalues;
    settings.keptnames = keptof(net, canonvalues);
    settings.maxproducts = opt.maxterms;
    // The tree sums the rows need, side by side; a refusal names the first row that needs the sum.
    std::vector<int> needed, firstrow;
    // If row 1 needs sums 3 and 5 and row 2 needs 4 and 5, needed becomes 3, 5, 4 and firstrow 1,
    // 1, 2.
    for (int r : rows) {
        const functionrow& row = functions[static_cast<std::size_t>(r)];
        for (int t : {row.num_topofun, row.den_topofun})
            if (std::find(needed.begin(), needed.end(), t) == needed.end()) {
                needed.push_back(t);
                firstrow.push_back(r);
            }
    }
    std::vector<treesumexact> results(needed.size());
    std::vector<std::string> whys(needed.size());
    // char and not bool: vector<bool> packs its elements into shared words, so writes to
    // neighbours from different threads would collide.
    std::vector<char> ok(needed.size(), 0);
    // Each k writes only its own elements of the three presized vectors and reads the rest, so no
    // lock is needed. The loop below relies on all of them being finished when parallel returns.
    parallel(needed.size(), [&](std::size_t k) {
        ok[k] = exacttreesum(buildgraph(net, needed[k]), settings, net.names, results[k], whys[k]);
    });
    std::map<int, treesumexact> sums;
    for (std::size_t k = 0; k < needed.size(); ++k) {
        // Failures are looked at in the order of needed, not of finishing, so the same input names
        // the same row each time.
        if (!ok[k]) {
            why = "netlist " + std::to_string(n.number) + ": " + functions[static_cast<std::size_t>(firstrow[k])].lower + ": " + whys[k];
            return false;
        }
        sums.emplace(needed[k], std::move(results[k]));
    }
    for (int r : rows) {
        const functionrow& row = functions[static_cast<std::size_t>(r)];
        // Has to come before printedform, which takes the same sum. The facts belong to the entry
        // in sums, so later rows with this numerator share them.
        if (row.sign < 0 && !sums[row.den_topofun].facts.positive)
            looknegative(buildgraph(net, row.num_topofun), settings, net.names, sums[row.num_topofun].facts);
        printedfunction f;
        if (!printedform(sums[row.num_topofun], sums[row.den_topofun], row.sign, canonvalues, settings.keptnames, f, why)) {
            why = "netlist " + std::to_string(n.number) + ": " + row.lower + ": " + why;
            return false;
        }
        out += header(row, n) + f.note;
        out += framed(f, settings.keptnames, net.names);
    }
    return true;
}

// Runs before both passes, so a number that overflowed in the netlist stops here and does not
// reach the sums. Values from --set are not covered; main checks those while parsing.
bool checkvalues(const netlist& n, std::string& why) {
    for (std::size_t k = 1; k < n.values.size(); ++k)
        if (!std::isfinite(n.values[k])) {
            why = "netlist " + std::to_string(n.number) + ": the value of " + n.names[k] + " is not a finite number";
            return false;
        }
    if (n.testbits != 0) {
        why = "netlist " + std::to_string(n.number) + ": t " + std::to_string(n.testbits) +
              " asks for quelorn's traces of its tree enumeration, which quelorn-large does not enumerate";
        return false;
    }
    return true;
}

}  // namespace

// pos and state carry over from one netlist to the next, while n starts fresh each time.
bool run(const std::string& input, const options& opt, std::string& output, std::string& why) {
    const auto start = std::chrono::steady_clock::now();
    output = "{program file name quelorn-large}\n";
    readerstate state;
    std::size_t pos = 0;
    std::set<std::string> used;
    for (;;) {
        netlist n;
        const int got = readnetlist(input, pos, state, n, why);
        if (got < 0) return false;
        // The echo comes before the functions of its netlist, and the rest of the input is echoed
        // too before the loop ends.
        output += n.echo;
        if (got == 1) break;
        if (!checkvalues(n, why)) return false;
        if (!pass(n, false, opt, used, output, why) || !pass(n, true, opt, used, output, why)) return false;
    }
    // Only possible after the last netlist, since a name may occur in just one of them. This
    // catches a misspelled name that would otherwise have no effect.
    for (const auto& [name, value] : opt.set)
        if (!used.count(name)) {
            why = "--set " + name + ": no element of the input has that name";
            return false;
        }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    // Whole milliseconds over 1000: a run of 1.5 seconds prints 1500/1000 sec. This line differs
    // between runs on the same input.
    output += "{elapsed time: " + std::to_string(ms) + "/1000 sec.}\n";
    return true;
}

}  // namespace large
