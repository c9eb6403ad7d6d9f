#include "devices/spice_bsim.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdio>
#include <string>

#include "devices/spice_ngspice.h"

namespace spice {

namespace {

// The body resistors by name, with their nodes in terminaladmittance's numbering.
const char* const bodyresistors[5] = {"rbpb", "rbpd", "rbps", "rbdb", "rbsb"};
const int bodyends[5][2] = {{5, 3}, {5, 6}, {5, 7}, {6, 3}, {7, 3}};
constexpr int networknodes = 11;  // d g s b, then g' b' db sb gm d' s' 

using admittance = std::array<std::array<std::complex<double>, 4>, 4>;

const char* const terminals = "dgsb";
const double frequencies[2] = {0.15915494309189535, 159154943.09189535};  // w = 1 and 1e9

std::string harnessname(const char* what, std::size_t i, int t) {
    return std::string(what) + "quelornq" + std::string(1, terminals[t]) + std::to_string(i);
}

std::string number(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// What copy i gives with terminal t driven at frequency k: the current of
// terminal u, or with u past the terminals the voltage of an inner gate node.
std::string reading(std::size_t i, int u, int t, int k) {
    return "quelornq" + std::to_string(i) + "_" + "dgsbmp"[u] + terminals[t] + std::to_string(k);
}

// The inner gate nodes of a BSIM4 device with rgatemod=3, as ngspice names them.
const char* const gatenodes[2] = {"midgate", "gate"};

struct harness {
    std::string lines, commands;
    std::vector<std::string> names;
};

// Copy i of device d, its terminals held by sources of their own, with extra
// words on its line; each terminal driven in turn at both frequencies.
// With inner, the voltages of the inner gate nodes as well.
void addcopy(harness& h, std::size_t i, const device& d, const std::array<double, 4>& bias, const std::string& extra,
             bool inner = false) {
    std::string copy = "mquelornq" + std::to_string(i);
    for (int t = 0; t < 4; ++t) {
        h.lines += harnessname("v", i, t) + " " + harnessname("", i, t) + " 0 dc " + number(bias[t]) + " ac 0\n";
        copy += " " + harnessname("", i, t);
    }
    for (std::size_t w = 5; w < d.line.size(); ++w) copy += " " + d.line[w];
    h.lines += copy + extra + "\n";
    for (int t = 0; t < 4; ++t) {
        for (int u = 0; u < 4; ++u)
            h.commands += "alter @" + harnessname("v", i, u) + "[acmag] = " + (u == t ? "1" : "0") + "\n";
        for (int k = 0; k < 2; ++k) {
            h.commands += "ac lin 1 " + number(frequencies[k]) + " " + number(frequencies[k]) + "\n";
            for (int u = 0; u < (inner ? 6 : 4); ++u) {
                const std::string name = reading(i, u, t, k);
                const std::string current = u < 4 ? "i(" + harnessname("v", i, u) + ")"
                                                   : "v(mquelornq" + std::to_string(i) + "#" + gatenodes[u - 4] + ")";
                h.commands += "let " + name + "r = real(" + current + ")\nlet " + name + "i = imag(" + current +
                              ")\nprint " + name + "r\nprint " + name + "i\n";
                h.names.push_back(name + "r");
                h.names.push_back(name + "i");
            }
        }
    }
}

// The intrinsic device's terminal voltages d' g' s' b' with the source at 0:
// ngspice's vds, vgs and vbs are of the device's own polarity.
std::array<double, 4> innerbias(const device& d, const valuemap& values) {
    const double type = d.type == "pmos" ? -1.0 : 1.0;
    return {type * at(values, d.name, "vds"), type * at(values, d.name, "vgs"), 0.0, type * at(values, d.name, "vbs")};
}

// The voltages of the device's own terminals with the source at 0, which hold
// a copy with all its networks at the device's operating point; the inner
// ones where ngspice is not asked for a terminal's node.
std::array<double, 4> outerbias(const device& d, const valuemap& values) {
    const std::vector<std::string> names = terminalvoltages(d);
    std::array<double, 4> v{};
    for (std::size_t t = 0; t < 4; ++t) {
        const bool ground = t + 1 < d.line.size() && (d.line[t + 1] == "0" || d.line[t + 1] == "gnd");
        if (names[t].empty() && !ground) return innerbias(d, values);
        v[t] = names[t].empty() ? 0.0 : values.at(names[t]);
    }
    return {v[0] - v[2], v[1] - v[2], 0.0, v[3] - v[2]};
}

// The device's current into its terminal is the source's current out of it.
admittance readcopy(const valuemap& y, std::size_t i, int k) {
    admittance a;
    for (int u = 0; u < 4; ++u)
        for (int t = 0; t < 4; ++t)
            a[u][t] = -std::complex<double>(y.at(reading(i, u, t, k) + "r"), y.at(reading(i, u, t, k) + "i"));
    return a;
}

double largest(const admittance& a) {
    double m = 0.0;
    for (const auto& row : a)
        for (const auto& v : row) m = std::max(m, std::abs(v));
    return m;
}

// The terminal admittance at w of the network m describes, with its body
// network and series resistances (outer) or without: the intrinsic matrices
// on d' g' s' b', the gate resistance, the junctions, the body resistors and
// the drain and source resistors, the inner nodes (4 g', 5 b', 6 db, 7 sb,
// 8 gm, 9 d', 10 s') eliminated one by one.
admittance terminaladmittance(const matrices& m, bool outer, double w) {
    const bool body = outer && m.body;
    const int gi = m.gate != 0.0 ? 4 : 1, bi = body ? 5 : 3;
    const int di = outer && m.series.drain != 0.0 ? 9 : 0, si = outer && m.series.source != 0.0 ? 10 : 2;
    const int db = body ? 6 : bi, sb = body ? 7 : bi;
    std::complex<double> y[networknodes][networknodes] = {};
    const int node[4] = {di, gi, si, bi};
    for (int u = 0; u < 4; ++u)
        for (int t = 0; t < 4; ++t) y[node[u]][node[t]] += std::complex<double>(m.g[u][t], w * m.c[u][t]);
    const auto branch = [&](int a, int b, std::complex<double> v) {
        y[a][a] += v, y[b][b] += v, y[a][b] -= v, y[b][a] -= v;
    };
    if (m.gcrg != 0.0) {
        branch(1, 8, m.gate), branch(8, gi, m.gcrg);
        const int ends[3] = {di, si, bi};
        for (int x = 0; x < 3; ++x) branch(8, ends[x], {0.0, w * m.overlap[x]});
    } else if (gi != 1) {
        branch(1, gi, m.gate);
    }
    branch(di, db, {m.gjbd, w * m.capbd});
    branch(si, sb, {m.gjbs, w * m.capbs});
    if (body)
        for (int r = 0; r < 5; ++r) branch(bodyends[r][0], bodyends[r][1], m.rbody[r]);
    if (di != 0) branch(0, di, m.series.drain);
    if (si != 2) branch(2, si, m.series.source);
    for (int k = networknodes - 1; k >= 4; --k) {
        if (y[k][k] == 0.0) continue;  // a node this network does not have
        for (int i = 0; i < k; ++i)
            for (int j = 0; j < k; ++j) y[i][j] -= y[i][k] * y[k][j] / y[k][k];
    }
    admittance out;
    for (int u = 0; u < 4; ++u)
        for (int t = 0; t < 4; ++t) out[u][t] = y[u][t];
    return out;
}

// The body network of a BSIM4 device as ngspice's temperature setup makes it:
// a resistor below 1 milliohm is 1 kS, the others have gbmin beside them; with
// rbodymod=2 a model without rbps0 and rbpd0 joins db and sb to b' (1 kS)
// and leaves them gbmin to b, one without rbsbx0/rbsby0 or rbdbx0/rbdby0 only
// the latter. Each conductance counts m times; ngspice reports the junctions
// with m in them.
void bodynetwork(matrices& m, const device& d, const valuemap& values) {
    const auto p = [&](const char* name) { return at(values, d.name, name); };
    const auto given = [&](const char* key) { return modelgives(d.modeltext, key); };
    const double gbmin = modelnumber(d.modeltext, "gbmin", 1e-12);
    m.body = true;
    for (int r = 0; r < 5; ++r) {
        const double rb = p(bodyresistors[r]);
        m.rbody[r] = rb < 1e-3 ? 1e3 : gbmin + 1.0 / rb;
    }
    if (p("rbodymod") == 2.0) {
        const bool sides = given("rbps0") && given("rbpd0");
        if (!sides) m.rbody[1] = m.rbody[2] = 1e3;
        if (!sides || (!given("rbsbx0") && !given("rbsby0")) || (!given("rbdbx0") && !given("rbdby0")))
            m.rbody[3] = m.rbody[4] = gbmin;
    }
    for (double& g : m.rbody) g *= p("m");
    m.gjbd = p("gbd"), m.capbd = p("capbd"), m.gjbs = p("gbs"), m.capbs = p("capbs");
    // The intrinsic copy has the junctions from d and s to b: they move to db and sb.
    const double junction[2][2] = {{m.gjbd, m.capbd}, {m.gjbs, m.capbs}};
    for (int j = 0; j < 2; ++j) {
        const int x = 2 * j;  // d, s
        m.g[x][x] -= junction[j][0], m.g[3][3] -= junction[j][0], m.g[x][3] += junction[j][0], m.g[3][x] += junction[j][0];
        m.c[x][x] -= junction[j][1], m.c[3][3] -= junction[j][1], m.c[x][3] += junction[j][1], m.c[3][x] += junction[j][1];
    }
}

// A gate resistance rgatemod=3 from the copy with it: the electrode
// resistance from g to gm, gcrg from gm to g', and the overlaps from gm, read
// off the inner gate voltages with the gate driven (the other terminals at 0).
// The intrinsic matrices lose the overlaps, which hang on gm.
void midgate(matrices& m, const valuemap& y, std::size_t copy, double w, const admittance& intrinsic) {
    const auto read = [&](int u) {
        const std::complex<double> v(y.at(reading(copy, u, 1, 1) + "r"), y.at(reading(copy, u, 1, 1) + "i"));
        return u < 4 ? -v : v;
    };
    const std::complex<double> vm = read(4), vp = read(5), ig = read(1), jw(0.0, w);
    m.gate = (ig / (1.0 - vm)).real();
    const int ends[3] = {0, 2, 3};
    std::complex<double> overlaps = 0.0;
    for (int x = 0; x < 3; ++x) {
        m.overlap[x] = ((read(ends[x]) - intrinsic[ends[x]][1] * vp) / (jw * (vp - vm))).real();
        overlaps += jw * m.overlap[x];
    }
    m.gcrg = ((ig - overlaps * vm) / (vm - vp)).real();
    for (int x = 0; x < 3; ++x) {
        const int t = ends[x];
        m.c[1][1] -= m.overlap[x], m.c[t][t] -= m.overlap[x], m.c[1][t] += m.overlap[x], m.c[t][1] += m.overlap[x];
    }
}

// The copies of one device: the intrinsic one, the one with the gate
// resistance alone, and the device as it is; the same copy where they coincide.
struct copyset {
    std::size_t device, intrinsic, gate, outer;
    bsimseries series;
    bool cardgate;  // the gate resistance is the card's, with no copy of its own
};

// Adds the copies of device n to the harness, numbered from next on. The
// copies without a network are held at the intrinsic device's voltages, the
// one with all of them at its terminals'.
copyset addcopies(harness& h, std::size_t& next, std::size_t n, const device& d, const valuemap& values) {
    const auto p = [&](const char* name) { return at(values, d.name, name); };
    const bool bsim4 = d.level == 14 || d.level == 54;
    const double rgatemod = bsim4 ? p("rgatemod") : 0.0;
    // A gate resistance is measured on a copy with it alone, which the DC gate
    // current of gate tunnelling would move off the operating point: then the
    // electrode (rgatemod=1) is the card's.
    const bsimcard card = cardof(d);
    const bool tunnelling = bsimsetting(card, "igcmod", 0.0) != 0.0 || bsimsetting(card, "igbmod", 0.0) != 0.0;
    const bool cardgate = rgatemod == 1.0 && tunnelling;
    const bool gate = (rgatemod == 1.0 || rgatemod == 2.0 || rgatemod == 3.0) && !cardgate;
    const bool body = bsim4 && p("rbodymod") != 0.0;
    const bsimseries series = bsimseriesconductances(card, p("nrd"), p("nrs"), p("m"));
    const bool resistive = series.drain != 0.0 || series.source != 0.0;
    const std::string plain = std::string(body ? " rbodymod=0" : "") + (resistive ? " nrd=0 nrs=0" : "");
    copyset c{n, next, next, next, series, cardgate};
    addcopy(h, next++, d, innerbias(d, values), (gate || cardgate ? " rgatemod=0" : "") + plain);
    if (gate) addcopy(h, c.gate = next++, d, innerbias(d, values), plain, rgatemod == 3.0);
    if (body || resistive || cardgate) addcopy(h, c.outer = next++, d, outerbias(d, values), "");
    else c.outer = c.gate;
    return c;
}

// What a copy with networks has, for a message: "gate resistance (rgatemod=2) and body network".
std::string networksof(double rgatemod, bool gate, bool body, bool series) {
    std::vector<std::string> parts;
    if (gate) parts.push_back("gate resistance (rgatemod=" + std::to_string(static_cast<int>(rgatemod)) + ")");
    if (body) parts.push_back("body network");
    if (series) parts.push_back("drain and source resistances");
    std::string text;
    for (std::size_t k = 0; k < parts.size(); ++k)
        text += (k == 0 ? "" : k + 1 == parts.size() ? " and " : ", ") + parts[k];
    return text;
}

// How far the copy's admittance is from the network's, relative to its largest.
double mismatch(const admittance& model, const admittance& measured) {
    double worst = 0.0;
    for (int u = 0; u < 4; ++u)
        for (int t = 0; t < 4; ++t) {
            const double d = std::abs(model[u][t] - measured[u][t]);
            worst = std::isfinite(d) ? std::max(worst, d) : HUGE_VAL;
        }
    return worst / largest(measured);
}

// The intrinsic matrices from the copy without networks at w = 1; "" when
// its admittance at the higher frequency says it is no G + jwC.
std::string intrinsicmatrices(matrices& m, const admittance& low, const admittance& high, const double w[2]) {
    double gmax = 0.0, cmax = 0.0, gerr = 0.0, cerr = 0.0;
    for (int u = 0; u < 4; ++u)
        for (int t = 0; t < 4; ++t) {
            m.g[u][t] = low[u][t].real();
            m.c[u][t] = low[u][t].imag() / w[0];
            gerr = std::max(gerr, std::fabs(high[u][t].real() - m.g[u][t]));
            cerr = std::max(cerr, std::fabs(high[u][t].imag() / w[1] - m.c[u][t]));
            gmax = std::max(gmax, std::fabs(m.g[u][t]));
            cmax = std::max(cmax, std::fabs(m.c[u][t]));
        }
    if (gerr <= 1e-9 * gmax && cerr <= 1e-9 * cmax) return "";
    return "ngspice's copy of it without its networks has an admittance that varies with frequency otherwise "
           "than a conductance and capacitance matrix of its terminals";
}

// The gate network from the card or the copy with it alone; "" or why not.
std::string gatenetwork(matrices& m, const copyset& set, const device& d, const valuemap& values, const valuemap& y,
                        const admittance& high, double w) {
    const auto p = [&](const char* name) { return at(values, d.name, name); };
    const double rgatemod = d.level == 14 || d.level == 54 ? p("rgatemod") : 0.0;
    // At the higher frequency the gate's own admittance is large enough for the differences to tell.
    if (set.gate != set.intrinsic && rgatemod == 3.0) {
        midgate(m, y, set.gate, w, high);
        if (!(m.gcrg > 0.0) || !std::isfinite(m.gcrg))
            return "its middle gate node (rgatemod=3) has no positive conductance to the inner gate";
    } else if (set.gate != set.intrinsic) {
        const std::complex<double> outhigh = readcopy(y, set.gate, 1)[1][1];
        m.gate = (outhigh * high[1][1] / (high[1][1] - outhigh)).real();
    } else if (set.cardgate) {
        m.gate = bsim4gateconductance(cardof(d), p("l"), p("w"), p("nf"), p("xgw"), p("ngcon"), p("m"));
    }
    if ((set.gate != set.intrinsic || set.cardgate) && (!(m.gate > 0.0) || !std::isfinite(m.gate)))
        return "its gate resistance (rgatemod=" + std::to_string(static_cast<int>(rgatemod)) +
               ") comes out as no positive resistance";
    return "";
}

// Each copy with networks against the network written for it; "" or the
// first that disagrees. The copy with all of them sits at ngspice's node
// voltages, which the last Newton step leaves a little off the device's own
// operating point (relative changes near 1e-8): it is compared to 1e-6.
std::string checkcopies(const matrices& m, const copyset& set, double rgatemod, const valuemap& y, const double w[2]) {
    for (const auto& [copy, outer] : {std::pair{set.gate, false}, std::pair{set.outer, true}}) {
        if (copy == set.intrinsic || (!outer && copy == set.outer)) continue;
        for (int k = 0; k < 2; ++k) {
            const double off = mismatch(terminaladmittance(m, outer, w[k]), readcopy(y, copy, k));
            if (off <= (outer ? 1e-6 : 1e-9)) continue;
            char text[32];
            std::snprintf(text, sizeof text, "%.2g", off);
            const bool series = outer && (m.series.drain != 0.0 || m.series.source != 0.0);
            return "ngspice's copy of it with its " + networksof(rgatemod, m.gate != 0.0, outer && m.body, series) +
                   " differs from the network quelorn-spice builds for them by " + text + " of its largest admittance";
        }
    }
    return "";
}

// Letters in the order the usual names take them: gbd, cgs, cbs.
int rank(char letter) { return static_cast<int>(std::string("gbds").find(letter)); }

std::string pairname(char a, char b) { return rank(a) < rank(b) ? std::string{a, b} : std::string{b, a}; }

}  // namespace

std::map<std::size_t, matrices> measurebsim(const flatdeck& flat, const std::vector<device>& devices,
                                            const valuemap& values, const ngspicedeck& file) {
    harness h;
    std::vector<copyset> copies;
    std::size_t next = 0;
    for (std::size_t n = 0; n < devices.size(); ++n)
        if (devices[n].bsim) copies.push_back(addcopies(h, next, n, devices[n], values));
    std::map<std::size_t, matrices> result;
    if (copies.empty()) return result;
    const valuemap y = ngspicerun(file, h.lines, h.commands, h.names);
    const double w[2] = {2 * M_PI * frequencies[0], 2 * M_PI * frequencies[1]};
    for (const copyset& set : copies) {
        const device& d = devices[set.device];
        const element& e = flat.elements[d.index];
        const bool bsim4 = d.level == 14 || d.level == 54;
        const admittance high = readcopy(y, set.intrinsic, 1);
        matrices m{};
        m.series = set.series;
        std::string why = intrinsicmatrices(m, readcopy(y, set.intrinsic, 0), high, w);
        if (why.empty()) why = gatenetwork(m, set, d, values, y, high, w[1]);
        if (why.empty() && bsim4 && at(values, d.name, "rbodymod") != 0.0) bodynetwork(m, d, values);
        if (why.empty()) why = checkcopies(m, set, bsim4 ? at(values, d.name, "rgatemod") : 0.0, y, w);
        if (!why.empty()) refuse(e.from, e.shown + ": " + why + ": quelorn-spice does not linearize it");
        result[set.device] = m;
    }
    return result;
}

// The parts of a BSIM device from its matrices, with the source (the drain
// when it runs in reverse) as reference: per pair of the other terminals one
// conductance and one capacitor for the reciprocal part, a transconductance
// and a transcapacitance for the rest, and one of each to the reference.
void bsim(builder& b, const device& d, const valuemap& v, const matrices& mat) {
    const element& e = b.dev;
    const auto p = [&](const char* name) { return at(v, d.name, name); };
    const bool reverse = p("vds") < 0.0;
    const int ref = reverse ? 0 : 2;
    const int others[3] = {reverse ? 2 : 0, 1, 3};
    std::string letter = "dgsb";
    if (reverse) std::swap(letter[0], letter[2]);
    std::vector<std::string> nodes = e.nodes;
    // The sheet resistance's resistors lead to d' and s', as for levels 1 to 3.
    if (mat.series.drain != 0.0) {
        nodes[0] = b.inner("d");
        b.part("r", "rd", {e.nodes[0], nodes[0]}, 1.0 / mat.series.drain);
    }
    if (mat.series.source != 0.0) {
        nodes[2] = b.inner("s");
        b.part("r", "rs", {e.nodes[2], nodes[2]}, 1.0 / mat.series.source);
    }
    const std::string mid = mat.gcrg != 0.0 ? b.inner("gm") : "";
    if (mat.gate != 0.0) {
        nodes[1] = b.inner("g");
        b.part("r", "rg", {e.nodes[1], mid.empty() ? nodes[1] : mid}, 1.0 / mat.gate);
    }
    if (!mid.empty()) b.part("g", "gcrg", {mid, nodes[1]}, mat.gcrg);
    if (mat.body) {
        // The channel's body is b'; the junctions go from the drain and source to db and sb.
        std::string node[8];  // in terminaladmittance's numbering
        node[3] = e.nodes[3], node[5] = nodes[3] = b.inner("bp"), node[6] = b.inner("db"), node[7] = b.inner("sb");
        for (int k = 0; k < 5; ++k)
            b.part("r", bodyresistors[k], {node[bodyends[k][0]], node[bodyends[k][1]]}, 1.0 / mat.rbody[k]);
        b.part("g", "gjbd", {nodes[0], node[6]}, mat.gjbd);
        b.part("c", "capbd", {nodes[0], node[6]}, mat.capbd);
        b.part("g", "gjbs", {nodes[2], node[7]}, mat.gjbs);
        b.part("c", "capbs", {nodes[2], node[7]}, mat.capbs);
    }
    if (!mid.empty()) {
        b.part("c", "cgdo", {mid, nodes[0]}, mat.overlap[0]);
        b.part("c", "cgso", {mid, nodes[2]}, mat.overlap[1]);
        b.part("c", "cgbo", {mid, nodes[3]}, mat.overlap[2]);
    }
    const std::string& r = nodes[ref];
    double g[4][4], c[4][4];
    std::copy(&mat.g[0][0], &mat.g[0][0] + 16, &g[0][0]);
    std::copy(&mat.c[0][0], &mat.c[0][0] + 16, &c[0][0]);
    for (int x = 0; x < 3; ++x)
        for (int y = x + 1; y < 3; ++y) {
            int i = others[x], j = others[y];
            // The larger coupling is the controlled one: gm from the gate, not the gate from the drain.
            if (std::fabs(g[i][j]) + std::fabs(c[i][j]) < std::fabs(g[j][i]) + std::fabs(c[j][i])) std::swap(i, j);
            const std::string li(1, letter[i]), lj(1, letter[j]);
            const std::string pair = pairname(letter[i], letter[j]);
            const std::string ni = nodes[i], nj = nodes[j];
            const double gp = -g[j][i], gt = g[i][j] - g[j][i];
            b.part("g", "g" + pair, {ni, nj}, gp);
            const std::string gmname = li == "d" && lj == "g" ? "gm" : li == "d" && lj == "b" ? "gmbs" : "gm" + li + lj;
            b.part("gm", gmname, {ni, r, nj, r}, gt);
            g[i][i] -= gp, g[j][j] -= gp;
            const double cp = -c[j][i], ct = c[j][i] - c[i][j];
            b.part("c", "c" + pair, {ni, nj}, cp);
            b.transcapacitance("cx" + li + lj, ni, r, nj, ct);
            c[i][i] -= cp + ct, c[j][j] -= cp;
        }
    for (int x = 0; x < 3; ++x) {
        const int i = others[x];
        const std::string pair = pairname(letter[i], letter[ref]);
        b.part("g", "g" + pair, {nodes[i], r}, g[i][i]);
        b.part("c", "c" + pair, {nodes[i], r}, c[i][i]);
    }
    const double vgs = reverse ? p("vgs") - p("vds") : p("vgs"), vds = reverse ? -p("vds") : p("vds");
    const std::string region = vgs < p("vth") ? "cutoff" : vds < p("vdsat") ? "triode" : "saturation";
    b.flat.comments.push_back(e.shown + " op: id = " + brief(p("id")) + " vgs = " + brief(p("vgs")) + " vds = " +
                              brief(p("vds")) + " vth = " + brief(p("vth")) + " region " + region +
                              (reverse ? " (drain and source swapped)" : ""));
}

}  // namespace spice
