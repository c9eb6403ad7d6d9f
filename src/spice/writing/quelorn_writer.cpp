// Writes a quelorn netlist as the text quelorn reads.
#include "writing/quelorn_writer.h"

#include <cstdio>
#include <cstdlib>

namespace quelornspice {

std::string commentsafe(const std::string& text) {
    std::string safe = text;
    for (char& c : safe) {
        // The cast matters where char is signed: bytes from 128 up would be negative there, and
        // UTF-8 text would turn into blanks.
        if (c == '{') c = '(';
        else if (c == '}') c = ')';
        else if (static_cast<unsigned char>(c) < 32 || c == 127) c = ' ';
    }
    return safe;
}

// The shortest %g form that reads back as the same double.
std::string valuetext(double value) {
    char text[40];
    // Seventeen significant digits bring back any finite double: 0.1 stops at 6 digits, 1.0/3
    // needs more. A NaN equals nothing, so it runs through all passes.
    for (int digits = 6; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, value);
        if (std::strtod(text, nullptr) == value) break;
    }
    return text;
}

std::string writenetlist(const netlist& net) {
    std::string out;
    // Only comments pass through commentsafe; words and functions go out unchanged.
    for (const std::string& c : net.comments) out += "{" + commentsafe(c) + "}\n";
    for (const statement& s : net.statements) {
        out += s.word;
        for (int label : s.labels) out += " " + std::to_string(label);
        if (s.hasvalue) out += " v " + valuetext(s.value);
        out += "\n";
    }
    // The four port labels keep the array's order, plus before minus, port 1 first.
    out += "f";
    for (int label : net.port) out += " " + std::to_string(label);
    out += "\n";
    for (const std::string& p : net.functions) out += "p " + p + "\n";
    out += "end\n";
    return out;
}

}  // namespace quelornspice
