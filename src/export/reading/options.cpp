// The command line of quelorn-export.
#include "reading/options.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "reading/functiontable.h"
#include "reading/tolerances.h"
#include "pictures/gnuplot.h"
#include "reading/values.h"

namespace qexport {

// Turns the arguments into an options record and then decides which single output they ask for.
// parseoptions walks the arguments once, and small setters check each value and refuse repeats
// where a second one would be ambiguous. Whether options fit together is judged only after the
// last argument, so their order on the command line does not matter for that. The checks share
// o.modes: parsing puts in what --format and --poles ask for, the checks add or replace entries,
// and success leaves exactly one. Each failure returns false with a message in error, and o may
// then be partly filled.
const char* const usage =
    "usage: quelorn-export [--format text|latex|sympy|octave|json|arrays] [--standalone]\n"
    "                      [--set NAME=VALUE[,NAME=VALUE]...]... [--deck-values] [-f FUNCTION]...\n"
    "                      [--sweep F1:F2[:N]] [--touchstone] [--poles]\n"
    "                      [--plot FILE] [--pz FILE] [--approx EPS] [FILE]\n"
    "       quelorn-export --loop SYMBOL [--format F | --sweep F1:F2[:N] [--margins | --plot FILE]]\n"
    "                      [--set NAME=VALUE[,NAME=VALUE]...]... [--deck-values] [-f FUNCTION]... [FILE]\n"
    "       quelorn-export --noise [--format F | --sweep F1:F2[:N] [--total | --plot FILE]]\n"
    "                      [--set NAME=VALUE[,NAME=VALUE]...]... [--deck-values] [FILE]\n"
    "       quelorn-export --sweep F1:F2[:N] (--sens | --sens-rank\n"
    "                      | --tolerance PATTERN=PERCENT[,...]... --samples N [--seed K])\n"
    "                      [--set NAME=VALUE[,NAME=VALUE]...]... [--deck-values] [-f FUNCTION]... [FILE]\n"
    "       quelorn-export --pz-approx [--approx EPS]\n"
    "                      [--set NAME=VALUE[,NAME=VALUE]...]... [--deck-values] [-f FUNCTION]... [FILE]\n";

namespace {

// -f takes the canonical names and whatever a p statement takes.
bool addfunctions(const std::string& list, options& o, std::string& error) {
    // Splits at commas, so "g21,s11" adds two names. A trailing comma leaves an empty last name,
    // which is looked up like the others. Names found before a bad one stay in o.functions.
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = list.find(',', start);
        const std::string name = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        // The p statement's words are tried first, so a word that is also a canonical name selects
        // the row rowbyparameter gives it.
        int row = rowbyparameter(name);
        for (int k = 0; k < functioncount && row < 0; ++k)
            if (name == functionrows()[k].name) row = k;
        if (row < 0) {
            error = "-f: '" + name + "' is not a function name (g11 ... z22, A B C D, a b c d, s11 ... s22, F11 ... F22)";
            return false;
        }
        // The canonical name is stored whichever spelling was typed, so later code has one form to
        // compare with.
        o.functions.push_back(functionrows()[row].name);
        if (comma == std::string::npos) return true;
        start = comma + 1;
    }
}

bool setformat(const std::string& name, options& o, std::string& error) {
    static const std::vector<std::string> formats = {"text", "latex", "sympy", "octave", "json", "arrays"};
    if (std::find(formats.begin(), formats.end(), name) == formats.end()) {
        error = "--format: '" + name + "' is none of text, latex, sympy, octave, json, arrays";
        return false;
    }
    o.format = name;
    // This entry tells the checks that --format was given, which o.format alone does not show. It
    // is also why --format text with --sweep is refused: both would ask for an output.
    o.modes.push_back("formulas");
    return true;
}

// A picture's file name, refused now when its extension is none that can be drawn.
bool setpicture(const std::string& option, const std::string& name, std::string& file, std::string& error) {
    // A name that is not empty doubles as the mark that the option was given, which holds because
    // empty names are refused below.
    if (!file.empty()) {
        error = option + " is given twice";
        return false;
    }
    std::string commands;
    // plotterminal is called only to test the name; the commands it fills in are dropped. Its
    // message lands in error and gets the option's name put before it.
    if (name.empty() || plotterminal(name, commands, error) != 0) {
        error = option + ": " + (name.empty() ? "the file name is empty" : error);
        return false;
    }
    file = name;
    return true;
}

// EPS: a plain number, finite and not negative.
bool setapprox(const std::string& text, options& o, std::string& error) {
    char* end = nullptr;
    // With empty text strtod is not called and end stays null, so the test below must ask for
    // text.empty() before it reads *end. The whole text has to be used up: "0.01" passes, "1%"
    // stops at the % and is refused.
    const double eps = text.empty() ? -1.0 : std::strtod(text.c_str(), &end);
    if (o.approx || text.empty() || *end != '\0' || !std::isfinite(eps) || !(eps >= 0.0)) {
        error = o.approx ? "--approx is given twice"
                         : "--approx wants a relative error EPS >= 0 (0.01 for 1 %), not '" + text + "'";
        return false;
    }
    o.approx = true;
    o.eps = eps;
    return true;
}

// A count of 0 in o.spread.samples means that --samples was not given; the repeat test here and
// the checks on --tolerance rely on it.
bool setsamples(const std::string& text, options& o, std::string& error) {
    unsigned long long n = 0;
    if (o.spread.samples != 0 || !parsecount(text, minsamples, maxsamples, n)) {
        error = o.spread.samples != 0 ? "--samples is given twice"
                                      : "--samples wants a whole number from " + std::to_string(minsamples) + " to " +
                                            std::to_string(maxsamples) + ", not '" + text + "'";
        return false;
    }
    o.spread.samples = n;
    return true;
}

// A seed of 0 is valid, so a separate flag, and not the value, tells whether one was given. The
// upper limit ~0ULL is 2^64 - 1, the largest unsigned long long.
bool setseed(const std::string& text, options& o, std::string& error) {
    unsigned long long seed = 0;
    if (o.seedgiven || !parsecount(text, 0, ~0ULL, seed)) {
        error = o.seedgiven ? "--seed is given twice" : "--seed wants a whole number from 0 to 2^64 - 1, not '" + text + "'";
        return false;
    }
    o.seedgiven = true;
    o.spread.seed = seed;
    return true;
}

// Takes the value of an option from "--name=value" or from the next argument.
bool optionvalue(const std::vector<std::string>& args, std::size_t& k, const std::string& name, std::string& value,
                 bool& matched, std::string& error) {
    const std::string& a = args[k];
    matched = false;
    // Only the first = is taken off, so --set=R1=1000 gives the value "R1=1000". Since the = must
    // follow the name directly, --pz does not match --pz-approx.
    if (a.compare(0, name.size() + 1, name + "=") == 0) {
        matched = true;
        value = a.substr(name.size() + 1);
        return true;
    }
    // A name of two characters may have its value attached, as in -fg21; a long name must match
    // whole.
    if (a == name || (name.size() == 2 && a.compare(0, 2, name) == 0)) {
        matched = true;
        if (a.size() > name.size()) {
            value = a.substr(name.size());
            return true;
        }
        if (k + 1 == args.size()) {
            error = name + " wants a value";
            return false;
        }
        // Moving k makes the caller's loop skip the value. The next argument is taken even when it
        // begins with a dash, so --approx -1 reaches setapprox as "-1" and is refused there.
        value = args[++k];
        return true;
    }
    // True without matched means that this is some other option; false is kept for a missing
    // value.
    return true;
}

// --noise is one mode of its own: formulas, the CSV, --total or --plot of the noise.
bool checknoise(options& o, std::string& error) {
    // The first option found that cannot be combined with --noise is the one the message names.
    const char* other = o.touchstone ? "--touchstone" : !o.pzfile.empty() ? "--pz" : o.approx ? "--approx"
                        : !o.functions.empty() ? "-f" : std::count(o.modes.begin(), o.modes.end(), "poles") ? "--poles"
                                                                                                    : nullptr;
    std::string why;
    // checkmodes comes here for --noise or --total, so without --noise it was --total alone. The
    // order of these tests decides which message is given when several apply.
    if (!o.noise) why = "--total goes with --noise";
    else if (other) why = std::string(other) + " does not go with --noise";
    else if ((o.total || !o.plotfile.empty()) && !o.sweep)
        why = std::string(o.total ? "--total" : "--plot") + " wants --sweep F1:F2[:N] for its frequencies";
    else if (o.total && !o.plotfile.empty()) why = "one output at a time: --total or --plot";
    else if (o.sweep && std::count(o.modes.begin(), o.modes.end(), "formulas")) why = "one output at a time: --format or --sweep";
    else if (o.standalone && o.format != "latex") why = "--standalone goes with --format latex";
    else if (o.format == "arrays") why = "--format arrays does not go with --noise";
    if (!why.empty()) return error = why, false;
    // Replaces a "formulas" entry left by --format. Which noise output is meant stays readable
    // from o.sweep, o.total and o.plotfile.
    o.modes = {"noise"};
    return true;
}

// --loop is one mode of its own: formulas, the CSV, --margins or --plot of the loop.
bool checkloop(options& o, std::string& error) {
    // -f is not in this list, unlike in checknoise: a loop may be combined with chosen functions.
    const char* other = o.noise ? "--noise" : o.total ? "--total" : o.touchstone ? "--touchstone"
                        : !o.pzfile.empty() ? "--pz" : o.approx ? "--approx"
                        : std::count(o.modes.begin(), o.modes.end(), "poles") ? "--poles" : nullptr;
    std::string why;
    // Reached with an empty symbol only when --margins was given without --loop.
    if (o.loop.empty()) why = "--margins goes with --loop SYMBOL";
    else if (other) why = std::string(other) + " does not go with --loop";
    else if ((o.margins || !o.plotfile.empty()) && !o.sweep)
        why = std::string(o.margins ? "--margins" : "--plot") + " wants --sweep F1:F2[:N] for its frequencies";
    else if (o.margins && !o.plotfile.empty()) why = "one output at a time: --margins or --plot (which marks them)";
    else if (o.sweep && std::count(o.modes.begin(), o.modes.end(), "formulas")) why = "one output at a time: --format or --sweep";
    else if (o.standalone && o.format != "latex") why = "--standalone goes with --format latex";
    if (!why.empty()) return error = why, false;
    o.modes = {"loop"};
    return true;
}

// The analysis asked for among --sens, --sens-rank, --pz-approx and --tolerance; none: nullptr.
const char* analysisof(const options& o) {
    // The order matters only when several are asked for: the first is named in the message with
    // which checkanalysis refuses them.
    const char* asked[] = {o.sens ? "--sens" : nullptr, o.sensrank ? "--sens-rank" : nullptr,
                           o.pzapprox ? "--pz-approx" : nullptr, o.spread.tolerances.empty() ? nullptr : "--tolerance"};
    for (const char* a : asked)
        if (a) return a;
    return nullptr;
}

// An analysis is one output of its own; all but --pz-approx want a sweep, and
// under --pz-approx --approx EPS is the bound of its formulas.
bool checkanalysis(options& o, const char* analysis, std::string& error) {
    // The flags add up as 0 or 1, so --sens with --tolerance gives 2 and is refused below.
    const int count = o.sens + o.sensrank + o.pzapprox + !o.spread.tolerances.empty();
    const bool montecarlo = !o.spread.tolerances.empty();
    std::string why;
    if (o.noise || o.total) why = std::string(analysis) + " does not go with --noise";
    else if (count > 1 || o.touchstone || !o.plotfile.empty() || !o.pzfile.empty() || !o.modes.empty() ||
             (o.approx && !o.pzapprox) || !o.loop.empty() || o.margins)
        why = "one output at a time: " + std::string(analysis) + " alone (--approx EPS only with --pz-approx)";
    else if (!o.pzapprox && !o.sweep) why = std::string(analysis) + " wants --sweep F1:F2[:N] for its frequencies";
    else if (o.pzapprox && o.sweep) why = "--pz-approx takes no --sweep";
    else if (montecarlo && o.spread.samples == 0) why = "--tolerance wants --samples N";
    else if (o.standalone) why = "--standalone goes with --format latex";
    if (!why.empty()) return error = why, false;
    // The count is 1 here, so the order of this chain does not affect the choice.
    o.modes = {o.sens ? "sens" : o.sensrank ? "sensrank" : o.pzapprox ? "pzapprox" : "montecarlo"};
    return true;
}

// The output modes a finished command line asks for. Under --approx the
// format is the approximation's; a Bode plot takes the place of the CSV.
bool checkmodes(options& o, std::string& error) {
    // The special analyses are settled first, each with its own check, and the rest of this
    // function sees only the ordinary outputs. --loop comes before --noise, so giving both is
    // reported by checkloop.
    if (const char* analysis = analysisof(o)) return checkanalysis(o, analysis, error);
    if (o.spread.samples != 0 || o.seedgiven) return error = std::string(o.seedgiven ? "--seed" : "--samples") +
                                                             " goes with --tolerance", false;
    if (!o.loop.empty() || o.margins) return checkloop(o, error);
    if (o.noise || o.total) return checknoise(o, error);
    const char* needsweep = o.touchstone ? "--touchstone" : !o.plotfile.empty() ? "--plot" : o.approx ? "--approx" : nullptr;
    if (needsweep && !o.sweep) {
        error = std::string(needsweep) + " wants --sweep F1:F2[:N] for its frequencies";
        return false;
    }
    if (o.approx) {
        // All "formulas" entries go, since --format here only chooses how the approximation is
        // written; left in, they would count as a second output.
        o.modes.erase(std::remove(o.modes.begin(), o.modes.end(), "formulas"), o.modes.end());
        o.modes.push_back("approx");
    } else if (!o.plotfile.empty()) {
        // Under --approx this branch is not reached, so --approx with --plot stays a single mode
        // and the file name alone asks for the picture.
        o.modes.push_back("plot");
    }
    if (o.touchstone) o.modes.push_back("touchstone");
    else if (o.sweep && !o.approx && o.plotfile.empty()) o.modes.push_back("sweep");
    if (!o.pzfile.empty()) o.modes.push_back("pz");
    // The default comes after all the other entries; added earlier, it would make every other
    // output a second one.
    if (o.modes.empty()) o.modes.push_back("formulas");
    // Repeats count too: --poles given twice leaves two entries and is refused.
    if (o.modes.size() > 1) {
        error = "one output at a time: formulas (--format), --sweep, --touchstone, --poles, --plot, --pz or --approx "
                "(with --plot)";
        return false;
    }
    if (o.standalone && o.format != "latex") {
        error = "--standalone goes with --format latex";
        return false;
    }
    return true;
}

}  // namespace

