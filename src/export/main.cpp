// quelorn-export: reads the output of a quelorn run and writes its functions as
// formulas, a sweep, Touchstone, poles, plots, or simplified to a stated error.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <new>
#include <iterator>
#include <map>
#include <sstream>

#include "loopmode.h"
#include "analysismodes.h"
#include "noisemode.h"
#include "numerics/approxrun.h"
#include "pictures/gnuplot.h"
#include "writers/names.h"
#include "writers/spool.h"
#include "writers/terminal.h"
#include "numerics/numerics.h"
#include "reading/options.h"
#include "pictures/pictures.h"
#include "numerics/poles.h"
#include "reading/reader.h"
#include "reading/values.h"
#include "numerics/sweep.h"
#include "writers/writers.h"

namespace {

using namespace qexport;

int refuse(const std::string& message) {
    std::cerr << "quelorn-export: " << message << "\n";
    return 1;
}

// The mode of each output, given the run as read (with -f applied) and the
// options. Each returns the exit status; a new mode is one more entry.
using modefunction = int (*)(run&, const options&);

void writeformulas(const run& r, const formatoptions& fo, const std::string& format) {
    static const std::map<std::string, formulawriter> writers = {
        {"text", writetext}, {"latex", writelatex}, {"sympy", writesympy}, {"octave", writeoctave}, {"json", writejson},
        {"arrays", writearrays}};
    writers.at(format)(r, fo, std::cout);
}

// With --set the values are substituted in place, one polynomial at a time.
int formulas(run& r, const options& o) {
    formatoptions fo;
    fo.standalone = o.standalone;
    fo.values = o.values;
    if (!o.values.empty())
        for (netlist& n : r.netlists)
            for (function& f : n.functions) {
                substitute(f.numerator, o.values);
                substitute(f.denominator, o.values);
            }
    writeformulas(r, fo, o.format);
    return 0;
}

int sweep(run& r, const options& o) {
    std::string error;
    if (!valuesready(r, o, error)) return refuse("--sweep: " + error);
    progressreport progress("--sweep", "frequencies done");
    writesweep(r, o.values, o.band, std::cout, std::cerr, std::ref(progress));
    return 0;
}

int touchstone(run& r, const options& o) {
    std::string error;
    if (!valuesready(r, o, error)) return refuse("--touchstone: " + error);
    std::ostringstream text;
    if (!writetouchstone(r, o.values, o.band, text, error)) return refuse(error);
    std::cout << text.str();
    return 0;
}

int poles(run& r, const options& o) {
    std::string error;
    if (!powersbounded(r, error)) return refuse("--poles: " + error);
    for (const netlist& n : r.netlists)
        for (const function& f : n.functions)
            if (f.missing.empty() && f.admittanceform)
                return refuse("--poles: netlist " + std::to_string(n.number) + ", " + f.name +
                              ": printed in admittance form (trace bit 16), no numbers are computed from it");
    writepoles(r, o.values, std::cout, std::cerr);
    return 0;
}

int plot(run& r, const options& o) {
    std::string error;
    if (!valuesready(r, o, error)) return refuse("--plot: " + error);
    if (drawplot(bodescript(bodecurves(r, o.values, frequencies(o.band), std::cerr)), o.plotfile, error) != 0)
        return refuse("--plot: " + error);
    return 0;
}

int polezero(run& r, const options& o) {
    std::string error;
    if (!valuesready(r, o, error) || !powersbounded(r, error)) return refuse("--pz: " + error);
    if (drawplot(pzscript(pzsets(r, o.values, std::cerr)), o.pzfile, error) != 0) return refuse("--pz: " + error);
    return 0;
}

// A netlist's values: with --deck-values those of its mapping comments, --set over them.
valuemap netlistvalues(const netlist& n, const options& o) {
    if (!o.deckvalues) return o.values;
    valuemap values = n.deckvalues;
    for (const auto& [name, value] : o.values) values[name] = value;
    return values;
}

// With --deck-values the functions take the values of their netlist's
// mapping comments where --set gives none, as if they had been printed so.
void putdeckvalues(run& r, const options& o) {
    if (!o.deckvalues) return;
    for (netlist& n : r.netlists) {
        valuemap deck;
        for (const auto& [name, value] : n.deckvalues)
            if (!o.values.count(name)) deck.emplace(name, value);
        if (deck.empty()) continue;
        for (function& f : n.functions) {
            substitute(f.numerator, deck);
            substitute(f.denominator, deck);
        }
    }
}

// Each exact curve followed by its simplified one, dashed.
std::vector<curve> approxcurves(const run& exact, const run& simplified, const options& o,
                                const std::vector<double>& grid) {
    std::vector<curve> curves;
    for (std::size_t k = 0; k < exact.netlists.size(); ++k)
        for (std::size_t i = 0; i < exact.netlists[k].functions.size(); ++i) {
            const netlist& n = exact.netlists[k];
            const function& f = n.functions[i];
            const valuemap values = netlistvalues(n, o);
            if (!drawable(n, f, values, std::cerr)) continue;
            curves.push_back(responsecurve(plotlabel(exact, n, f), f, values, grid));
            curves.push_back(responsecurve(curves.back().label + " simplified",
                                           simplified.netlists[k].functions[i], values, grid));
            curves.back().dashed = true;
        }
    return curves;
}

// The netlist at k of r as a run of its own while f runs on it, with the
// netlist's values: the deck's under --deck-values differ from one to the next.
template <class F>
auto alone(run& r, std::size_t k, F f) {
    run one;
    one.netlists.push_back(std::move(r.netlists[k]));
    struct giveback {
        run &from, &to;
        std::size_t k;
        ~giveback() {
            if (!from.netlists.empty()) to.netlists[k] = std::move(from.netlists[0]);
        }
    } back{one, r, k};
    return f(one);
}

// The simplified formulas; with --plot the picture is drawn first, so that a
// failed plot leaves no half of the output behind. The deck's values only
// rank the terms, as --set's do: the symbols stay.
int approx(run& r, const options& o) {
    std::string error;
    bool valued = powersbounded(r, error) && (o.deckvalues || valuesready(r, o, error));
    for (std::size_t k = 0; valued && o.deckvalues && k < r.netlists.size(); ++k)
        valued = alone(r, k, [&](run& one) { return numericready(one, netlistvalues(one.netlists[0], o), error); });
    if (!valued) return refuse("--approx: " + error);
    const std::vector<double> grid = frequencies(o.band);
    runapproximation a;
    {
        progressreport progress("--approx", "terms tried");
        for (std::size_t k = 0; k < r.netlists.size(); ++k) {
            const valuemap values = netlistvalues(r.netlists[k], o);
            // Without --plot the exact functions are not needed once simplified.
            runapproximation part = alone(r, k, [&](run& one) {
                return o.plotfile.empty() ? approximaterun(std::move(one), values, grid, o.eps, std::ref(progress))
                                          : approximaterun(std::as_const(one), values, grid, o.eps, std::ref(progress));
            });
            for (netlist& n : part.simplified.netlists) a.simplified.netlists.push_back(std::move(n));
            a.statements.merge(part.statements);
        }
    }
    if (!o.plotfile.empty() && drawplot(bodescript(approxcurves(r, a.simplified, o, grid)), o.plotfile, error) != 0)
        return refuse("--plot: " + error);
    formatoptions fo;
    fo.standalone = o.standalone;
    fo.headnotes = approxheadnotes(o.eps, o.band, o.values);
    if (o.deckvalues && o.values.empty())
        fo.headnotes.back() = "the symbols stay; the values of each netlist's mapping comments (--deck-values) only "
                              "ranked the terms";
    else if (o.deckvalues)
        fo.headnotes.back() += ", over those of each netlist's mapping comments (--deck-values)";
    fo.approximations = a.statements;
    fo.eps = o.eps, fo.f1 = o.band.f1, fo.f2 = o.band.f2;
    fo.rankvalues = o.values;
    writeformulas(a.simplified, fo, o.format);
    return 0;
}

const std::map<std::string, modefunction> modes = {
    {"formulas", formulas}, {"sweep", sweep},   {"touchstone", touchstone}, {"poles", poles},
    {"plot", plot},         {"pz", polezero}, {"approx", approx},       {"loop", loopmode},
    {"sens", sensmode},     {"sensrank", sensrankmode}, {"pzapprox", pzapproxmode}, {"montecarlo", montecarlomode}};

// A noise run's whole text, whose comments the noise mode reads beside the
// run: read by blocks, and no further than the first block where that is not
// quelorn output, so that an endless input is refused at once.
bool readwhole(std::istream& in, std::string& text) {
    char block[1 << 16];
    while (in.read(block, sizeof block) || in.gcount() > 0) {
        text.append(block, static_cast<std::size_t>(in.gcount()));
        if (text.compare(0, 27, "{program file name quelorn}") != 0 &&
            text.compare(0, 33, "{program file name quelorn-large}") != 0)
            break;
    }
    return !in.bad();
}

// Keeps the functions -f names; netlists left without any are dropped. A name
// that no netlist has is a mistake, as a --set name is.
bool keepfunctions(run& r, const std::vector<std::string>& names, std::string& error) {
    if (names.empty()) return true;
    for (const std::string& name : names) {
        bool held = false;
        for (const netlist& n : r.netlists)
            for (const function& f : n.functions) held = held || f.name == name;
        if (!held) {
            error = "-f " + name + ": no netlist of the run has this function";
            return false;
        }
    }
    for (netlist& n : r.netlists)
        n.functions.erase(std::remove_if(n.functions.begin(), n.functions.end(),
                                         [&](const function& f) {
                                             return std::find(names.begin(), names.end(), f.name) == names.end();
                                         }),
                          n.functions.end());
    r.netlists.erase(std::remove_if(r.netlists.begin(), r.netlists.end(),
                                    [](const netlist& n) { return n.functions.empty(); }),
                     r.netlists.end());
    return true;
}

// A --set name that no selected function holds is a typo, not a no-op; a
// Touchstone file takes the reference symbol even where the functions lost it.
bool checkset(const run& r, const options& o, std::string& error) {
    const valuemap& values = o.values;
    if (values.empty()) return true;
    std::set<std::string> names = symbolnames(r);
    if (o.modes.front() == "touchstone") names.insert({"Y0", "Z0"});
    for (const auto& value : values)
        if (!names.count(value.first)) {
            error = "--set " + displayname(value.first) + ": no selected function holds this symbol" +
                    casehint(value.first, names);
            return false;
        }
    return true;
}

// The functions quelorn skipped for memory, one item a netlist: "netlist 1:
// quelorn ran out of memory and skipped z11, z21".
std::vector<std::string> skippedformemory(const run& r) {
    std::vector<std::string> items;
    for (const netlist& n : r.netlists) {
        std::string names;
        for (const function& f : n.functions)
            if (f.missing == "out of memory") names += (names.empty() ? "" : ", ") + f.name;
        if (!names.empty())
            items.push_back("netlist " + std::to_string(n.number) + ": quelorn ran out of memory and skipped " + names);
    }
    return items;
}

std::string stopnote(const run& r) {
    return "netlist " + std::to_string(r.stop.netlist) + ": quelorn stopped at: " + displayname(r.stop.text);
}

// A run that left no function in full because quelorn stopped or ran out of
// memory: a failure, however the output would look. False with its reason.
bool somethingleft(const run& r, std::string& error) {
    for (const netlist& n : r.netlists)
        for (const function& f : n.functions)
            if (f.missing.empty()) return true;
    if (!r.stop.text.empty()) {
        error = stopnote(r);
        return false;
    }
    const std::vector<std::string> skipped = skippedformemory(r);
    for (const std::string& item : skipped) error += (error.empty() ? "" : "; ") + item;
    return skipped.empty();
}

// Beside an output that was made: what quelorn said of the input and went
// on, the functions it skipped (where the mode says nothing of them itself),
// and where it stopped.
void tellnotes(const run& r, const std::vector<std::string>& skipped) {
    for (const quelornmessage& m : r.notes)
        std::cerr << "quelorn-export: netlist " << m.netlist << ": quelorn: " << displayname(m.text) << "\n";
    for (const std::string& item : skipped) std::cerr << "quelorn-export: " << item << "\n";
    if (!r.stop.text.empty()) std::cerr << "quelorn-export: " << stopnote(r) << "\n";
}

// What the program is doing, for the message when memory runs out.
const char* stage = "reading the command line";

int run_(int argc, char** argv) {
    options o;
    std::string error;
    if (!parseoptions(std::vector<std::string>(argv + 1, argv + argc), o, error)) {
        return refuse(error);
    }
    if (o.help) {
        std::cout << usage;
        return 0;
    }
    if (!setprogressdelay(std::getenv("QUELORN_PROGRESS_DELAY"), error)) return refuse(error);
    stage = "reading the input";
    std::ifstream file;
    if (!o.file.empty()) {
        file.open(o.file, std::ios::binary);
        if (!file) return refuse("cannot read " + o.file);
    }
    std::istream& in = o.file.empty() ? std::cin : file;
    run r;
    const std::string unreadable = "cannot read " + (o.file.empty() ? std::string("standard input") : o.file);
    if (o.noise) {
        std::string text;
        if (!readwhole(in, text)) return refuse(unreadable);
        if (!readrun(text, r, error)) return refuse(error);
        if (!somethingleft(r, error) || !keepfunctions(r, o.functions, error)) return refuse(error);
        stage = "making the output";
        putdeckvalues(r, o);
        const int status = noisemode(text, r, o);
        if (status == 0) tellnotes(r, {});
        return status;
    }
    if (!readrun(in, r, error)) return refuse(in.bad() ? unreadable : error);
    if (!somethingleft(r, error) || !keepfunctions(r, o.functions, error) || !somethingleft(r, error))
        return refuse(error);
    if (!checkset(r, o, error)) return refuse(error);
    stage = "making the output";
    const std::string& mode = o.modes.front();
    if (mode != "approx" && mode != "loop") putdeckvalues(r, o);  // the loop splits before the values go in
    // The other modes note a missing function where they pass it over; taken
    // before the mode, which may give the run's functions up.
    const std::vector<std::string> skipped =
        mode == "formulas" || mode == "approx" || (mode == "loop" && !o.sweep) ? skippedformemory(r)
                                                                             : std::vector<std::string>();
    const int status = modes.at(mode)(r, o);
    if (status == 0) tellnotes(r, skipped);
    return status;
}

}  // namespace

