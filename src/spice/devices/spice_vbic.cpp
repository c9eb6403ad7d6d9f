// VBIC bipolar transistors: ngspice's AC load of the device stamps one
// conductance or capacitance per derivative of its branch currents and
// charges, but reports only some of them. The network is identified from a
// copy driven at its terminals: the terminal currents and the inner node
// voltages that ngspice reports (cx ci bx ei si) fix the branches, the two it
// does not report (bi, bp) are solved for with them.
#include "devices/spice_vbic.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>

#include <Eigen/Dense>

namespace spice {

namespace {

using cplx = std::complex<double>;

// Frequencies in Hz from below every pole of a transistor to above them.
const double frequencies[7] = {100.0, 1e4, 1e6, 1e8, 1e9, 3e9, 1e10};
constexpr int nfreq = 7;

// The branches of ngspice's VBIC AC load, with the conductances written the
// way the Gummel-Poon BJT is: gm from v(bi, ei) and go across ci-ei carry the
// transport current, gmu and cbc the base-collector junction, rbi the inner
// base resistance.
const vbicbranch branchtable[] = {
    {"r", "rcx", vc, vcx, vc, vcx, false, 0.0},
    {"r", "rbx", vb, vbx, vb, vbx, false, 0.0},
    {"r", "re", ve, vei, ve, vei, false, 0.0},
    {"r", "rs", vs, vsi, vs, vsi, false, 0.0},
    {"g", "gpi", vbi, vei, vbi, vei, false, 0.0},
    {"c", "cbe", vbi, vei, vbi, vei, true, 0.0},
    {"c", "cbebc", vbi, vei, vbi, vci, true, 0.0},
    {"g", "gbex", vbx, vei, vbx, vei, false, 0.0},
    {"c", "cbex", vbx, vei, vbx, vei, true, 0.0},
    {"gm", "gm", vci, vei, vbi, vei, false, 0.0},
    {"g", "go", vci, vei, vci, vei, false, 0.0},
    {"gm", "gmu", vbi, vci, vbi, vci, false, 0.0},
    {"gm", "gmav", vbi, vci, vbi, vei, false, 0.0},
    {"c", "cbc", vbi, vci, vbi, vci, true, 0.0},
    {"c", "cbcx", vbi, vcx, vbi, vcx, true, 0.0},
    {"g", "gbep", vbx, vbp, vbx, vbp, false, 0.0},
    {"c", "cbep", vbx, vbp, vbx, vbp, true, 0.0},
    {"c", "cbepbc", vbx, vbp, vbi, vci, true, 0.0},
    {"r", "rci", vcx, vci, vcx, vci, false, 0.0},
    {"gm", "gmrcbc", vcx, vci, vbi, vci, false, 0.0},
    {"gm", "gmrcbx", vcx, vci, vbi, vcx, false, 0.0},
    {"r", "rbi", vbx, vbi, vbx, vbi, false, 0.0},
    {"gm", "gmrbbe", vbx, vbi, vbi, vei, false, 0.0},
    {"gm", "gmrbbc", vbx, vbi, vbi, vci, false, 0.0},
    {"r", "rbp", vbp, vcx, vbp, vcx, false, 0.0},
    {"gm", "gmrpbe", vbp, vcx, vbx, vbp, false, 0.0},
    {"gm", "gmrpbc", vbp, vcx, vbi, vci, false, 0.0},
    {"g", "gbcp", vsi, vbp, vsi, vbp, false, 0.0},
    {"c", "cbcp", vsi, vbp, vsi, vbp, true, 0.0},
    {"gm", "gmcpbe", vbx, vsi, vbx, vbp, false, 0.0},
    {"gm", "gmcpbc", vbx, vsi, vbi, vci, false, 0.0},
    {"gm", "gmcpbs", vbx, vsi, vsi, vbp, false, 0.0},
};

const char* const tags[vbicnodes] = {"c", "b", "e", "s", "cx", "ci", "bx", "bi", "ei", "bp", "si"};

// The inner nodes ngspice reports, in the order of the readings after the
// four terminal currents, with the name ngspice gives each; the ones of the
// first group ngspice saves unasked, the others only when asked to.
const int reported[5] = {vci, vsi, vcx, vbx, vei};
const char* const ngspicenodes[5] = {"collci", "substrate", "collector", "base", "emitter"};
const char* const terminalletters = "cbes";

// What ngspice reports of the device: where the branches begin.
const char* const reportedparams[] = {"gm", "go", "gpi", "gmu", "gx", "cbe", "cbex", "cbc", "cbcx", "cbep", "cbcp"};

std::string number(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

std::string copyname(std::size_t i) { return "qquelornv" + std::to_string(i); }
std::string sourcename(std::size_t i, int t) { return "vquelornv" + std::string(1, terminalletters[t]) + std::to_string(i); }
std::string terminalnode(std::size_t i, int t) { return "quelornv" + std::string(1, terminalletters[t]) + std::to_string(i); }

// Reading u (0-3 the terminal currents, 4-8 the reported inner nodes) of copy
// i with terminal t driven at frequency k.
std::string reading(std::size_t i, int u, int t, int k) {
    return "quelornv" + std::to_string(i) + "_" + std::to_string(u) + "_" + std::to_string(t) + "_" + std::to_string(k);
}

// The inner nodes the copy has: the series resistances' nodes only where the model has them.
bool present(const vbiccopy& c, int node) {
    switch (node) {
    case vcx: return c.series[0];
    case vbx: return c.series[1];
    case vei: return c.series[2];
    case vsi: return c.series[3];
    default: return true;
    }
}

// A node the copy lacks is the terminal its series resistance would part it from.
int merged(const vbiccopy& c, int node) {
    if (present(c, node)) return node;
    return node == vcx ? vc : node == vbx ? vb : node == vei ? ve : vs;
}

// The commands that drive each terminal of copy i in turn at each frequency
// and print readings first to last - 1 of it.
void readings(const vbiccopy& c, std::size_t i, int first, int last, vbicharness& h) {
    for (int t = 0; t < 4; ++t) {
        for (int u = 0; u < 4; ++u)
            h.commands += "alter @" + sourcename(i, u) + "[acmag] = " + (u == t ? "1" : "0") + "\n";
        for (int k = 0; k < nfreq; ++k) {
            h.commands += "ac lin 1 " + number(frequencies[k]) + " " + number(frequencies[k]) + "\n";
            for (int u = first; u < last; ++u) {
                if (u >= 4 && !present(c, reported[u - 4])) continue;
                const std::string name = reading(i, u, t, k);
                const std::string what = u < 4 ? "i(" + sourcename(i, u) + ")"
                                               : "v(" + copyname(i) + "#" + ngspicenodes[u - 4] + ")";
                h.commands += "let " + name + "r = real(" + what + ")\nlet " + name + "i = imag(" + what + ")\nprint " +
                              name + "r\nprint " + name + "i\n";
                h.names.push_back(name + "r");
                h.names.push_back(name + "i");
            }
        }
    }
}

// The measured currents into the terminals and the voltages of the
// reported nodes, per excitation (terminal t driven at frequency k).
struct excitation {
    double w;
    cplx current[4];
    cplx voltage[vbicnodes];
    bool known[vbicnodes];
};

std::vector<excitation> excitations(const std::map<std::string, double>& y, std::size_t i, const vbiccopy& c) {
    std::vector<excitation> out;
    const auto read = [&](int u, int t, int k) {
        const std::string name = reading(i, u, t, k);
        return cplx(y.at(name + "r"), y.at(name + "i"));
    };
    for (int t = 0; t < 4; ++t)
        for (int k = 0; k < nfreq; ++k) {
            excitation e{2.0 * M_PI * frequencies[k], {}, {}, {}};
            for (int u = 0; u < 4; ++u) {
                e.current[u] = -read(u, t, k);  // the source's current out of the device's terminal
                e.voltage[u] = u == t ? 1.0 : 0.0;
                e.known[u] = true;
            }
            for (int u = 4; u < 9; ++u)
                if (present(c, reported[u - 4])) {
                    e.voltage[reported[u - 4]] = read(u, t, k);
                    e.known[reported[u - 4]] = true;
                }
            out.push_back(e);
        }
    return out;
}

// Whether the model gives branch b anything beyond gmin: a network with a
// branch that the data cannot tell from others (a model without capacitances
// gives the same currents at every frequency) would take any value for it.
bool modelhas(const vbiccopy& c, const vbicbranch& b) {
    const auto given = [&](const char* name) {
        const auto it = c.model.find(name);
        return it != c.model.end() && it->second != 0.0;
    };
    const std::string p = b.param;
    if (p == "gbex") return c.model.count("wbe") && c.model.at("wbe") != 1.0;
    if (p == "gmav") return given("avc1");
    if (p == "gmrcbc" || p == "gmrcbx") return given("gamm");
    if (p == "gmrbbe") return given("ver") || given("ikf");
    if (p == "gmrbbc") return given("vef") || given("ikr");
    if (p == "cbebc") return given("tf");
    return true;
}

// The branches of copy c over its own nodes; those with both ends or both
// controls on one node carry nothing, and without the parasitic transistor
// neither do those at bp.
std::vector<vbicbranch> branchesof(const vbiccopy& c) {
    std::vector<vbicbranch> out;
    for (vbicbranch b : branchtable) {
        if (!c.parasitic && (b.x == vbp || b.y == vbp || b.a == vbp || b.b == vbp)) continue;
        if (!modelhas(c, b)) continue;
        b.x = merged(c, b.x), b.y = merged(c, b.y), b.a = merged(c, b.a), b.b = merged(c, b.b);
        if (b.x == b.y || b.a == b.b) continue;
        out.push_back(b);
    }
    return out;
}

// ngspice's reported parameters as first guesses: its gm and go are the
// transport current's derivatives by vbei and vbci.
void firstguess(std::vector<vbicbranch>& branches, const std::map<std::string, double>& p) {
    const auto get = [&](const char* name) {
        const auto it = p.find(name);
        return it == p.end() ? 0.0 : it->second;
    };
    for (vbicbranch& b : branches) {
        const std::string param = b.param;
        if (param == "gm") b.value = get("gm") + get("go");
        else if (param == "go") b.value = -get("go");
        else if (param == "rbi") b.value = get("gx");
        else b.value = get(b.param);
    }
}

bool isseries(const vbicbranch& b) {
    const std::string p = b.param;
    return p == "rcx" || p == "rbx" || p == "re" || p == "rs";
}

// A series resistance carries all of its terminal's current: its conductance
// from that terminal driven alone at the lowest frequency.
void seriesguess(std::vector<vbicbranch>& branches, const std::vector<excitation>& data) {
    for (vbicbranch& b : branches)
        if (isseries(b)) {
            const excitation& e = data[static_cast<std::size_t>(b.x) * nfreq];
            const cplx across = e.voltage[b.x] - e.voltage[b.y];
            if (std::abs(across) > 0.0) b.value = (e.current[b.x] / across).real();
        }
    // Nearly all of the collector's current goes on through rci.
    for (vbicbranch& b : branches)
        if (std::string(b.param) == "rci") {
            const excitation& e = data[0];
            const cplx across = e.voltage[b.x] - e.voltage[b.y];
            if (std::abs(across) > 0.0) b.value = (e.current[vc] / across).real();
        }
}

// The branches whose values ngspice reports as they are: they fix the two
// hidden nodes, which any change of variables would otherwise leave open.
std::vector<bool> pinnedof(const std::vector<vbicbranch>& branches) {
    static const char* const exact[] = {"gpi", "cbe", "cbex", "gmu", "cbc", "cbcx", "cbep", "rbi", "cbcp"};
    std::vector<bool> pinned;
    for (const vbicbranch& b : branches)
        pinned.push_back(std::any_of(std::begin(exact), std::end(exact),
                                     [&](const char* name) { return std::string(name) == b.param; }));
    return pinned;
}

// The branches ngspice reports moved from the copy's operating point to the
// device's: the reported ones take the device's values, gm and go (which hold
// the reverse transport current as well) the difference.
void toown(std::vector<vbicbranch>& network, const std::map<std::string, double>& copy,
           const std::map<std::string, double>& own) {
    const auto shift = [&](const char* name) { return own.at(name) - copy.at(name); };
    const std::vector<bool> pinned = pinnedof(network);
    for (std::size_t k = 0; k < network.size(); ++k) {
        vbicbranch& b = network[k];
        const std::string param = b.param;
        if (param == "gm") b.value += shift("gm") + shift("go");
        else if (param == "go") b.value -= shift("go");
        else if (param == "rbi") b.value = own.at("gx");
        else if (pinned[k]) b.value = own.at(b.param);
    }
}

// The hidden nodes: the ones ngspice does not report.
std::vector<int> hidden(const excitation& e, const vbiccopy& c) {
    std::vector<int> h;
    for (int n = 4; n < vbicnodes; ++n)
        if (!e.known[n] && (n == vbi || (n == vbp && c.parasitic))) h.push_back(n);
    return h;
}

// Kirchhoff's current law at every node of every excitation: the currents the
// branches take out of a node less the current the sources put in. Unknowns:
// the branch values, then the real and imaginary parts of the hidden
// voltages per excitation.
struct kcl {
    const std::vector<vbicbranch>& branches;
    const std::vector<excitation>& data;
    std::vector<int> hiddennodes;
    std::vector<int> nodes;  // the nodes the copy has
    std::vector<bool> pinned;  // branches whose values ngspice reports, held at them

    int unknowns() const { return static_cast<int>(branches.size() + 2 * hiddennodes.size() * data.size()); }
    int equations() const { return static_cast<int>(2 * nodes.size() * data.size()); }
    // Where the hidden node n of excitation e sits among the unknowns; -1: a reported node.
    int slot(std::size_t e, int n) const {
        for (std::size_t h = 0; h < hiddennodes.size(); ++h)
            if (hiddennodes[h] == n) return static_cast<int>(branches.size() + 2 * (e * hiddennodes.size() + h));
        return -1;
    }
    cplx voltage(const Eigen::VectorXd& x, std::size_t e, int n) const {
        const int s = slot(e, n);
        return s < 0 ? data[e].voltage[n] : cplx(x[s], x[s + 1]);
    }
    // ngspice's currents are exact to its rounding of the largest ones, so
    // each equation weighs against the largest current of any drive at its frequency.
    double weight(std::size_t e) const {
        double m = 0.0;
        for (const excitation& other : data)
            if (other.w == data[e].w)
                for (const cplx& c : other.current) m = std::max(m, std::abs(c));
        return m > 0.0 ? 1.0 / m : 1.0;
    }

    void evaluate(const Eigen::VectorXd& x, Eigen::VectorXd& r, Eigen::MatrixXd* jacobian) const {
        r.setZero(equations());
        if (jacobian) jacobian->setZero(equations(), unknowns());
        for (std::size_t e = 0; e < data.size(); ++e) {
            const double w = weight(e);
            for (std::size_t q = 0; q < nodes.size(); ++q) {
                const int n = nodes[q];
                const int row = static_cast<int>(2 * (e * nodes.size() + q));
                cplx sum = n < 4 ? -data[e].current[n] : 0.0;
                for (std::size_t k = 0; k < branches.size(); ++k) {
                    const vbicbranch& b = branches[k];
                    const double sign = b.x == n ? 1.0 : b.y == n ? -1.0 : 0.0;
                    if (sign == 0.0) continue;
                    const cplx scale = b.capacitive ? cplx(0.0, data[e].w) : cplx(1.0, 0.0);
                    const cplx across = voltage(x, e, b.a) - voltage(x, e, b.b);
                    sum += sign * x[static_cast<int>(k)] * scale * across;
                    if (!jacobian) continue;
                    const cplx dvalue = pinned[k] ? 0.0 : w * sign * scale * across;
                    (*jacobian)(row, static_cast<int>(k)) += dvalue.real();
                    (*jacobian)(row + 1, static_cast<int>(k)) += dvalue.imag();
                    const cplx dv = w * sign * x[static_cast<int>(k)] * scale;
                    for (const auto& [node, s] : {std::pair{b.a, 1.0}, std::pair{b.b, -1.0}}) {
                        const int col = slot(e, node);
                        if (col < 0) continue;
                        // d/dre and d/dim of (dv * s * (re + j im))
                        (*jacobian)(row, col) += s * dv.real(), (*jacobian)(row + 1, col) += s * dv.imag();
                        (*jacobian)(row, col + 1) -= s * dv.imag(), (*jacobian)(row + 1, col + 1) += s * dv.real();
                    }
                }
                sum *= w;
                r[row] = sum.real(), r[row + 1] = sum.imag();
            }
        }
    }
};

// The hidden voltages that fit the branch values in x best, put into x, and
// the residual there; with jacobian, the residual's derivatives by the
// branch values with the hidden voltages following them (to first order: the
// part of the fixed-voltage derivatives the hidden voltages cannot absorb).
// Each excitation's hidden voltages enter its own equations only.
double project(const kcl& s, Eigen::VectorXd& x, Eigen::VectorXd& r, Eigen::MatrixXd* jacobian) {
    const int nb = static_cast<int>(s.branches.size());
    const int rows = static_cast<int>(2 * s.nodes.size()), cols = static_cast<int>(2 * s.hiddennodes.size());
    Eigen::MatrixXd j;
    s.evaluate(x, r, &j);
    if (cols > 0) {
        for (std::size_t e = 0; e < s.data.size(); ++e) {
            const int row = static_cast<int>(e) * rows, col = nb + static_cast<int>(e) * cols;
            x.segment(col, cols) += j.block(row, col, rows, cols).completeOrthogonalDecomposition().solve(-r.segment(row, rows));
        }
        s.evaluate(x, r, &j);
    }
    if (!jacobian) return r.norm();
    *jacobian = j.leftCols(nb);
    for (std::size_t e = 0; cols > 0 && e < s.data.size(); ++e) {
        const int row = static_cast<int>(e) * rows, col = nb + static_cast<int>(e) * cols;
        Eigen::ColPivHouseholderQR<Eigen::MatrixXd> qr(j.block(row, col, rows, cols));
        qr.setThreshold(1e-12);
        const Eigen::MatrixXd q = qr.householderQ() * Eigen::MatrixXd::Identity(rows, qr.rank());
        const Eigen::MatrixXd part = jacobian->middleRows(row, rows);
        jacobian->middleRows(row, rows) = part - q * (q.transpose() * part);
    }
    return r.norm();
}

// Levenberg-Marquardt steps on the branch values, the hidden voltages solved
// for after each; the columns scaled to unit length so that conductances and
// capacitances weigh alike, the damping keeping directions the data hardly
// fix from taking long steps.
void solve(const kcl& s, Eigen::VectorXd& x) {
    const int nb = static_cast<int>(s.branches.size());
    Eigen::VectorXd r, rt;
    Eigen::MatrixXd j;
    double norm = project(s, x, r, &j), lambda = 1e-6;
    for (int step = 0; step < 200 && norm > 1e-16 && lambda < 1e12; ++step) {
        Eigen::VectorXd scale(nb);
        for (int c = 0; c < nb; ++c) {
            const double n = j.col(c).norm();
            scale[c] = n > 0.0 ? 1.0 / n : 0.0;
            j.col(c) *= scale[c];
        }
        Eigen::MatrixXd a(j.rows() + nb, nb);
        Eigen::VectorXd rhs = Eigen::VectorXd::Zero(a.rows());
        rhs.head(j.rows()) = -r;
        bool better = false;
        Eigen::VectorXd trial;
        while (!better && lambda < 1e12) {
            a.topRows(j.rows()) = j;
            a.bottomRows(nb) = std::sqrt(lambda) * Eigen::MatrixXd::Identity(nb, nb);
            trial = x;
            trial.head(nb) += a.colPivHouseholderQr().solve(rhs).cwiseProduct(scale);
            better = project(s, trial, rt, nullptr) < norm;
            if (!better) lambda *= 4.0;
        }
        if (!better) break;
        x = trial;
        lambda = std::max(lambda / 4.0, 1e-15);
        norm = project(s, x, r, &j);
    }
}

// The largest share of any excitation's currents that branch k carries.
double share(const kcl& s, const Eigen::VectorXd& x, std::size_t k) {
    const vbicbranch& b = s.branches[k];
    double m = 0.0;
    for (std::size_t e = 0; e < s.data.size(); ++e) {
        const cplx scale = b.capacitive ? cplx(0.0, s.data[e].w) : cplx(1.0, 0.0);
        const cplx i = x[static_cast<int>(k)] * scale * (s.voltage(x, e, b.a) - s.voltage(x, e, b.b));
        m = std::max(m, std::abs(i) * s.weight(e));
    }
    return m;
}

double residual(const kcl& s, const Eigen::VectorXd& x) {
    Eigen::VectorXd r;
    s.evaluate(x, r, nullptr);
    return r.lpNorm<Eigen::Infinity>();
}

}  // namespace

const char* const vbicmodelparams[8] = {"wbe", "avc1", "gamm", "ver", "vef", "ikf", "ikr", "tf"};

bool vbiclevel(int level) { return level == 4 || level == 9; }

const char* vbictag(int node) { return node >= 0 && node < vbicnodes ? tags[node] : "?"; }

vbicharness vbicmeasurement(const std::vector<vbiccopy>& copies) {
    vbicharness h;
    for (std::size_t i = 0; i < copies.size(); ++i) {
        const vbiccopy& c = copies[i];
        std::string line = copyname(i);
        for (int t = 0; t < 4; ++t) {
            h.lines += sourcename(i, t) + " " + terminalnode(i, t) + " 0 dc " + number(c.bias[t]) + " ac 0\n";
            line += " " + terminalnode(i, t);
        }
        for (const std::string& w : c.words) line += " " + w;
        h.lines += line + "\n";
        // At the copy's own operating point, which ngspice finds to its tolerances only.
        for (const char* param : reportedparams) {
            const std::string name = "@" + copyname(i) + "[" + param + "]";
            h.commands += "print " + name + "\n";
            h.names.push_back(name);
        }
        readings(c, i, 0, 6, h);
    }
    // ngspice keeps the voltages of nodes it names #collector, #base and #emitter
    // only when saved by name, and then keeps nothing else: they come last.
    bool saved = false;
    for (std::size_t i = 0; i < copies.size(); ++i) {
        std::string save;
        for (int u = 6; u < 9; ++u)
            if (present(copies[i], reported[u - 4])) save += " " + copyname(i) + "#" + ngspicenodes[u - 4];
        if (!save.empty()) h.commands += "save" + save + "\n";
        saved = saved || !save.empty();
    }
    for (std::size_t i = 0; saved && i < copies.size(); ++i) readings(copies[i], i, 6, 9, h);
    return h;
}

bool vbicidentify(const std::map<std::string, double>& values, std::size_t i, const vbiccopy& copy,
                  std::vector<vbicbranch>& network) {
    std::vector<vbicbranch> branches = branchesof(copy);
    std::map<std::string, double> reported;
    for (const char* param : reportedparams) reported[param] = values.at("@" + copyname(i) + "[" + param + "]");
    reported["rbp"] = copy.rbp;
    firstguess(branches, reported);
    const std::vector<excitation> data = excitations(values, i, copy);
    seriesguess(branches, data);
    std::vector<int> nodes;
    for (int n = 0; n < vbicnodes; ++n)
        if (merged(copy, n) == n && (n != vbp || copy.parasitic)) nodes.push_back(n);
    const kcl all{branches, data, hidden(data.front(), copy), nodes, pinnedof(branches)};
    Eigen::VectorXd x = Eigen::VectorXd::Zero(all.unknowns());
    for (std::size_t k = 0; k < branches.size(); ++k) x[static_cast<int>(k)] = branches[k].value;
    solve(all, x);
    // Branches below 3 parts in 1e10 of the currents (ngspice's gmin across a
    // junction, a parasitic the model has not) are left out, the rest fitted again.
    std::vector<vbicbranch> kept;
    std::vector<double> start;
    for (std::size_t k = 0; k < branches.size(); ++k)
        if (share(all, x, k) > 3e-10) {
            kept.push_back(branches[k]);
            start.push_back(x[static_cast<int>(k)]);
        }
    const kcl fit{kept, data, all.hiddennodes, nodes, pinnedof(kept)};
    Eigen::VectorXd y = Eigen::VectorXd::Zero(fit.unknowns());
    for (std::size_t k = 0; k < kept.size(); ++k) y[static_cast<int>(k)] = start[k];
    solve(fit, y);
    if (!(residual(fit, y) <= 1e-9)) return false;
    for (std::size_t k = 0; k < kept.size(); ++k) kept[k].value = y[static_cast<int>(k)];
    toown(kept, reported, copy.reported);
    network = kept;
    return true;
}

}  // namespace spice
