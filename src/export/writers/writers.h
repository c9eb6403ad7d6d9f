// The formula writers: one function per --format, each in a file of its own.
#pragma once
#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "reading/model.h"

namespace qexport {

// What --approx states beside one function.
struct approxstatement {
    int kept = 0, total = 0;
    double largesterror = 0.0;
    std::string summary;  // "g21: kept K of T terms, largest error E"
    std::string note;     // why it passed unchanged, or what was not checked; may be empty
};

struct formatoptions {
    bool standalone = false;  // latex: a whole document
    valuemap values;          // what --set gave; already substituted into the run
    // --approx: the lines that head the output as comments (the bound, the band,
    // the values that ranked the terms), and each function's statement, by
    // netlist number and function name. Both empty otherwise.
    std::vector<std::string> headnotes;
    std::map<std::pair<int, std::string>, approxstatement> approximations;
    double eps = 0.0, f1 = 0.0, f2 = 0.0;  // --approx, for the JSON object
    valuemap rankvalues;
};

using formulawriter = void (*)(const run&, const formatoptions&, std::ostream&);

void writetext(const run& r, const formatoptions& o, std::ostream& out);
void writelatex(const run& r, const formatoptions& o, std::ostream& out);
void writesympy(const run& r, const formatoptions& o, std::ostream& out);
void writeoctave(const run& r, const formatoptions& o, std::ostream& out);
void writejson(const run& r, const formatoptions& o, std::ostream& out);
void writearrays(const run& r, const formatoptions& o, std::ostream& out);

// Pieces the writers share.

// Every symbol of every function of the run.
std::set<std::string> symbolnames(const run& r);

// The function's name, with the netlist's number as suffix when the run has
// more than one netlist ("g21", "g21_2").
std::string functionlabel(const run& r, const netlist& n, const function& f);

// The comment lines that go with f: its approximation's summary and note.
std::vector<std::string> functioncomments(const formatoptions& o, const netlist& n, const function& f);

// The comment lines that head a formula file: the values set, then the
// headnotes, each after the format's comment marker.
void writeheadcomments(const formatoptions& o, const char* comment, std::ostream& out);

// Every netlist's functions in order, each netlist after a comment naming it:
// a missing function as a comment, any other after its comments and, in
// admittance form, the note that says so; formula writes the function itself.
void writefunctions(const run& r, const formatoptions& o, const char* comment, std::ostream& out,
                    const std::function<void(const netlist&, const function&)>& formula);

// The formulas write each function with the overall sign that starts its
// denominator positive, as one writes it by hand: quelorn's signs of trees
// often give (-U) / (-1 - ...) for U / (1 + ...). Whether N and D are both
// written negated: the denominator's first term, of its lowest power of s,
// is negative. JSON and the numbers keep the signs as printed.
bool writtennegated(const polynomial& denominator);
// t as written in a polynomial that is negated where negate is set; a
// coefficient 0 or NaN stays as it is, so that no "-0" or "-nan" shows.
termview writtenterm(termview t, bool negate);

// Comment text for a function that is not printed in full, or in admittance form.
std::string missingnote(const function& f);
extern const char* const admittancenote;

// The identifiers of ids by symbol id (symbolname), empty for a name ids
// lacks: what the writers look up once per symbol of every term.
using spellings = std::vector<std::string>;
spellings spellingsbyid(const std::map<std::string, std::string>& ids);

// N / D as a LaTeX fraction, as writelatex writes a function.
std::string latexratio(const polynomial& numerator, const polynomial& denominator);
// The coefficient as quelorn printed it ("-1", "2.5e-07", "inf"), or for a
// computed one the shortest text that reads back to it.
std::string coefficienttext(const termview& t);
// The same held in space, which the view shows.
struct coefficientspace {
    char text[64];
};
std::string_view coefficienttext(const termview& t, coefficientspace& space);
// Whether the coefficient is an integer that quelorn printed as its digits
// (below 10^6 and not 0, which %g may print as -0).
bool printedinteger(const termview& t);

// The coefficient as JSON writes it, without the quotes of "inf", "-inf"
// and "nan": what --format arrays gives as its text too, so that both read
// back to the same number.
std::string jsoncoefficient(const termview& t);

// Whether quelorn printed the coefficient as an integer ("-1", "12").
bool integertext(const std::string& text);

// p as the text format writes it, "a + b*s - c*s^2" or "0", with the
// identifiers of ids; negated where negate is set.
std::string textsum(const polynomial& p, bool negate, const spellings& ids);

}  // namespace qexport
