// quelorn-spice: reads a SPICE netlist of a linear circuit and writes the
// quelorn netlist of its transfer function to standard output.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "writing/quelorn_writer.h"
#include "writing/spice_convert.h"
#include "reading/spice_deck.h"
#include "devices/spice_devices.h"
#include "reading/spice_lines.h"
#include "devices/spice_noise.h"
#include "devices/spice_polysources.h"
#include "devices/spice_switches.h"
#include "expressions/spice_values.h"

namespace {

// Goes to standard output for --help and to standard error after a usage error.
const char* const usage =
    "usage: quelorn-spice [--in NODE[,NODE]] [--out NODE[,NODE]] [--values] [-p FUNCTION]...\n"
    "                     [--opamp-gain G] [--symbols PATTERN[,PATTERN]...] [--noise] [--force]\n"
    "                     [--timeout SECONDS] [--any-size] [FILE]\n";

// The names quelorn's p statement takes.
const char* const functionnames[] = {
    "g11", "g12", "g21", "g22", "h11", "h12", "h21", "h22", "y11", "y12", "y21", "y22", "z11", "z12", "z21", "z22",
    "A", "B", "C", "D", "a", "b", "c", "d", "s11", "s12", "s21", "s22", "f11", "f12", "f21", "f22",
    "G11", "G12", "G21", "G22", "H11", "H12", "H21", "H22", "Y11", "Y12", "Y21", "Y22", "Z11", "Z12", "Z21", "Z22",
    "A21", "B21", "C21", "D21", "a12", "b12", "c12", "d12", "S11", "S12", "S21", "S22", "F11", "F12", "F21", "F22"};

// A week: past any operating point, short of what a clock could overflow on.
constexpr int maxtimeout = 604800;

// Thrown while the arguments are parsed and caught in main, which prints the text and then the
// usage. Errors in the deck are spice::refusal instead and print no usage.
struct usageerror {
    std::string text;
};

// Standard output written whole and closed: else one line naming the error, and status 1.
int closeoutput() {
    // The order matters: ferror reports a write that failed earlier, fflush pushes out what is
    // still buffered, and fclose reports what shows only on closing. A full disk may appear at any
    // of the three. Nothing can be printed to stdout after this call.
    if (std::ferror(stdout) == 0 && std::fflush(stdout) == 0 && std::fclose(stdout) == 0) return 0;
    std::fprintf(stderr, "quelorn-spice: cannot write to standard output: %s\n", std::strerror(errno));
    return 1;
}

// doing completes the sentence "out of memory while ...". It is a plain C string, so the message
// is made without building a std::string when memory has just run out.
int outofmemory(const char* doing) {
    std::fprintf(stderr, "quelorn-spice: out of memory while %s\n", doing);
    return 1;
}

// Empty items are kept so that callers can refuse them: "a,,b" gives "a", "" and "b". Empty text
// gives one empty item, so the result has at least one element, which nodepair relies on when it
// reads nodes[0].
std::vector<std::string> splitlist(const std::string& text) {
    std::vector<std::string> items;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        // For the last item comma is npos; the length is then far too large and substr cuts it at
        // the end of the text.
        items.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos) return items;
        start = comma + 1;
    }
}

std::vector<std::string> nodepair(const std::string& option, const std::string& text) {
    std::vector<std::string> nodes = splitlist(text);
    // Refuses "a,b,c", ",b" and "a,"; one node alone is accepted.
    if (nodes.size() > 2 || nodes[0].empty() || (nodes.size() == 2 && nodes[1].empty()))
        throw usageerror{option + " takes NODE or NODE,NODE, not '" + text + "'"};
    return nodes;
}

// Names are compared with their case, since A and a, or g21 and G21, are different functions.
// Repeated -p options add to the list, where a second --in, --out or --symbols replaces the first.
void addfunctions(const std::string& text, spice::options& opt) {
    for (const std::string& name : splitlist(text)) {
        bool known = false;
        for (const char* f : functionnames) known = known || name == f;
        if (!known) throw usageerror{"-p: quelorn has no function '" + name + "' (g21, z21, y11, s21, A, ...)"};
        opt.functions.push_back(name);
    }
}

// The value of an option: "--name=value", "-pvalue", or the next argument.
std::string optionvalue(int argc, char** argv, int& i, const std::string& arg, const std::string& name) {
    // A long name is followed by "=", which is skipped too: "--in=a,b" gives "a,b". After -p the
    // value starts at once: "-pg21" gives "g21".
    if (arg != name) return arg.substr(name.size() + (name == "-p" ? 0 : 1));
    if (i + 1 >= argc) throw usageerror{name + " needs a value"};
    // Moves the caller's index on, so that the loop in parseargs does not read the value as an
    // argument of its own. The value is taken as it stands, even with a leading dash:
    // "--opamp-gain -5" reaches the range check.
    return argv[++i];
}

bool matches(const std::string& arg, const std::string& name) {
    if (name == "-p") return arg.compare(0, 2, "-p") == 0;
    // The "=" is part of the comparison, so "--input" is not taken for --in.
    return arg == name || arg.compare(0, name.size() + 1, name + "=") == 0;
}

