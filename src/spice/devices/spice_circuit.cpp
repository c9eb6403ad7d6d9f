// The circuit ngspice is handed: written from the lines quelorn-spice has
// read and checked, never copied from the deck's text. ngspice runs a comment
// line beginning *# and a .control block as commands, reads a deck titled
// *ng_script as a script, and reads the files that .include and .lib name as
// they are: so the copy holds no comment, no block, no title and no include
// of the deck's, only lines whose first word is one we chose.
#include "devices/spice_circuit.h"

#include <cstdio>

namespace spice {

namespace {

// Dot commands of the circuit; the others set up analyses and outputs, or
// were done by the reader (.include, .lib, .end).
const char* const circuitcommands[] = {".subckt", ".ends", ".param", ".func", ".model", ".global", ".temp", ".nodeset"};

// The options that decide the operating point ngspice finds.
const char* const pointoptions[] = {"temp",   "tnom",   "gmin",      "reltol",   "abstol", "vntol", "chgtol",
                                    "itl1",   "itl2",   "rshunt",    "gminsteps", "srcsteps", "pivtol", "pivrel",
                                    "defad",  "defas",  "defl",      "defw",     "scale"};

// ngspice's commands that load or run something: a deck read as a script
// runs an element line of that name. Ours never is one, but an element of
// that name is no element a circuit needs.
const char* const commandnames[] = {"codemodel", "shell", "source"};

// The element letters readdeck lets through: d q m j, s w and the POLY
// sources are what ngspice is run for.
const char* const elementletters = "rlcefghkvixbdqmjsw";

bool among(const std::string& word, const char* const* list, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        if (word == list[i]) return true;
    return false;
}

// A control byte could end ngspice's line where ours goes on (a carriage
// return), or cut it short (a NUL).
void checkword(const card& c, const std::string& word) {
    for (char ch : word) {
        const unsigned char b = static_cast<unsigned char>(ch);
        if (b >= 0x20 && b != 0x7f) continue;
        char code[8];
        std::snprintf(code, sizeof code, "\\x%02x", b);
        refuse(c.from, "the control byte " + std::string(code) + " in " + escaped(c.words[0]) +
                           ": quelorn-spice hands ngspice lines of printable text only; remove it");
    }
}

std::string joined(const card& c, const std::vector<std::string>& words) {
    std::string line;
    for (const std::string& w : words) {
        checkword(c, w);
        line += (line.empty() ? "" : " ") + w;
    }
    return line + "\n";
}

// .options with only the words of pointoptions; nothing when it has none.
std::string optionsline(const card& c) {
    std::vector<std::string> kept{".options"};
    for (std::size_t i = 1; i < c.words.size(); ++i) {
        const std::string word = lower(c.words[i]);
        const std::size_t eq = word.find('=');
        if (eq != std::string::npos && among(word.substr(0, eq), pointoptions, std::size(pointoptions)))
            kept.push_back(c.words[i]);
    }
    return kept.size() > 1 ? joined(c, kept) : "";
}

std::string circuitline(const card& c) {
    if (c.control || c.words.empty()) return "";
    const std::string key = lower(c.words[0]);
    if (key == ".options" || key == ".option" || key == ".opt") return optionsline(c);
    if (key[0] == '.') return among(key, circuitcommands, std::size(circuitcommands)) ? joined(c, c.words) : "";
    if (among(key, commandnames, std::size(commandnames)))
        refuse(c.from, "the element name " + escaped(c.words[0]) + " is a command of ngspice's: rename it");
    for (const char* k = elementletters; *k; ++k)
        if (key[0] == *k) return joined(c, c.words);
    refuse(c.from, "the line " + escaped(c.words[0]) + " is no element quelorn-spice hands ngspice");
}

}  // namespace

std::string ngspicecircuit(const ngspicedeck& deck) {
    std::string text = "quelorn-spice: the circuit for its operating point\n";
    if (deck.cards)
        for (const card& c : *deck.cards) text += circuitline(c);
    return text;
}

}  // namespace spice
