// ngspice as the engine of the operating point: the circuit with a control
// block of ours, run without a shell in a folder and a process group of its
// own, for a bounded time.
#include "devices/spice_ngspice.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace spice {

namespace {

// The circuit, then the lines and the control block of ours.
std::string deckcopy(const ngspicedeck& deck, const std::string& control) {
    return ngspicecircuit(deck) + control + ".end\n";
}

struct folder {
    std::string path;
    folder() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/quelorn-spice-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (!mkdtemp(name.data()))
            refuse(origin{"quelorn-spice", 0}, "cannot make a temporary folder for ngspice: " + std::string(std::strerror(errno)));
        path = name.data();
    }
    ~folder() { remove(); }
    void remove() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
        path.clear();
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
        if (stat(full.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(full.c_str(), X_OK) == 0) return full;
    }
    return "";
}

// Far more than the listing and the values of any deck quelorn can take.
constexpr std::uintmax_t maxoutput = 64u << 20;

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
    int status = -1;
    std::string out, err;
};

// The signal that asked us to end while ngspice ran; 0: none.
volatile std::sig_atomic_t pending = 0;

extern "C" void notesignal(int sig) { pending = sig; }

const int endingsignals[3] = {SIGINT, SIGTERM, SIGHUP};

// Our handlers for the signals that end a run, while the guard lives, so that
// ngspice and its folder go first; a signal the caller ignores stays ignored.
struct signalguard {
    struct sigaction old[3];
    bool installed[3] = {false, false, false};

    signalguard() {
        pending = 0;
        for (int k = 0; k < 3; ++k) {
            struct sigaction ours;
            std::memset(&ours, 0, sizeof ours);
            ours.sa_handler = notesignal;
            sigemptyset(&ours.sa_mask);
            // No SA_RESTART: the wait's sleep ends at once.
            if (sigaction(endingsignals[k], nullptr, &old[k]) == 0 && old[k].sa_handler != SIG_IGN)
                installed[k] = sigaction(endingsignals[k], &ours, nullptr) == 0;
        }
    }
    // A signal that came while a refusal was on its way still ends us; the
    // folder, made after the guard, is gone by then.
    ~signalguard() {
        restore();
        if (pending) {
            std::signal(pending, SIG_DFL);
            std::raise(pending);
        }
    }
    signalguard(const signalguard&) = delete;
    signalguard& operator=(const signalguard&) = delete;

    void restore() {
        for (int k = 0; k < 3; ++k)
            if (installed[k]) sigaction(endingsignals[k], &old[k], nullptr);
        std::fill(std::begin(installed), std::end(installed), false);
    }
    // With the folder gone, we end as the signal says.
    void endifasked(folder& tmp) {
        const int sig = pending;
        if (sig == 0) return;
        tmp.remove();
        restore();
        std::signal(sig, SIG_DFL);
        std::raise(sig);
        _exit(128 + sig);
    }
};

// ngspice's whole process group, ended and reaped.
void stop(pid_t pid) {
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

enum class ending { exited, late, signalled };

// Waits for ngspice up to seconds, or until a signal asks us to end.
ending waitfor(pid_t pid, double seconds, int& status) {
    const auto start = std::chrono::steady_clock::now();
    long nap = 1000000;  // ns: short at first, where most runs end
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR)) return ending::exited;
        if (pending) return ending::signalled;
        if (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >= seconds)
            return ending::late;
        const timespec pause{0, nap};
        nanosleep(&pause, nullptr);
        nap = std::min(nap * 2, 50000000L);
    }
}

std::string secondstext(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", seconds);
    return text;
}