// Fills opt and returns the file name. An argument that is no option is the FILE, and a second one
// is refused.
std::string parseargs(int argc, char** argv, spice::options& opt) {
    std::string file;
    bool filegiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::fputs(usage, stdout);
            // Leaves the program at once, so later arguments are not looked at; a failed write of
            // the help still gives status 1.
            std::exit(closeoutput());
        } else if (matches(arg, "--in")) {
            opt.in = nodepair("--in", optionvalue(argc, argv, i, arg, "--in"));
        } else if (matches(arg, "--out")) {
            opt.out = nodepair("--out", optionvalue(argc, argv, i, arg, "--out"));
        } else if (arg == "--values") {
            opt.values = true;
        } else if (arg == "--force") {
            opt.force = true;
        } else if (arg == "--any-size") {
            opt.anysize = true;
        } else if (arg == "--noise") {
            opt.noise = true;
        } else if (matches(arg, "--opamp-gain")) {
            const std::string text = optionvalue(argc, argv, i, arg, "--opamp-gain");
            // readnumber stores straight into opt, so the range is checked after the value is
            // there; a bad one ends in the throw and opt is not used.
            if (!spice::readnumber(text, opt.opampgain) || opt.opampgain <= 0.0)
                throw usageerror{"--opamp-gain takes a positive number, not '" + text + "'"};
            opt.opamp = true;
        } else if (matches(arg, "--timeout")) {
            const std::string text = optionvalue(argc, argv, i, arg, "--timeout");
            // !(opt.timeout > 0.0) also turns away NaN, which a test for <= 0.0 would let through.
            if (!spice::readnumber(text, opt.timeout) || !(opt.timeout > 0.0) || opt.timeout > maxtimeout)
                throw usageerror{"--timeout takes a number of seconds above 0 and up to " + std::to_string(maxtimeout) +
                                 ", not '" + text + "'"};
        } else if (matches(arg, "--symbols")) {
            const std::string text = optionvalue(argc, argv, i, arg, "--symbols");
            opt.symbols = splitlist(text);
            for (const std::string& p : opt.symbols)
                if (p.empty()) throw usageerror{"--symbols takes PATTERN[,PATTERN]..., not '" + text + "'"};
        } else if (matches(arg, "-p")) {
            // Stands after the long options, but cannot take one of them: they begin with two
            // dashes, not with "-p".
            addfunctions(optionvalue(argc, argv, i, arg, "-p"), opt);
        } else if (arg.size() > 1 && arg[0] == '-') {
            // The size test lets a lone "-" through as a file name.
            throw usageerror{"unknown option " + arg};
        } else if (filegiven) {
            throw usageerror{"one FILE only"};
        } else {
            file = arg;
            filegiven = true;
        }
    }
    // "-" stands for no FILE; an empty FILE argument gives the same.
    return file.empty() ? "-" : file;
}

}  // namespace

int main(int argc, char** argv) {
    spice::options opt;
    std::string file;
    try {
        file = parseargs(argc, argv, opt);
    } catch (const usageerror& e) {
        std::fprintf(stderr, "quelorn-spice: %s\n%s", e.text.c_str(), usage);
        return 1;
    } catch (const std::bad_alloc&) {
        return outofmemory("reading the command line");
    }
    // Names the current stage for the out of memory messages. It is declared outside the try so
    // that the handlers can read it, and must be set before each new stage begins.
    const char* doing = "reading the deck";
    try {
        spice::deck d;
        const std::vector<spice::card> cards = spice::readlines(file, d.title, d.notes);
        spice::readdeck(cards, d);
        doing = "expanding the subcircuits";
        spice::flatdeck flat = spice::flatten(d);
        // ngspice is run only for a circuit that quelorn can take, as far as counting tells before it.
        spice::checkbounds(flat, d.outputs, opt, file);
        doing = "linearizing the devices";
        // Holds the address of cards, not a copy: cards has to stay alive and in place until the
        // last use of ngdeck.
        const spice::ngspicedeck ngdeck{file, &cards, opt.timeout};
        spice::linearize(flat, ngdeck);
        spice::linearizepoly(flat, ngdeck);
        spice::setswitches(flat, ngdeck);
        doing = "converting the circuit";
        // The whole output is gathered here before any of it is written, so a refusal during the
        // conversion leaves standard output empty.
        std::string text;
        std::vector<std::string> notes;
        if (opt.noise) {
            const spice::noiserun run = spice::convertnoise(flat, d, opt, ngdeck);
            doing = "writing the netlist";
            // A noise run can give several netlists; they are written one after the other in the
            // order of run.netlists.
            for (const quelornspice::netlist& net : run.netlists) text += quelornspice::writenetlist(net);
            notes = run.notes;
        } else {
            const spice::conversion result = spice::convert(flat, d.outputs, opt, file);
            doing = "writing the netlist";
            text = quelornspice::writenetlist(result.net);
            notes = result.notes;
        }
        // Notes go to standard error, which keeps standard output a pure netlist that can be piped
        // on.
        for (const std::string& note : notes) std::fprintf(stderr, "quelorn-spice: note: %s\n", note.c_str());
        // The count fwrite returns is not needed: a failed write sets the stream's error flag,
        // which closeoutput tests first.
        std::fwrite(text.data(), 1, text.size(), stdout);
        return closeoutput();
    } catch (const spice::refusal& e) {
        std::fprintf(stderr, "quelorn-spice: %s\n", e.what());
        return 1;
    } catch (const std::bad_alloc&) {
        return outofmemory(doing);
    } catch (const std::length_error&) {  // a size past what the library can allocate
        return outofmemory(doing);
    }
}
