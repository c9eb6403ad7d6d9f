// ngspice as the engine of the operating point: a copy of the deck with a
// control block of ours, run without a shell in a folder of its own.
#include "spice_ngspice.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace spice {

namespace {

// Lines of the deck that would run an analysis or write output of their own.
const char* const analyses[] = {".ac", ".tran", ".dc", ".op", ".noise", ".pz", ".tf", ".sens", ".disto", ".four",
                                ".print", ".plot", ".probe", ".save", ".meas", ".measure", ".sp", ".width",
                                ".step", ".net", ".backanno"};

// A blank line gives an empty word, which deckcopy tests for.
std::string firstword(const std::string& line) {
    std::size_t b = 0;
    while (b < line.size() && std::isspace(static_cast<unsigned char>(line[b]))) ++b;
    std::size_t e = b;
    while (e < line.size() && !std::isspace(static_cast<unsigned char>(line[e]))) ++e;
    return lower(line.substr(b, e - b));
}

// The file an .include or .lib line names, made absolute against the deck's
// folder when it names a file there: the copy runs elsewhere.
std::string absoluteinclude(const std::string& line, const std::string& key, const std::filesystem::path& folder) {
    // Skips the indentation, the keyword and the blanks after it, so key must be the first word of
    // line, as firstword returns it. Lower case does not change its length.
    std::size_t b = line.find_first_not_of(" \t", line.find_first_not_of(" \t") + key.size());
    if (b == std::string::npos) return line;
    std::size_t e = b;
    std::string name;
    if (line[b] == '"' || line[b] == '\'') {
        e = line.find(line[b], b + 1);
        if (e == std::string::npos) return line;
        name = line.substr(b + 1, e - b - 1);
        ++e;
    } else {
        while (e < line.size() && !std::isspace(static_cast<unsigned char>(line[e]))) ++e;
        name = line.substr(b, e - b);
    }
    // A rooted name already works from any folder, and one that begins with ~ is left for ngspice
    // to interpret.
    if (name.empty() || name[0] == '/' || name[0] == '~') return line;
    std::error_code ignored;
    const std::filesystem::path full = folder / name;
    // A name that is no regular file in the deck's folder stays as written, so ngspice can still
    // look for it in its own way.
    if (!std::filesystem::is_regular_file(full, ignored)) return line;
    // The quotes keep a path with blanks in one piece, and the tail keeps a section name: in the
    // folder /work, ".lib my.lib tt" becomes ".lib "/work/my.lib" tt".
    return line.substr(0, b) + "\"" + full.string() + "\"" + line.substr(e);
}

// The deck with its own analyses, outputs and control blocks commented out,
// ending in control, which runs in their place.
std::string deckcopy(const ngspicedeck& deck, const std::string& control) {
    std::istringstream in(deck.text);
    std::error_code ignored;
    // A deck from standard input has no folder of its own, so its relative includes count from the
    // current one. The path has to be absolute because run changes the folder before ngspice
    // starts.
    const std::filesystem::path folder = deck.name == "-" ? std::filesystem::current_path(ignored)
                                                          : std::filesystem::absolute(deck.name, ignored).parent_path();
    std::string copy, line;
    bool first = true, dropped = false, incontrol = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // The first line is the title and is copied unexamined, even if it looks like a command.
        if (first) {
            copy += line + "\n";
            first = false;
            continue;
        }
        const std::string key = firstword(line);
        bool drop = false;
        if (incontrol) {
            // drop is set before the test for .endc, so the closing line is commented out with its
            // block.
            drop = true;
            incontrol = key != ".endc";
        } else if (key == ".control") {
            drop = incontrol = true;
        } else if (key == ".end") {
            // Stops here because control has to come before the final .end, which the return adds.
            break;
        } else if (key.empty() || key[0] == '*') {
        } else if (key[0] == '+') {
            // A continuation shares the fate of the line it continues. If it were kept after a
            // dropped .meas, it would attach itself to the last line that was kept. Blank and
            // comment lines leave dropped alone, so they may stand between the two.
            drop = dropped;
        } else {
            drop = false;
            // The whole word has to match, so .options, .param and .model lines stay in the copy.
            for (const char* a : analyses) drop = drop || key == a;
            if (key == ".include" || key == ".inc" || key == ".lib") line = absoluteinclude(line, key, folder);
            dropped = drop;
        }
        // Dropped lines become comments instead of vanishing, so line n of the copy is line n of
        // the deck in whatever ngspice reports.
        copy += (drop ? "* " : "") + line + "\n";
    }
    return copy + control + ".end\n";
}

