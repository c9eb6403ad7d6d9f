// Noise: the sources that quelorn-spice --noise states in its comments, their
// densities through each transfer to the output, and the band's integral.
#include "numerics/noise.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <set>
#include <sstream>

#include "numerics/numerics.h"
#include "writers/names.h"
#include "writers/numberformat.h"

namespace qexport {

namespace {

// Reads the noise comments out of a run's text into a list of current sources, then turns them
// into output densities and band integrals. readnoise fills the analysis, noisevalues lays the
// user's values over the stated constants, and noiseready must then succeed before evaluatenoise,
// writenoisesweep or writenoisetotal is called, because those dereference the gain and the
// transfers and look symbols up without checking. The analysis keeps pointers into the run, so the
// run must outlive it with its netlists and functions in place. Densities are squared quantities
// throughout, and square roots are taken only when a number is written.
const double pi = 3.14159265358979323846;
// ngspice's floors: of a logarithm's argument, and of the squared gain.
constexpr double minlog = 1e-38;
constexpr double mingain = 1e-20;
// ngspice's bounds of its integration: a flatter slope is integrated as flat,
// a slope this close to -1 by the logarithm.
constexpr double flatslope = 1e-10;
constexpr double logslope = 1e-10;
// Far beyond what quelorn-spice writes; a longer formula is no comment of its.
constexpr std::size_t maxfactors = 64;
// With at most 64 factors of at most this exponent each, a symbol's summed exponent stays within
// 4096 either way, so the int sums cannot overflow.
constexpr int maxexponent = 64;

// The newlines on both sides make this match a whole line only, not a longer line that contains
// the words.
const std::string netlistmark = "\ninput data:\n";

// The whole text has to be consumed: 1e-3 passes, 1k stops at the k and fails. The words inf and
// nan, and an overflow such as 1e999, do parse but are turned down by isfinite.
bool plainnumber(const std::string& text, double& value) {
    if (text.empty() || text.size() > 40) return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return *end == '\0' && std::isfinite(value);
}

// Merging keeps each name in the list once. An exponent that cancels to 0 stays here until
// readformula drops it at the end.
void addsymbol(noisesource& s, const std::string& name, int exponent) {
    for (auto& p : s.symbols)
        if (p.first == name) {
            p.second += exponent;
            return;
        }
    s.symbols.push_back({name, exponent});
}

// One factor of a density: NUMBER, NAME, NAME^INTEGER, (T+NUMBER), (T-NUMBER), f or f^NUMBER.
bool readfactor(const std::string& text, int sign, noisesource& s) {
    double value = 0.0;
    if (plainnumber(text, value)) {
        // Dividing by 0 would make the coefficient infinite, while a factor 0 in the numerator is
        // a valid density of 0.
        if (value == 0.0 && sign < 0) return false;
        s.coefficient *= sign > 0 ? value : 1.0 / value;
        return true;
    }
    // The shortest form, (T+1), has five characters. For (T+273.15) the number is the six
    // characters from position 3 on, without the closing parenthesis.
    if (text.size() > 4 && text.compare(0, 2, "(T") == 0 && (text[2] == '+' || text[2] == '-') && text.back() == ')') {
        if (!plainnumber(text.substr(3, text.size() - 4), value)) return false;
        // A source has one tshift for all its T factors, so a second T factor must carry the same
        // shift. A plain T read earlier counts as shift 0 and conflicts with (T+273.15).
        for (const auto& p : s.symbols)
            if (p.first == "T" && s.tshift != (text[2] == '-' ? -value : value)) return false;
        s.tshift = text[2] == '-' ? -value : value;
        addsymbol(s, "T", sign);
        return true;
    }
    if (text == "f") {
        s.fexponent += sign;
        return true;
    }
    if (text.compare(0, 2, "f^") == 0) {
        if (!plainnumber(text.substr(2), value)) return false;
        // The exponent of f may be a fraction, unlike that of a symbol: a division by f^1.2 adds
        // -1.2.
        s.fexponent += sign * value;
        return true;
    }
    const std::size_t caret = text.find('^');
    std::string name = text.substr(0, caret);
    int exponent = 1;
    if (caret != std::string::npos) {
        const std::string e = text.substr(caret + 1);
        // Three characters are enough for -64 and keep atoi within range. A lone minus sign reads
        // as 0 and is refused with the exponent 0 below.
        if (e.empty() || e.size() > 3 || e.find_first_not_of("-0123456789") != std::string::npos) return false;
        exponent = std::atoi(e.c_str());
        if (exponent == 0 || std::abs(exponent) > maxexponent) return false;
    }
    // A name begins as quelorn's element words do; a number out of range is none.
    const bool letter = !name.empty() && (std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_');
    if (!letter || name == "f" || name.find_first_of("()") != std::string::npos) return false;
    // The same conflict in the other order: a plain T after a shifted one would silently take over
    // the shift.
    if (name == "T" && s.tshift != 0.0) return false;
    addsymbol(s, name, sign * exponent);
    return true;
}

// Splits at each * or / and applies the operator to the one factor after it, so a/b*c divides by b
// only. 4*k_B*T/R1 gives the coefficient 4 and the exponents k_B 1, T 1, R1 -1. A leading,
// trailing or doubled operator leaves an empty factor, which readfactor refuses. s must come in
// with its default values, since factors accumulate into it.
bool readformula(const std::string& text, noisesource& s) {
    std::size_t start = 0;
    int sign = 1;
    for (std::size_t count = 0; count < maxfactors; ++count) {
        const std::size_t op = text.find_first_of("*/", start);
        if (!readfactor(text.substr(start, op == std::string::npos ? op : op - start), sign, s)) return false;
        if (op == std::string::npos) {
            // A symbol that cancelled out no longer affects the density, and dropping it keeps
            // noiseready from asking for its value.
            s.symbols.erase(std::remove_if(s.symbols.begin(), s.symbols.end(),
                                           [](const std::pair<std::string, int>& p) { return p.second == 0; }),
                            s.symbols.end());
            return true;
        }
        sign = text[op] == '*' ? 1 : -1;
        start = op + 1;
    }
    return false;
}

// The cap bounds the work on a long line and still leaves more words than the 8 or 11 that
// readcomment and readconstants demand, so such a line fails their count.
std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string word; in >> word && w.size() < 16;) w.push_back(word);
    return w;
}

const netlist* numbered(const run& r, int number) {
    for (const netlist& n : r.netlists)
        if (n.number == number) return &n;
    return nullptr;
}

// A function with missing parts counts as not printed, so the result is null for it as for an
// unknown name.
const function* printed(const netlist& n, const std::string& name) {
    for (const function& f : n.functions)
        if (f.name == name && f.missing.empty()) return &f;
    return nullptr;
}

bool readconstants(const std::vector<std::string>& w, noiseanalysis& a) {
    if (w.size() != 11) return false;
    // The words after "noise constants" come in threes: name, equals sign, value, at positions 2,
    // 5 and 8. The order of the names is free; since there are just three places, a repeated or
    // foreign name leaves one of the required ones absent and fails the test below.
    for (std::size_t k = 2; k + 2 < w.size(); k += 3) {
        double v = 0.0;
        if (w[k + 1] != "=" || !plainnumber(w[k + 2], v) || !(v > 0.0)) return false;
        a.constants[w[k]] = v;
    }
    return a.constants.count("k_B") && a.constants.count("q") && a.constants.count("T");
}

std::string lowered(std::string text) {
    for (char& c : text) c = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    return text;
}


// One noise comment of netlist number; false with error set.
bool readcomment(const std::string& line, int number, const run& r, noiseanalysis& a, std::string& error) {
    // Cuts off the braces. Each failure below uses the comma operator: the message is assigned to
    // error, then false is returned.
    const std::vector<std::string> w = words(line.substr(1, line.size() - 2));
    const std::string where = "netlist " + std::to_string(number) + ": ";
    if (w.size() >= 2 && w[1] == "constants") {
        // The signal pointer doubles as the mark that a constants comment has been read.
        if (a.signal) return error = where + "a second noise constants comment", false;
        if (!readconstants(w, a)) return error = where + "the noise constants comment is not 'k_B = N q = N T = N'", false;
        a.signal = numbered(r, number);
        if (!a.signal || a.signal->functions.empty() || !a.signal->functions.front().missing.empty())
            return error = where + "the signal function is not printed", false;
        a.gain = &a.signal->functions.front();
        a.currentinput = a.gain->name == "z21";
        return true;
    }
    noisesource s;
    // The expected words are: noise, element, kind, i2, =, formula, =, number. The count is tested
    // first so that the indexing is valid, and the formula has to be written without blanks to be
    // one word.
    if (w.size() != 8 || w[3] != "i2" || w[4] != "=" || w[6] != "=" || !plainnumber(w[7], s.stated) ||
        !readformula(w[5], s))
        return error = where + "a noise comment out of form: " + displayname(line), false;
    s.element = w[1];
    s.kind = w[2];
    s.formula = w[5];
    // A source's transfer is the z21 of the netlist whose text carries the comment. Checking it
    // here lets later code dereference the result of printed.
    s.transfer = numbered(r, number);
    if (!s.transfer || !printed(*s.transfer, "z21"))
        return error = where + "the transfer z21 of the noise of " + displayname(s.element) + " is not printed", false;
    a.sources.push_back(s);
    const std::string name = ngspicename(s.element);
    // Several sources of one element, such as shot and flicker noise, share one entry, so their
    // contributions are added up under one name.
    if (std::find(a.elements.begin(), a.elements.end(), name) == a.elements.end()) a.elements.push_back(name);
    return true;
}

std::complex<double> response(const function& f, const valuemap& values, double freq) {
    const std::complex<double> s(0.0, 2 * pi * freq);
    return evaluate(f.numerator, s, values) / evaluate(f.denominator, s, values);
}

// ngspice's integral over [f0, f1] of the power law through (f0, d0) and
// (f1, d1), with ln d0 and ln d1 given.
double powerlawintegral(double d1, double ln1, double ln0, double f0, double f1) {
    // The density is taken as a * f^exponent, a straight line in logarithms. The slope divides by
    // the difference of the logarithms, so f0 and f1 must differ. For density 1 at 1 Hz and 3 at 3
    // Hz the exponent is 1 and a is 1, and the integral is (9 - 1) / 2 = 4.
    const double lnf1 = std::log(std::max(f1, minlog)), lnf0 = std::log(std::max(f0, minlog));
    double exponent = (ln1 - ln0) / (lnf1 - lnf0);
    if (std::fabs(exponent) < flatslope) return d1 * (f1 - f0);
    const double a = std::exp(ln1 - exponent * lnf1);
    exponent += 1.0;
    // The antiderivative's exponent would be 0 here and the last line would divide by it. A
    // density 1/f from 1 to 10 Hz gives ln 10, about 2.303.
    if (std::fabs(exponent) < logslope) return a * (lnf1 - lnf0);
    return a * (std::exp(exponent * lnf1) - std::exp(exponent * lnf0)) / exponent;
}

// The name is found for every source that readcomment stored, since it enters the name along with
// the source.
std::size_t elementindex(const noiseanalysis& a, const noisesource& s) {
    return static_cast<std::size_t>(std::find(a.elements.begin(), a.elements.end(), ngspicename(s.element)) -
                                    a.elements.begin());
}

}  // namespace

