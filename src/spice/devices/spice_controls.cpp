// The controlling quantities of POLY sources and switches at ngspice's DC
// operating point. ngspice's "print all" names them itself, so no node name
// of the deck goes into a command line of ours.
#include "devices/spice_controls.h"

namespace spice {

namespace {

const element* sensedsource(const operatingpoint& point, const element& user, const std::string& name) {
    for (std::string path = user.path;;) {
        const auto it = point.sources.find(path + name);
        if (it != point.sources.end()) return it->second;
        if (path.empty()) return nullptr;
        const std::size_t dot = path.rfind('.', path.size() - 2);
        path = dot == std::string::npos ? "" : path.substr(0, dot + 1);
    }
}

// ngspice prints a node whose name begins with a digit as v(1).
double voltage(const operatingpoint& point, const std::string& node, const element& user) {
    if (node == "0") return 0.0;
    for (const std::string& name : {"v(" + node + ")", node}) {
        const auto it = point.values.find(name);
        if (it != point.values.end()) return it->second;
    }
    refuse(user.from, user.shown + ": ngspice reported no voltage of the node " + node + " at the operating point");
}

}  // namespace

operatingpoint dcpoint(const flatdeck& flat, const ngspicedeck& deck, const std::vector<std::string>& vectors) {
    std::string commands = "print all\n";
    for (const std::string& v : vectors) commands += "print " + v + "\n";
    operatingpoint point;
    point.values = ngspicerun(deck, "", commands, vectors);
    for (const element& e : flat.elements)
        if (e.kind == 'v') point.sources.emplace(e.fullname(), &e);
    return point;
}

std::string ngspiceelement(const element& e) {
    return e.path.empty() ? e.name : std::string(1, e.name[0]) + "." + e.path + e.name;
}

double dcvalue(const operatingpoint& point, const element& user, const signal& s) {
    if (s.kind == 'v') return voltage(point, s.a, user) - voltage(point, s.b, user);
    const element* v = sensedsource(point, user, s.a);
    if (!v) refuse(user.from, user.shown + ": there is no voltage source " + s.a + " for it to use");
    const auto it = point.values.find(ngspiceelement(*v) + "#branch");
    if (it == point.values.end())
        refuse(user.from, user.shown + ": ngspice reported no current of " + v->shown + " at the operating point");
    return it->second;
}

std::string signaltext(const signal& s) {
    return s.kind == 'i' ? "i(" + s.a + ")" : "v(" + s.a + "," + s.b + ")";
}

}  // namespace spice