// Owns one temporary folder for the length of a run. The destructor also runs when refuse throws,
// so a failed conversion leaves nothing behind. Copying is deleted because two owners would remove
// the same path.
struct folder {
    std::string path;
    folder() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/quelorn-spice-XXXXXX";
        // mkdtemp overwrites the six X in place, so it needs a writable buffer that ends in NUL.
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (!mkdtemp(name.data()))
            refuse(origin{"quelorn-spice", 0}, "cannot make a temporary folder for ngspice: " + std::string(std::strerror(errno)));
        path = name.data();
    }
    ~folder() {
        // The error_code form does not report a failed removal by throwing, which in a destructor
        // would end the program.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    folder(const folder&) = delete;
    folder& operator=(const folder&) = delete;
};

std::string findngspice() {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const std::string full = (dir.empty() ? "." : dir) + "/ngspice";
        struct stat info;
        // The first match in PATH order wins. The regular file test matters because a folder named
        // ngspice would pass access with X_OK as well.
        if (stat(full.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(full.c_str(), X_OK) == 0) return full;
    }
    return "";
}

// Far more than the listing and the values of any deck quelorn can take.
constexpr std::uintmax_t maxoutput = 64u << 20;

// The size is checked before anything is read into memory. A file that does not exist gives a size
// of -1, passes the check and reads as empty text, so the caller judges by the status and the
// content.
std::string readall(const std::string& path, const ngspicedeck& deck) {
    std::error_code ignored;
    const std::uintmax_t size = std::filesystem::file_size(path, ignored);
    if (size != static_cast<std::uintmax_t>(-1) && size > maxoutput)
        refuse(origin{deck.name, 0}, "ngspice wrote more than " + std::to_string(maxoutput >> 20) + " MB for the deck");
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct outcome {
    // Stays -1 unless the process exited by itself; errorline words that case differently from an
    // exit status.
    int status = -1;
    std::string out, err;
};

// ngspice -b on the copy, in the folder, with no shell and no terminal input.
outcome run(const ngspicedeck& deck, const std::string& control, const std::string& what) {
    const std::string program = findngspice();
    if (program.empty())
        refuse(origin{deck.name, 0}, "ngspice is not on PATH: quelorn-spice needs it for the operating point of " + what +
                                    " (Debian package ngspice)");
    // Must outlive the reading of both output files below, since its destructor deletes them.
    folder tmp;
    const std::string copy = tmp.path + "/deck.cir", outpath = tmp.path + "/out.txt", errpath = tmp.path + "/err.txt";
    {
        std::ofstream out(copy, std::ios::binary);
        out << deckcopy(deck, control);
        // Closing flushes the buffer, so a full disk shows up in the test that follows and not
        // after ngspice has read half a deck.
        out.close();
        if (!out) refuse(origin{deck.name, 0}, "cannot write the copy of the deck for ngspice in " + tmp.path);
    }
    std::vector<std::string> argv{program, "-b", copy};
    std::vector<char*> args;
    // args points into the strings of argv, which must not change or go away before execv. Both
    // are built before the fork, leaving the child little more than system calls.
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int fin = open("/dev/null", O_RDONLY);
        const int fout = open(outpath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int ferr = open(errpath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Changing to the temporary folder makes files that ngspice writes under relative names
        // disappear with it.
        if (fin < 0 || fout < 0 || ferr < 0 || dup2(fin, 0) < 0 || dup2(fout, 1) < 0 || dup2(ferr, 2) < 0 ||
            chdir(tmp.path.c_str()) != 0)
            _exit(126);
        execv(args[0], args.data());
        // _exit skips the destructors and exit handlers of the copied process; a normal exit could
        // flush the parent's buffered output a second time.
        _exit(127);
    }
    if (pid < 0) refuse(origin{deck.name, 0}, "cannot start ngspice: " + std::string(std::strerror(errno)));
    int status = 0;
    pid_t done = 0;
    // A signal can interrupt the wait while ngspice still runs, so EINTR means wait again.
    while ((done = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    outcome result;
    if (done == pid && WIFEXITED(status)) result.status = WEXITSTATUS(status);
    // Read only after waitpid, when ngspice has finished writing.
    result.out = readall(outpath, deck);
    result.err = readall(errpath, deck);
    return result;
}

std::vector<std::string> splitlines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string trim(const std::string& text) {
    const std::size_t b = text.find_first_not_of(" \t\r");
    if (b == std::string::npos) return "";
    return text.substr(b, text.find_last_not_of(" \t\r") - b + 1);
}

// ngspice's own first error line: the first that begins with "Error", else the
// first line of its standard error.
std::string errorline(const outcome& o) {
    // Standard error is searched in full before standard output.
    for (const std::string* text : {&o.err, &o.out}) {
        const std::vector<std::string> lines = splitlines(*text);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            std::string line = trim(lines[i]);
            if (line.compare(0, 5, "Error") != 0) continue;
            // "Error on line 3 or its substitute:" goes on with the line and the cause.
            if (line.back() == ':')
                for (std::size_t k = i + 1; k < lines.size() && k <= i + 2; ++k) line += (k == i + 1 ? " " : " / ") + trim(lines[k]);
            return line;
        }
    }
    for (const std::string& line : splitlines(o.err))
        if (!trim(line).empty()) return trim(line);
    return o.status < 0 ? "ngspice did not end normally" : "ngspice ended with status " + std::to_string(o.status);
}

}  // namespace

std::vector<std::string> ngspicelisting(const ngspicedeck& deck) {
    const outcome o = run(deck, ".control\nlisting e\nquit\n.endc\n", "its devices");
    std::vector<std::string> lines;
    // "    12 : m.x1.m3 d g s b nch w=1u", after a line with the title alone.
    for (const std::string& line : splitlines(o.out)) {
        // Without a " : " the number comes out empty and the line is skipped. Only the first one
        // splits, so a later " : " stays in the element's text.
        const std::size_t colon = line.find(" : ");
        const std::string number = trim(line.substr(0, colon == std::string::npos ? 0 : colon));
        if (colon == std::string::npos || number.empty() ||
            number.find_first_not_of("0123456789") != std::string::npos)
            continue;
        lines.push_back(trim(line.substr(colon + 3)));
    }
    // An exit status of 0 is not enough: a listing without a single numbered line is refused too.
    if (o.status != 0 || lines.empty()) refuse(origin{deck.name, 0}, "ngspice cannot read the deck: " + errorline(o));
    return lines;
}

std::map<std::string, double> ngspicevalues(const ngspicedeck& deck, const std::vector<std::string>& vectors) {
    std::string commands;
    // One print per vector gives each its own "name = value" line, the form ngspicerun parses.
    for (const std::string& v : vectors) commands += "print " + v + "\n";
    return ngspicerun(deck, "", commands, vectors);
}

std::map<std::string, double> ngspicerun(const ngspicedeck& deck, const std::string& lines, const std::string& commands,
                                         const std::vector<std::string>& vectors) {
    // lines stands before the control block and so belongs to the circuit, while commands runs
    // after op. Both must end in a newline if not empty, or the next line would join their last
    // one. 17 significant digits are enough to restore a double exactly.
    const outcome o = run(deck, lines + ".control\nset numdgt=17\nop\n" + commands + "quit\n.endc\n", "its devices");
    std::map<std::string, double> values;
    for (const std::string& line : splitlines(o.out)) {
        const std::size_t eq = line.find(" = ");
        if (eq == std::string::npos) continue;
        const std::string value = trim(line.substr(eq + 3));
        char* end = nullptr;
        const double number = std::strtod(value.c_str(), &end);
        // The text after " = " must be a number to its end, so "1.5e-3" is taken and "1.5 volts"
        // is not. Names are stored in lower case, so vectors must be given that way; a repeated
        // name keeps its last value.
        if (end != value.c_str() && *end == '\0') values[lower(trim(line.substr(0, eq)))] = number;
    }
    bool failed = o.status != 0;
    // count comes first because values[v] would insert a zero for a missing name and hide it from
    // the check below. strtod accepts nan and inf, so they reach this test.
    for (const std::string& v : vectors) failed = failed || (values.count(v) && !std::isfinite(values[v]));
    if (failed) refuse(origin{deck.name, 0}, "ngspice found no DC operating point: " + errorline(o));
    for (const std::string& v : vectors)
        if (!values.count(v)) refuse(origin{deck.name, 0}, "ngspice reported no value of " + v + ": " + errorline(o));
    return values;
}

}  // namespace spice