bool parseoptions(const std::vector<std::string>& args, options& o, std::string& error) {
    // filegiven is needed beside o.file, because "-" counts as the input file but is stored as an
    // empty name.
    bool filegiven = false, endofoptions = false;
    for (std::size_t k = 0; k < args.size(); ++k) {
        const std::string& a = args[k];
        std::string value;
        // Each optionvalue call below resets matched, so the branch that uses a value must
        // directly follow the call for its option. A failed call ends the parsing, and an
        // unmatched one passes on to the next name.
        bool matched = false;
        // After "--" everything is a file name, even one that begins with a dash. File names may
        // also stand between options.
        if (endofoptions || a == "-" || a.empty() || a[0] != '-') {
            if (filegiven) {
                error = "one input file at most, not also '" + a + "'";
                return false;
            }
            filegiven = true;
            o.file = a == "-" ? "" : a;
            continue;
        }
        if (a == "--") {
            endofoptions = true;
        } else if (a == "-h" || a == "--help") {
            o.help = true;
        } else if (a == "--standalone") {
            o.standalone = true;
        } else if (a == "--noise") {
            o.noise = true;
        } else if (a == "--total") {
            o.total = true;
        } else if (a == "--deck-values") {
            o.deckvalues = true;
        } else if (a == "--touchstone") {
            o.touchstone = true;
        } else if (a == "--poles") {
            o.modes.push_back("poles");
        } else if (a == "--sens" || a == "--sens-rank" || a == "--pz-approx") {
            (a == "--sens" ? o.sens : a == "--sens-rank" ? o.sensrank : o.pzapprox) = true;
        } else if (!optionvalue(args, k, "--tolerance", value, matched, error)) {
            return false;
        } else if (matched) {
            if (!parsetolerances(value, o.spread.tolerances, error)) return false;
        } else if (!optionvalue(args, k, "--samples", value, matched, error)) {
            return false;
        } else if (matched) {
            if (!setsamples(value, o, error)) return false;
        } else if (!optionvalue(args, k, "--seed", value, matched, error)) {
            return false;
        } else if (matched) {
            if (!setseed(value, o, error)) return false;
        } else if (!optionvalue(args, k, "--format", value, matched, error)) {
            return false;
        } else if (matched) {
            if (!setformat(value, o, error)) return false;
        } else if (!optionvalue(args, k, "--set", value, matched, error)) {
            return false;
        } else if (matched) {
            if (!parseassignments(value, o.values, error)) return false;
        } else if (!optionvalue(args, k, "--sweep", value, matched, error)) {
            return false;
        } else if (matched) {
            if (o.sweep) {
                error = "--sweep is given twice";
                return false;
            }
            o.sweep = true;
            if (!parsesweep(value, o.band, error)) return false;
        } else if (!optionvalue(args, k, "--plot", value, matched, error)) {
            return false;
        } else if (matched) {
            if (!setpicture("--plot", value, o.plotfile, error)) return false;
        } else if (!optionvalue(args, k, "--pz", value, matched, error)) {
            return false;
        } else if (matched) {
            if (!setpicture("--pz", value, o.pzfile, error)) return false;
        } else if (!optionvalue(args, k, "--approx", value, matched, error)) {
            return false;
        } else if (matched) {
            if (!setapprox(value, o, error)) return false;
        } else if (a == "--margins") {
            o.margins = true;
        } else if (!optionvalue(args, k, "--loop", value, matched, error)) {
            return false;
        } else if (matched) {
            // An empty symbol is refused because an empty o.loop means to the checks that --loop
            // was not given.
            if (!o.loop.empty() || value.empty()) {
                error = value.empty() ? "--loop wants a symbol's name" : "--loop is given twice";
                return false;
            }
            o.loop = value;
        } else if (!optionvalue(args, k, "-f", value, matched, error)) {
            return false;
        } else if (matched) {
            if (!addfunctions(value, o, error)) return false;
        } else {
            error = "unknown option '" + a + "' (--help gives the usage)";
            return false;
        }
    }
    // --help skips the checks on combinations, so --help --plot with a valid file name passes
    // without a --sweep. Errors in single arguments are still reported, as the loop has read them
    // all by now.
    return o.help || checkmodes(o, error);
}

}  // namespace qexport