// ngspice -b on the copy, in the folder, with no shell and no terminal input,
// in a process group of its own so that our ending can end all of it.
outcome run(const ngspicedeck& deck, const std::string& control, const std::string& what) {
    const std::string program = findngspice();
    if (program.empty())
        refuse(origin{deck.name, 0}, "ngspice is not on PATH: quelorn-spice needs it for the operating point of " + what +
                                    " (Debian package ngspice)");
    const std::string text = deckcopy(deck, control);
    signalguard guard;
    folder tmp;
    guard.endifasked(tmp);
    const std::string copy = tmp.path + "/deck.cir", outpath = tmp.path + "/out.txt", errpath = tmp.path + "/err.txt";
    {
        std::ofstream out(copy, std::ios::binary);
        out << text;
        out.close();
        if (!out) refuse(origin{deck.name, 0}, "cannot write the copy of the deck for ngspice in " + tmp.path);
    }
    std::vector<std::string> argv{program, "-b", copy};
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    guard.endifasked(tmp);
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
#ifdef __linux__
        prctl(PR_SET_PDEATHSIG, SIGKILL);  // a quelorn-spice killed outright takes ngspice with it
#endif
        const int fin = open("/dev/null", O_RDONLY);
        const int fout = open(outpath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int ferr = open(errpath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fin < 0 || fout < 0 || ferr < 0 || dup2(fin, 0) < 0 || dup2(fout, 1) < 0 || dup2(ferr, 2) < 0 ||
            chdir(tmp.path.c_str()) != 0)
            _exit(126);
        execv(args[0], args.data());
        _exit(127);
    }
    if (pid < 0) refuse(origin{deck.name, 0}, "cannot start ngspice: " + std::string(std::strerror(errno)));
    setpgid(pid, pid);  // either side may come first
    int status = 0;
    const ending how = waitfor(pid, deck.timeout, status);
    if (how != ending::exited) stop(pid);
    guard.endifasked(tmp);
    if (how == ending::late)
        refuse(origin{deck.name, 0}, "ngspice did not finish within " + secondstext(deck.timeout) +
                                         " s and was stopped (--timeout SECONDS sets the limit)");
    outcome result;
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    result.out = readall(outpath, deck);
    result.err = readall(errpath, deck);
    guard.endifasked(tmp);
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
        const std::size_t colon = line.find(" : ");
        const std::string number = trim(line.substr(0, colon == std::string::npos ? 0 : colon));
        if (colon == std::string::npos || number.empty() ||
            number.find_first_not_of("0123456789") != std::string::npos)
            continue;
        lines.push_back(trim(line.substr(colon + 3)));
    }
    if (o.status != 0 || lines.empty()) refuse(origin{deck.name, 0}, "ngspice cannot read the deck: " + errorline(o));
    return lines;
}

std::map<std::string, double> ngspicevalues(const ngspicedeck& deck, const std::vector<std::string>& vectors) {
    std::string commands;
    for (const std::string& v : vectors) commands += "print " + v + "\n";
    return ngspicerun(deck, "", commands, vectors);
}

std::map<std::string, double> ngspicerun(const ngspicedeck& deck, const std::string& lines, const std::string& commands,
                                         const std::vector<std::string>& vectors) {
    const outcome o = run(deck, lines + ".control\nset numdgt=17\nop\n" + commands + "quit\n.endc\n", "its devices");
    std::map<std::string, double> values;
    for (const std::string& line : splitlines(o.out)) {
        const std::size_t eq = line.find(" = ");
        if (eq == std::string::npos) continue;
        const std::string value = trim(line.substr(eq + 3));
        char* end = nullptr;
        const double number = std::strtod(value.c_str(), &end);
        if (end != value.c_str() && *end == '\0') values[lower(trim(line.substr(0, eq)))] = number;
    }
    bool failed = o.status != 0;
    for (const std::string& v : vectors) failed = failed || (values.count(v) && !std::isfinite(values[v]));
    if (failed) refuse(origin{deck.name, 0}, "ngspice found no DC operating point: " + errorline(o));
    for (const std::string& v : vectors)
        if (!values.count(v)) refuse(origin{deck.name, 0}, "ngspice reported no value of " + v + ": " + errorline(o));
    return values;
}

}  // namespace spice