// The element's name as ngspice's noise vectors spell it: lower case, and
// inside a subcircuit its letter first (X1.Q3 q.x1.q3).
std::string ngspicename(const std::string& element) {
    const std::string name = lowered(element);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot + 1 == name.size()) return name;
    return std::string(1, name[dot + 1]) + "." + name;
}

bool readnoise(const std::string& text, const run& r, noiseanalysis& a, std::string& error) {
    std::size_t pos = text.find(netlistmark);
    // Netlists are numbered by counting the marks from 1, and readcomment looks that number up in
    // the run. Each pass handles the lines up to the next mark or the end of the text. On failure
    // the analysis may be left partly filled.
    for (int number = 1; pos != std::string::npos; ++number) {
        const std::size_t start = pos + netlistmark.size();
        pos = text.find(netlistmark, start);
        const std::size_t end = pos == std::string::npos ? text.size() : pos;
        for (std::size_t line = start; line < end;) {
            std::size_t stop = text.find('\n', line);
            if (stop == std::string::npos || stop > end) stop = end;
            if (text.compare(line, 7, "{noise ") == 0 && stop > line + 8 && text[stop - 1] == '}' &&
                !readcomment(text.substr(line, stop - line), number, r, a, error))
                return false;
            line = stop + 1;
        }
    }
    if (!a.signal) {
        error = "--noise: the run holds no noise netlists (convert the deck with quelorn-spice --noise)";
        return false;
    }
    if (a.sources.empty()) {
        error = "--noise: the run states no noise source: the circuit is noiseless";
        return false;
    }
    return true;
}

