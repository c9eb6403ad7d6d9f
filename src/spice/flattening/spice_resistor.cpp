// ngspice's resistor model (.model NAME r ...): the resistance of a resistor
// that gives its geometry instead of a value, its temperature coefficients
// and its flicker noise.
#include "flattening/spice_resistor.h"

#include <cctype>
#include <cmath>
#include <vector>

#include "reading/spice_lines.h"

namespace spice {

namespace {

// The words of a .model line after its name, the type split off: "r",
// then "(rsh=100" ... "tnom=20)" or "r(rsh=100, tnom=20)" become rsh=100 ...
// tnom=20.
std::vector<std::string> modelwords(const card& c, std::string& type) {
    std::string text;
    // Words 0 and 1 are .model and the name. The rest is joined again because the opening and
    // closing parenthesis may sit in different words, and only the whole text shows whether they
    // enclose the list.
    for (std::size_t k = 2; k < c.words.size(); ++k) text += (k > 2 ? " " : "") + c.words[k];
    std::size_t end = 0;
    while (end < text.size() && std::isalpha(static_cast<unsigned char>(text[end]))) ++end;
    type = lower(text.substr(0, end));
    std::size_t b = text.find_first_not_of(' ', end), e = text.size();
    // A line with nothing after its type gives no words; type is already set by then.
    if (b == std::string::npos) return {};
    if (text[b] == '(') {
        ++b;
        // The last parenthesis goes only where an opening one was removed, so without one a value
        // that ends in ")" stays whole.
        if (text.back() == ')') --e;
    }
    std::vector<std::string> out;
    for (std::string w : splitwords(text.substr(b, e - b))) {
        // "rsh=100," becomes "rsh=100"; a comma standing alone becomes empty and is dropped by the
        // next line.
        if (!w.empty() && w.back() == ',') w.pop_back();
        if (!w.empty()) out.push_back(w);
    }
    return out;
}

bool isresistortype(const std::string& type) { return type == "r" || type == "res"; }

// One row of the table below: the spellings of a parameter, the member it sets and the flag that
// records it was written. The second name and the flag may be null, so both are tested before use.
struct field {
    const char* names[2];
    double resistormodel::*value;
    bool resistormodel::*given;
};

// Names are lower case, as readresistormodel lowers the key before it compares. r, res and bv_max
// are not here because that function handles them itself. A new parameter with a plain value needs
// only a row here and a member in resistormodel.
const field fields[] = {
    {{"rsh", nullptr}, &resistormodel::rsh, nullptr},
    {{"narrow", "dw"}, &resistormodel::narrow, nullptr},
    {{"short", "dlr"}, &resistormodel::shorten, nullptr},
    {{"defw", "w"}, &resistormodel::defw, nullptr},
    {{"l", nullptr}, &resistormodel::defl, nullptr},
    {{"tc1", "tc1r"}, &resistormodel::tc1, &resistormodel::tc1given},
    {{"tc2", "tc2r"}, &resistormodel::tc2, &resistormodel::tc2given},
    {{"tce", nullptr}, &resistormodel::tce, &resistormodel::tcegiven},
    {{"tnom", nullptr}, &resistormodel::tnom, &resistormodel::tnomgiven},
    {{"kf", nullptr}, &resistormodel::kf, nullptr},
    {{"af", nullptr}, &resistormodel::af, nullptr},
    {{"lf", nullptr}, &resistormodel::lf, nullptr},
    {{"wf", nullptr}, &resistormodel::wf, nullptr},
    {{"ef", nullptr}, &resistormodel::ef, nullptr},
};

}  // namespace

const card* findresistormodel(const subcircuit* scope, const std::string& name) {
    // The search goes from the innermost level outwards; only a level without the name passes it
    // on to its parent.
    for (; scope; scope = scope->parent) {
        const auto found = scope->models.find(name);
        if (found == scope->models.end()) continue;
        // A model of another type of that name hides those around it.
        const card& c = found->second;
        // A .model line with a name but no type has no words[2] to read; it too ends the search.
        if (c.words.size() < 3) return nullptr;
        std::size_t end = 0;
        while (end < c.words[2].size() && std::isalpha(static_cast<unsigned char>(c.words[2][end]))) ++end;
        // The pointer leads into the models of that scope, so it is good only as long as that
        // entry exists.
        return isresistortype(lower(c.words[2].substr(0, end))) ? &c : nullptr;
    }
    return nullptr;
}

resistormodel readresistormodel(const card& c, const parameters& params) {
    resistormodel m;
    // words[1] is read without a test: a card from findresistormodel has at least three words, and
    // its type has been checked there.
    m.name = c.words[1];
    std::string type;
    const std::string what = ".model " + c.words[1];
    for (const std::string& word : modelwords(c, type)) {
        const std::size_t eq = word.find('=');
        // Both "rsh" and "=100" are refused: the first has no value, the second no name.
        if (eq == std::string::npos || eq == 0)
            refuse(c.from, what + ": the word " + word + " is no parameter=value of a resistor model");
        const std::string key = lower(word.substr(0, eq));
        const double value = readvalue(word.substr(eq + 1), params, c.from, what);
        bool known = key == "bv_max";  // a rating: the AC analysis does not see it
        for (const field& f : fields)
            if (key == f.names[0] || (f.names[1] && key == f.names[1])) {
                // A parameter written twice keeps its last value, also across its two names:
                // tc1=0.001 tc1r=0.002 leaves 0.002.
                m.*f.value = value;
                if (f.given) m.*f.given = true;
                known = true;
            }
        // As ngspice: a model resistance of a milliohm or less is none.
        if (key == "r" || key == "res") {
            // With r=0.001 the member stays at 0, which modelresistance takes as no resistance
            // given.
            if (value > 1e-3) m.r = value;
            known = true;
        }
        if (!known)
            refuse(c.from, what + ": ngspice's resistor model has no parameter " + word.substr(0, eq) + ": remove it");
    }
    return m;
}

double modelresistance(const resistormodel& m, double l, double w, const card& c) {
    double r = m.r;
    // One product tests all three: a zero in l, w or rsh leaves the model's r. With rsh=100,
    // l=10u, w=2u, narrow=0.5u and short=0 this is 10u / 1u * 100 = 1000 ohms.
    if (l * w * m.rsh > 0.0) r = (l - 2.0 * m.shorten) / (w - 2.0 * m.narrow) * m.rsh;
    if (r == 0.0)
        refuse(c.from, c.words[0] + ": its model " + m.name + " gives no resistance: give rsh= with l= and w=, or r=");
    // Written as !(r > 0.0) so that NaN is refused as well. A width equal to 2 narrow divides by
    // zero, and the infinite result is caught by isfinite.
    if (!(r > 0.0) || !std::isfinite(r))
        refuse(c.from, c.words[0] + ": its model " + m.name + " gives no positive resistance (l - 2 short, w - 2 narrow)");
    return r;
}

double noisearea(const resistormodel& m, double l, double w, bool geometry) {
    // An area of 1 leaves the noise unchanged when it is divided by it.
    if (!geometry) return 1.0;
    // With the default exponents of 1 and no narrowing, l=10u and w=2u give 2e-11; an exponent of
    // 0 takes that dimension out of the area.
    return std::pow(l - 2.0 * m.shorten, m.lf) * std::pow(w - 2.0 * m.narrow, m.wf);
}

}  // namespace spice
