// Arithmetic in SPICE values: expressions of .param, braces and quotes, with
// ngspice's operators and functions, .func definitions, and the linear forms
// of node voltages and branch currents that B sources write.
#pragma once
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "reading/spice_model.h"

namespace spice {

// What reading one deck's values has cost so far, and its .func bodies as
// parsed (spice_expr.cpp).
struct evaluation;

// What names in an expression mean: parameter values of this level, the
// names a .step varies (values using them are stepped), the level around it
// (a subcircuit instance's caller), and the .func definitions, which stay as
// they are while the scope is used (their bodies are parsed once).
struct scope {
    std::map<std::string, double> values;
    std::set<std::string> stepped;
    const scope* parent = nullptr;
    const std::map<std::string, function>* functions = nullptr;
    // The deck's budget and parsed bodies, for all of its levels: kept by the
    // outermost one, made on first use.
    mutable std::shared_ptr<evaluation> shared;

    // The value of name on the nearest level that has it; null when none does.
    const double* find(const std::string& name, bool& isstepped) const {
        for (const scope* s = this; s; s = s->parent) {
            auto it = s->values.find(name);
            if (it == s->values.end()) continue;
            isstepped = s->stepped.count(name) != 0;
            return &it->second;
        }
        return nullptr;
    }
};

// A voltage v(a,b) (kind 'v', b empty: ground) or the current of the voltage
// source a (kind 'i'), as a term of a linear form.
struct signal {
    char kind = 'v';
    std::string a, b;
    bool operator<(const signal& o) const { return std::tie(kind, a, b) < std::tie(o.kind, o.a, o.b); }
};

struct linearform {
    double constant = 0.0;
    std::map<signal, double> terms;
};

// The value of text; refuses, naming what, a syntax error, an unknown name,
// a node voltage, a value that is not finite. stepped, when given, is set
// when the value uses a stepped name.
double evaluate(const std::string& text, const scope& names, const origin& from, const std::string& what,
                bool* stepped = nullptr);

// text as constant + sum of coefficients times v() and i(); refuses a
// product of two signals or a signal inside a function as nonlinear.
linearform evaluatelinear(const std::string& text, const scope& names, const origin& from, const std::string& what,
                          bool* stepped = nullptr);

// The parameter names text uses (lower case), for ordering .param lines; empty
// when text cannot be read (evaluate names the fault).
std::vector<std::string> namesused(const std::string& text);

}  // namespace spice