valuemap noisevalues(const noiseanalysis& a, const valuemap& set) {
    valuemap values = a.constants;
    // A value set by the user wins, so a given T replaces the temperature the run states.
    for (const auto& v : set) values[v.first] = v.second;
    return values;
}

// Collects every missing name before reporting, so that one message lists them all. It needs an
// analysis that readnoise accepted, as the gain and each z21 are dereferenced directly.
bool noiseready(const noiseanalysis& a, const valuemap& values, std::string& error) {
    std::vector<std::string> missing;
    auto need = [&](const std::string& name) {
        if (!values.count(name) && std::find(missing.begin(), missing.end(), name) == missing.end())
            missing.push_back(name);
    };
    auto needpoly = [&](const polynomial& p) {
        for (const std::string& name : unvalued(p, values)) need(name);
    };
    needpoly(a.gain->numerator);
    needpoly(a.gain->denominator);
    for (const noisesource& s : a.sources) {
        for (const auto& p : s.symbols) need(p.first);
        const function& z = *printed(*s.transfer, "z21");
        needpoly(z.numerator);
        needpoly(z.denominator);
        if (z.admittanceform) return error = "the transfer of " + displayname(s.element) + " is in admittance form", false;
    }
    if (a.gain->admittanceform) return error = "the signal function is in admittance form", false;
    if (!missing.empty()) {
        error = "no value for";
        for (const std::string& name : missing) error += " " + displayname(name);
        error += ": give them with --set NAME=VALUE";
        return false;
    }
    // This has to follow the check for missing values: a symbol without a value evaluates as 0 and
    // could make a good denominator seem to vanish.
    if (vanishes(a.gain->denominator, values)) return error = "the signal function has the denominator 0", false;
    for (const noisesource& s : a.sources)
        if (vanishes(printed(*s.transfer, "z21")->denominator, values))
            return error = "the transfer of " + displayname(s.element) + " has the denominator 0", false;
    return true;
}

