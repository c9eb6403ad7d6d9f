// PSpice's POLY(n) form of E, F, G and H, as vendors' op-amp macromodels and
// translated schematics write it: E1 out 0 POLY(2) (a,0) (b,0) 0 1 1.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "expressions/spice_values.h"
#include "reading/spice_model.h"

namespace spice {

// Far more controlling quantities than any macromodel uses: each becomes a
// two-port of its own, and quelorn takes 29 in all.
constexpr std::size_t maxpolydimensions = 20;

// A POLY line as written: its controlling quantities and its coefficients.
struct polyline {
    std::vector<std::string> controls;  // e g: node words, two a quantity; f h: names of voltage sources, lower case
    std::vector<double> coefficients;   // p0 p1 ..., at least one
    std::size_t dimensions = 0;
    bool stepped = false;               // a coefficient uses a name a .step varies
    std::string text;                   // POLY(n) and what follows, for the mapping comments
};

// A POLY source of degree two or more, flattened: the gain of each of its
// terms is the partial derivative by its quantity at the operating point,
// which linearizepoly sets.
struct polysource {
    std::vector<signal> controls;  // v: flat node names a, b; i: the sensed source as written
    std::vector<double> coefficients;
    std::string text;              // POLY(n) and what follows, as written
    std::string shown;             // the source's name, with its instance path
};

// Whether the E, F, G or H line c is of the POLY form.
bool ispoly(const card& c);

// The POLY form of c, whose output nodes are its words 1 and 2. Refuses, in
// one line naming c, a POLY without its dimension, a dimension of 0 or past
// maxpolydimensions, too few controlling quantities or no coefficient.
polyline readpoly(const card& c, const parameters& params);

}  // namespace spice