// Standard output is spooled and written only once the mode succeeded: a
// refusal or a lack of memory half-way leaves nothing on it, and every write
// to it, and its close, is checked.
int main(int argc, char** argv) {
    signal(SIGXFSZ, SIG_IGN);  // a file-size limit: a failed write, not a killed program
    // std::cout writes into the spool while it lives, and is given back its own
    // buffer on every way out (std::cerr flushes std::cout before each message).
    struct redirect {
        std::streambuf* standard;
        explicit redirect(std::streambuf* to) : standard(std::cout.rdbuf(to)) {}
        ~redirect() { std::cout.rdbuf(standard); }
    };
    try {
        spoolbuf spool(STDOUT_FILENO);
        redirect into(&spool);
        int status = run_(argc, argv);
        std::cout.flush();
        std::string error;
        if (status == 0 && !spool.deliver(error)) return refuse(error);
        return status;
    } catch (const std::bad_alloc&) {
        return refuse(std::string("out of memory while ") + stage);
    } catch (const std::exception& e) {
        // A fault of the program's own: still one line and status 1, never an
        // abort, and standard output left empty as for any refusal.
        return refuse(std::string("internal error while ") + stage + ": " + displayname(e.what()));
    } catch (...) {
        return refuse(std::string("internal error while ") + stage);
    }
}