// With k_B = 1.380649e-23, T = 300 and R1 = 1000, the formula 4*k_B*T/R1 gives about 1.657e-23.
// The shift is added to T before the power is taken.
double sourcedensity(const noisesource& s, const valuemap& values, double f) {
    double d = s.coefficient * std::pow(f, s.fexponent);
    for (const auto& p : s.symbols) {
        const double v = values.at(p.first) + (p.first == "T" ? s.tshift : 0.0);
        d *= std::pow(v, p.second);
    }
    return d;
}

// Squared densities are added, not amplitudes, which treats the sources as uncorrelated.
double noisepoint::total() const {
    double sum = 0.0;
    for (double d : outputs) sum += d;
    return sum;
}

noisepoint evaluatenoise(const noiseanalysis& a, const valuemap& values, double f) {
    noisepoint p;
    p.frequency = f;
    p.gain2 = std::norm(response(*a.gain, values, f));
    // outputs[k] belongs to a.sources[k]; the writers rely on this order. Current density times
    // the squared magnitude of the transfer gives the voltage density.
    for (const noisesource& s : a.sources)
        p.outputs.push_back(sourcedensity(s, values, f) * std::norm(response(*printed(*s.transfer, "z21"), values, f)));
    return p;
}

void writenoisesweep(const noiseanalysis& a, const valuemap& values, const sweeprange& band, std::ostream& out) {
    out << "frequency,onoise_spectrum,inoise_spectrum";
    for (const std::string& e : a.elements) out << ",onoise_" << e;
    out << "\n";
    for (double f : frequencies(band)) {
        const noisepoint p = evaluatenoise(a, values, f);
        std::vector<double> perelement(a.elements.size(), 0.0);
        // Sources are summed per element before the root is taken, so the element columns do not
        // add up to the total: densities 9 and 16 are written as 3 and 4 beside a total of 5.
        for (std::size_t k = 0; k < a.sources.size(); ++k) perelement[elementindex(a, a.sources[k])] += p.outputs[k];
        const double total = p.total();
        out << shortest(f) << "," << shortest(std::sqrt(total)) << ","
            << shortest(std::sqrt(total / std::max(p.gain2, mingain)));
        for (double d : perelement) out << "," << shortest(std::sqrt(d));
        out << "\n";
    }
}

