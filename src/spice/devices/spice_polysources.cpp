// POLY sources of degree two or more: in a small-signal analysis each term
// is the slope of the polynomial by its quantity at the operating point.
#include "devices/spice_polysources.h"

#include <cmath>
#include <cstdio>
#include <map>

#include "devices/spice_controls.h"
#include "expressions/spice_poly.h"

namespace spice {

namespace {

struct evaluated {
    std::vector<double> x, slopes;
};

// The quantities of the source that term e belongs to, and the slopes there.
evaluated evaluate(const operatingpoint& point, const element& e) {
    evaluated v;
    for (const signal& s : e.poly->controls) v.x.push_back(dcvalue(point, e, s));
    v.slopes = partials(e.poly->coefficients, v.x);
    return v;
}

// "E1 op: v(in,0) = 0.5 v(b,0) = 0.25", named as the source's line names it.
std::string opcomment(const element& e, const evaluated& v) {
    std::string text = e.poly->shown + " op:";
    for (std::size_t k = 0; k < v.x.size(); ++k) text += " " + signaltext(e.poly->controls[k]) + " = " + shortnumber(v.x[k]);
    return text;
}

void setterm(element& e, const evaluated& v) {
    const double g = v.slopes.at(e.polyterm);
    const signal& s = e.poly->controls[e.polyterm];
    if (!std::isfinite(g))
        refuse(e.from, e.shown + ": the slope of " + e.poly->text + " by " + signaltext(s) +
                           " at the operating point is not a finite number");
    e.value = g;
    e.remark = ", " + shortnumber(g) + " from the slope by " + signaltext(s) + " at " + shortnumber(v.x[e.polyterm]) + " of " +
               e.poly->text;
    e.poly.reset();
    if (g != 0.0) return;
    // A term without slope: an E or H in the chain a short, a G or F an open.
    e.kind = e.kind == 'e' || e.kind == 'h' ? 'v' : 'i';
    e.nodes.resize(2);
    e.refs.clear();
}

}  // namespace

void linearizepoly(flatdeck& flat, const ngspicedeck& file) {
    bool any = false;
    for (const element& e : flat.elements) any = any || e.poly;
    if (!any) return;
    const operatingpoint point = dcpoint(flat, file, {});
    std::map<const polysource*, evaluated> done;
    std::vector<element*> terms;
    for (element& e : flat.elements) {
        if (!e.poly) continue;
        auto it = done.find(e.poly.get());
        if (it == done.end()) {
            it = done.emplace(e.poly.get(), evaluate(point, e)).first;
            flat.comments.push_back(opcomment(e, it->second));
        }
        terms.push_back(&e);
    }
    // Every source's quantities are looked up before a term of gain 0 becomes a zero source.
    for (element* e : terms) setterm(*e, done.at(e->poly.get()));
}

}  // namespace spice
