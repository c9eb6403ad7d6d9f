// The command line of quelorn-export.
#include "options.h"

#include <algorithm>

#include "functiontable.h"
#include "values.h"

namespace qexport {

// The arguments are read once, left to right, into an options object, and the first error ends the
// parse. Options that choose an output add an entry to modes as they are met, while --sweep and
// --touchstone only set flags, since together they mean a single output. After the loop checkmodes
// turns those flags into a mode, supplies the default and insists that exactly one mode remains.
const char* const usage =
    "usage: quelorn-export [--format text|latex|sympy|octave|json] [--standalone]\n"
    "                      [--set NAME=VALUE[,NAME=VALUE]...]... [-f FUNCTION]...\n"
    "                      [--sweep F1:F2[:N]] [--touchstone] [--poles] [FILE]\n";

namespace {

// -f takes the canonical names and whatever a p statement takes.
bool addfunctions(const std::string& list, options& o, std::string& error) {
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = list.find(',', start);
        const std::string name = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        // A negative row means the name was not recognised; only then does the loop below try the
        // canonical names.
        int row = rowbyparameter(name);
        for (int k = 0; k < functioncount && row < 0; ++k)
            if (name == functionrows()[k].name) row = k;
        if (row < 0) {
            error = "-f: '" + name + "' is not a function name (g11 ... z22, A B C D, a b c d, s11 ... s22, F11 ... F22)";
            return false;
        }
        // The table's own name is stored, so different spellings of one function end up the same.
        // Repeats are kept, and names ahead of a bad one have already been added.
        o.functions.push_back(functionrows()[row].name);
        if (comma == std::string::npos) return true;
        start = comma + 1;
    }
}

bool setformat(const std::string& name, options& o, std::string& error) {
    static const std::vector<std::string> formats = {"text", "latex", "sympy", "octave", "json"};
    if (std::find(formats.begin(), formats.end(), name) == formats.end()) {
        error = "--format: '" + name + "' is none of text, latex, sympy, octave, json";
        return false;
    }
    o.format = name;
    // Added on every call, so a second --format, or --format beside --poles, leaves two modes and
    // is refused by checkmodes.
    o.modes.push_back("formulas");
    return true;
}

// Takes the value of an option from "--name=value" or from the next argument.
bool optionvalue(const std::vector<std::string>& args, std::size_t& k, const std::string& name, std::string& value,
                 bool& matched, std::string& error) {
    // Three outcomes: false is an error, true with matched unset means the argument is some other
    // option, and true with matched set means value is filled.
    const std::string& a = args[k];
    matched = false;
    if (a.compare(0, name.size() + 1, name + "=") == 0) {
        matched = true;
        value = a.substr(name.size() + 1);
        return true;
    }
    // Only a two-character name may have its value attached, as in -fg21. A long name must match
    // whole, so --formats is not taken for --format.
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
        // Moving k makes the caller's loop skip the value. The next argument is taken whatever it
        // looks like, even with a leading dash.
        value = args[++k];
        return true;
    }
    return true;
}

// The output modes a finished command line asks for.
bool checkmodes(options& o, std::string& error) {
    if (o.touchstone && !o.sweep) {
        error = "--touchstone wants --sweep F1:F2[:N] for its frequencies";
        return false;
    }
    // This must come before the default and the count below, or a plain sweep would be taken for
    // formulas.
    if (o.sweep) o.modes.push_back(o.touchstone ? "touchstone" : "sweep");
    if (o.modes.empty()) o.modes.push_back("formulas");
    if (o.modes.size() > 1) {
        error = "one output at a time: formulas (--format), --sweep, --touchstone or --poles";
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
    bool filegiven = false, endofoptions = false;
    for (std::size_t k = 0; k < args.size(); ++k) {
        const std::string& a = args[k];
        std::string value;
        bool matched = false;
        // The empty test comes before a[0] is read. An empty argument therefore counts as the
        // input file, as does everything after "--".
        if (endofoptions || a == "-" || a.empty() || a[0] != '-') {
            if (filegiven) {
                error = "one input file at most, not also '" + a + "'";
                return false;
            }
            filegiven = true;
            // "-" is stored as an empty name, even after "--".
            o.file = a == "-" ? "" : a;
            continue;
        }
        if (a == "--") {
            endofoptions = true;
        } else if (a == "-h" || a == "--help") {
            o.help = true;
        } else if (a == "--standalone") {
            o.standalone = true;
        } else if (a == "--touchstone") {
            o.touchstone = true;
        } else if (a == "--poles") {
            // Given twice, this adds two modes and fails the one-output check.
            o.modes.push_back("poles");
        } else if (!optionvalue(args, k, "--format", value, matched, error)) {
            // Each optionvalue call resets matched, so the branch right after it belongs to that
            // option alone. The pairs must stay together and in this order.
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
            // Unlike -f, which adds to a list, a second sweep would overwrite the first band, so
            // it is refused.
            if (o.sweep) {
                error = "--sweep is given twice";
                return false;
            }
            o.sweep = true;
            if (!parsesweep(value, o.spec, error)) return false;
        } else if (!optionvalue(args, k, "-f", value, matched, error)) {
            return false;
        } else if (matched) {
            if (!addfunctions(value, o, error)) return false;
        } else {
            error = "unknown option '" + a + "'";
            return false;
        }
    }
    // Help skips the checks on combined modes, but a malformed argument anywhere on the line has
    // already returned false.
    return o.help || checkmodes(o, error);
}

}  // namespace qexport
