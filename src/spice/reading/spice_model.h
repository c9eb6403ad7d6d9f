// The plain values a SPICE deck is read into, and the refusal that ends a
// conversion with a message naming the input line.
#pragma once
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace spice {

struct origin {
    std::string file;  // as named on the command line or in .include; "-" for standard input
    int line = 0;      // 0: the whole file
};

// "file:line" or "file".
std::string placetext(const origin& from);

// Thrown where an input is refused; what() holds "place: message".
struct refusal : std::runtime_error {
    using std::runtime_error::runtime_error;
};
[[noreturn]] void refuse(const origin& from, const std::string& message);

// text with its control bytes (a NUL first) written \x00, for one whole line
// on standard error.
std::string escaped(const std::string& text);

// One logical line: comments removed, continuation lines joined.
struct card {
    std::string text;                // the joined text
    std::vector<std::string> words;  // split as elements and dot commands read them
    origin from;                     // the first physical line
    bool control = false;            // a line of a .control block
};

struct assignment {
    std::string name;  // lower case
    std::string text;  // the value as written
    origin from;
};

// A .subckt definition, or the top level of the deck.
struct subcircuit {
    std::string name;                     // lower case; empty for the top level
    std::vector<std::string> ports;       // lower case node names
    std::vector<assignment> defaults;     // params: of the .subckt line
    std::vector<assignment> params;       // .param lines inside it, in order
    std::vector<card> elements;           // element lines, in order
    std::map<std::string, card> models;   // .model lines of this level by lower-case name, the first of each
    std::vector<std::unique_ptr<subcircuit>> children;  // nested definitions
    const subcircuit* parent = nullptr;
    origin from;
};

// An output named by .print, .plot, .probe, .save, .meas, a control block,
// .tf or .pz; or an input named by .tf or .pz.
struct probe {
    std::string plus, minus;  // lower case node names; minus empty: ground
    bool bare = false;        // a bare word of .save or .probe: skipped unless it names a node
    bool every = false;       // v(*): every node, no one output
    std::string overplus, overminus;  // v(a)/v(b): the voltage it is divided by
    std::string source;       // an input named as a source (.tf, .noise), lower case
    bool noise = false;       // the input of a .noise line: the one among several sources with an AC value
    std::string word;         // as written, for messages
    origin from;
};

// A .func definition of one expression.
struct function {
    std::vector<std::string> args;  // lower case
    std::string body;
    origin from;
};

struct deck {
    std::string title;
    subcircuit top;
    std::vector<std::string> globals;  // .global node names, lower case
    // Dot lines in file order, those of another analysis than AC after the
    // others; then control blocks, .tf and .pz, and .noise lines last.
    std::vector<probe> outputs;
    std::vector<probe> inputs;         // named by .tf and .pz, then .noise
    std::map<std::string, function> functions;  // by lower-case name
    assignment temp, tnom;             // .temp, .options temp= tnom=; empty text: 27 C
    assignment scale;                  // .options scale=: a factor on an instance's l= and w=; empty text: 1
    std::vector<assignment> steps;     // .step: the stepped name, lower case
    std::vector<std::string> notes;    // for standard error, from reading
    std::vector<std::string> models;   // names of the .model lines, lower case (which word of a Q line is its model)
    std::vector<std::string> band;     // the first .ac line of the top level: its start and stop frequencies as written
    origin bandfrom;
};

std::string lower(std::string text);

}  // namespace spice