void writenoisetotal(const noiseanalysis& a, const valuemap& values, const sweeprange& band, std::ostream& out) {
    const std::vector<double> grid = frequencies(band);
    std::vector<double> outputs(a.sources.size(), 0.0), inputs(a.sources.size(), 0.0), lastlog(a.sources.size(), 0.0);
    for (std::size_t i = 0; i < grid.size(); ++i) {
        const noisepoint p = evaluatenoise(a, values, grid[i]);
        // As ngspice does, the input-referred integral takes the slope of the
        // output density and the gain at the upper end of each interval.
        const double gaininv = 1.0 / std::max(p.gain2, mingain);
        for (std::size_t k = 0; k < a.sources.size(); ++k) {
            // The floor keeps the logarithm finite for a source with density 0. Two such points in
            // a row have slope 0 and integrate as flat, to 0.
            const double ln = std::log(std::max(p.outputs[k], minlog));
            // The first point only supplies lastlog for the next one, so a grid of one point
            // integrates to 0.
            if (i > 0) {
                const double o = powerlawintegral(p.outputs[k], ln, lastlog[k], grid[i - 1], grid[i]);
                outputs[k] += o;
                inputs[k] += o * gaininv;
            }
            lastlog[k] = ln;
        }
    }
    double onoise = 0.0, inoise = 0.0;
    std::vector<double> perelement(a.elements.size(), 0.0);
    for (std::size_t k = 0; k < a.sources.size(); ++k) {
        onoise += outputs[k];
        inoise += inputs[k];
        perelement[elementindex(a, a.sources[k])] += outputs[k];
    }
    out << "onoise_total," << shortest(std::sqrt(onoise)) << "\n";
    out << "inoise_total," << shortest(std::sqrt(inoise)) << "\n";
    std::vector<std::size_t> order(a.elements.size());
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
    // Largest contribution first; the stable sort leaves ties in the order the elements were first
    // seen. Both lists below use this order.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t x, std::size_t y) { return perelement[x] > perelement[y]; });
    for (std::size_t k : order) out << "onoise_total_" << a.elements[k] << "," << shortest(std::sqrt(perelement[k])) << "\n";
    // Shares are of the squared noise and so add up to 100: integrals 9 and 16 give 36 and 64.
    // With no noise at all 0 is written rather than 0 / 0.
    for (std::size_t k : order)
        out << "share_" << a.elements[k] << "," << shortest(onoise > 0.0 ? 100.0 * perelement[k] / onoise : 0.0) << "\n";
}

}  // namespace qexport
