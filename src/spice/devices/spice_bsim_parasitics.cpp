// The settings and series resistances of a BSIM card that lie outside the
// intrinsic matrices, as ngspice's setup and temperature code take them.
#include "devices/spice_bsim_parasitics.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "expressions/spice_values.h"

namespace spice {

namespace {

// A number as the card writes it, scale suffix and all (5n, 0.1u, 1e-9).
bool cardnumber(const std::string& token, double& value) { return !token.empty() && readnumber(token, value); }

// The device's own word key=number; the last one counts, as in ngspice.
bool instancesetting(const bsimcard& card, const std::string& key, double& value) {
    bool found = false;
    for (std::size_t w = 1; w < card.line.size(); ++w) {
        const std::string& word = card.line[w];
        if (word.size() <= key.size() + 1 || word.compare(0, key.size(), key) != 0 || word[key.size()] != '=') continue;
        double v = 0.0;
        if (cardnumber(word.substr(key.size() + 1), v)) value = v, found = true;
    }
    return found;
}

std::string setting(const std::string& key, double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return key + "=" + text;
}

bool nonzero(const bsimcard& card, const char* key) { return bsimsetting(card, key, 0.0) != 0.0; }

}  // namespace

double modelsetting(const std::string& text, const std::string& key, double fallback) {
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
        const bool start = at == 0 || text[at - 1] == ' ' || text[at - 1] == '(' || text[at - 1] == ',';
        std::size_t i = at + key.size();
        while (i < text.size() && text[i] == ' ') ++i;
        if (!start || i >= text.size() || text[i] != '=') continue;
        ++i;
        while (i < text.size() && text[i] == ' ') ++i;
        const std::size_t end = text.find_first_of(" ,()", i);
        double value = 0.0;
        if (cardnumber(text.substr(i, end == std::string::npos ? std::string::npos : end - i), value)) return value;
    }
    return fallback;
}

double bsimsetting(const bsimcard& card, const std::string& key, double fallback) {
    double value = 0.0;
    if (instancesetting(card, key, value)) return value;
    return modelsetting(card.modeltext, key, fallback);
}

bool bsiminstancegives(const bsimcard& card, const std::string& key) {
    double ignored = 0.0;
    return instancesetting(card, key, ignored);
}

// Each cause is the one ngspice's AC load or setup acts on: a charge node of
// the non-quasi-static models, source and drain resistances that depend on the
// bias or on layout rules quelorn-spice does not compute.
std::string bsimoutofreach(const bsimcard& card) {
    const char* nqs[3] = {"acnqsmod", "trnqsmod", "nqsmod"};
    for (const char* key : nqs) {
        if (!card.bsim4 && std::string(key) == "trnqsmod") continue;
        if (card.bsim4 && std::string(key) == "nqsmod") continue;
        const double v = bsimsetting(card, key, 0.0);
        if (v != 0.0)
            return "its non-quasi-static model (" + setting(key, v) +
                   ") has an inner charge node whose admittance depends on frequency beyond a capacitance";
    }
    const double rsh = bsimsetting(card, "rsh", 0.0);
    if (card.bsim4) {
        const double rdsmod = bsimsetting(card, "rdsmod", 0.0);
        if (rdsmod != 0.0)
            return "its source and drain resistances (" + setting("rdsmod", rdsmod) + ") depend on the bias";
        const double rgeomod = bsimsetting(card, "rgeomod", 0.0);
        if (rgeomod != 0.0 && rsh > 0.0 && (!bsiminstancegives(card, "nrd") || !bsiminstancegives(card, "nrs")))
            return "its source and drain resistances come from the layout (" + setting("rgeomod", rgeomod) +
                   "), which quelorn-spice does not compute: give nrd and nrs";
        return "";
    }
    const double acm = bsimsetting(card, "acm", 0.0);
    if (acm != 0.0 && (rsh != 0.0 || nonzero(card, "rd") || nonzero(card, "rs") || nonzero(card, "rdc") ||
                       nonzero(card, "rsc")))
        return "its source and drain resistances come from the area calculation method (" + setting("acm", acm) +
               "), which quelorn-spice does not compute";
    return "";
}

// BSIM3 defaults nrd and nrs to 1, so that rsh alone gives both resistors;
// BSIM4 makes them only where the line gives nrd or nrs (rgeomod=0, rdsmod=0).
// Neither varies with temperature; each counts m times.
bsimseries bsimseriesconductances(const bsimcard& card, double nrd, double nrs, double m) {
    const double rsh = bsimsetting(card, "rsh", 0.0);
    bsimseries g;
    if (!(rsh > 0.0)) return g;
    if (nrd > 0.0 && (!card.bsim4 || bsiminstancegives(card, "nrd"))) g.drain = m / (rsh * nrd);
    if (nrs > 0.0 && (!card.bsim4 || bsiminstancegives(card, "nrs"))) g.source = m / (rsh * nrs);
    return g;
}

// The width of the junctions and the gate electrode, weffCJ, has its own
// offset dwj, which defaults to dwc and that to wint; below 0 ohms the
// electrode is 1 kS.
double bsim4gateconductance(const bsimcard& card, double l, double w, double nf, double xgw, double ngcon, double m) {
    const auto model = [&](const char* key, double fallback) { return modelsetting(card.modeltext, key, fallback); };
    const double lnew = l + model("xl", 0.0), wnew = w / nf + model("xw", 0.0);
    const double t2 = std::pow(lnew, model("wln", 1.0)), t3 = std::pow(wnew, model("wwn", 1.0));
    const double dwj = model("dwj", model("dwc", model("wint", 0.0))) + model("wlc", model("wl", 0.0)) / t2 +
                       model("wwc", model("ww", 0.0)) / t3 + model("wwlc", model("wwl", 0.0)) / (t2 * t3);
    const double weffcj = wnew - 2.0 * dwj;
    const double r = model("rshg", 0.1) * (xgw + weffcj / 3.0 / ngcon) / (ngcon * nf * (lnew - model("xgl", 0.0)));
    return (r > 0.0 ? 1.0 / r : 1e3) * m;
}

// Names go into ngspice's control lines, where v(a-b) would be a difference:
// only letters, digits and _ . : pass.
std::string bsimnodevoltage(const std::string& node) {
    if (node.empty() || node == "0" || node == "gnd") return "";
    for (char ch : node)
        if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '_' && ch != '.' && ch != ':') return "";
    return "v(" + node + ")";
}

}  // namespace spice
