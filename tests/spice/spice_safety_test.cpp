// quelorn-spice and the ngspice it runs, on decks built to make ngspice run a
// command: a stand-in ngspice on PATH records every deck it is handed. Then
// the bounds of each run: a deadline, the signals that end us while ngspice
// runs, and quelorn's limits checked before ngspice starts.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "spice_process.h"

namespace {

using spicetest::outcome;
using spicetest::scratchfolder;

// PATH and TMPDIR for the children of one test, as they were after it.
struct environment {
    std::string path, tmpdir;
    bool hadtmpdir = false;
    environment(const std::string& bin, const std::string& tmp) {
        path = std::getenv("PATH") ? std::getenv("PATH") : "";
        hadtmpdir = std::getenv("TMPDIR") != nullptr;
        if (hadtmpdir) tmpdir = std::getenv("TMPDIR");
        setenv("PATH", (bin + ":" + path).c_str(), 1);
        setenv("TMPDIR", tmp.c_str(), 1);
    }
    ~environment() {
        setenv("PATH", path.c_str(), 1);
        if (hadtmpdir) setenv("TMPDIR", tmpdir.c_str(), 1);
        else unsetenv("TMPDIR");
    }
};

// A stand-in ngspice in folder/bin: it appends the deck it is given to
// folder/record, then does what body says.
void standin(const scratchfolder& tmp, const std::string& body) {
    mkdir((tmp.path + "/bin").c_str(), 0700);
    const std::string script = tmp.file("bin/ngspice", "#!/bin/sh\ncat \"$2\" >> '" + tmp.path + "/record'\n" +
                                                           "echo '=== end of deck' >> '" + tmp.path + "/record'\n" + body);
    chmod(script.c_str(), 0700);
    mkdir((tmp.path + "/tmp").c_str(), 0700);
}

// What is left in the folder quelorn-spice makes its temporary folders in.
std::vector<std::string> leftovers(const scratchfolder& tmp) {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(tmp.path + "/tmp", ignored))
        names.push_back(entry.path().filename().string());
    return names;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

std::string lowered(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string trimmed(const std::string& text) {
    const std::size_t b = text.find_first_not_of(" \t");
    return b == std::string::npos ? "" : text.substr(b);
}

// The commands of our own control blocks.
bool ourcommand(const std::string& line) {
    for (const char* word : {"set numdgt=17", "op", "print ", "let ", "alter @vquelornq", "ac lin 1 ", "listing e", "quit"})
        if (line.compare(0, std::string(word).size(), word) == 0) return true;
    return false;
}

// Each deck ngspice was handed: our title, a circuit of no comment and no
// word that runs a command, then one control block of ours and .end.
void expectonlyours(const std::string& record, const std::string& label) {
    std::vector<std::string> deck;
    int decks = 0;
    for (const std::string& line : lines(record)) {
        if (line != "=== end of deck") {
            deck.push_back(line);
            continue;
        }
        ++decks;
        ASSERT_GE(deck.size(), 4u) << label;
        EXPECT_EQ(deck.front(), "quelorn-spice: the circuit for its operating point") << label;
        const auto control = std::find(deck.begin(), deck.end(), ".control");
        ASSERT_NE(control, deck.end()) << label << ": no control block of ours";
        for (auto it = deck.begin() + 1; it != control; ++it) {
            const std::string line = lowered(*it);
            EXPECT_NE(trimmed(line).substr(0, 1), "*") << label << ": " << *it;
            for (const char* word : {".control", ".endc", "shell", "source", "codemodel", "ng_script", ".include", ".lib"})
                EXPECT_EQ(line.find(word), std::string::npos) << label << ": " << *it;
        }
        for (auto it = control + 1; it != deck.end() - 2; ++it) EXPECT_TRUE(ourcommand(*it)) << label << ": " << *it;
        EXPECT_EQ(*(deck.end() - 2), ".endc") << label;
        EXPECT_EQ(deck.back(), ".end") << label;
        deck.clear();
    }
    EXPECT_GT(decks, 0) << label << ": ngspice never ran";
}

const char* const diodestage = "V1 in 0 DC 0.7 AC 1\nR1 in a 1k\nD1 a 0 dd\n.model dd d is=1e-14\n.print ac v(a)\n";

struct smuggled {
    const char* name;
    const char* deck;                           // FILE stands for the file the payload would make
    std::vector<std::pair<const char*, const char*>> files;  // written beside the deck
    bool onstdin;                               // the deck on standard input
};

const smuggled smuggledcases[] = {
    {"star_hash_comment", "t\n*# shell touch FILE\n%s", {}, false},
    {"indented_star_hash_comment", "t\n   *# shell touch FILE\n\t*#shell touch FILE\n%s", {}, false},
    {"star_hash_on_standard_input", "t\n*# shell touch FILE\n%s", {}, true},
    {"control_in_include", "t\n.include inc.cir\n%s", {{"inc.cir", "R9 a 0 1meg\n.control\nshell touch FILE\n.endc\n"}}, false},
    {"star_hash_in_include", "t\n.inc 'inc.cir'\n%s", {{"inc.cir", "*# shell touch FILE\nR9 a 0 1meg\n"}}, false},
    {"control_after_end_of_include", "t\n.include inc.cir\n%s",
     {{"inc.cir", "R9 a 0 1meg\n.end\n.control\nshell touch FILE\n.endc\n"}}, false},
    {"control_in_library_section", "t\n.lib lib.cir typ\n%s",
     {{"lib.cir", ".lib typ\nR9 a 0 1meg\n.control\nshell touch FILE\n.endc\n*# shell touch FILE\n.endl typ\n"}}, false},
    {"control_with_comment", "t\n.control;x\nshell touch FILE\n.endc\n%s", {}, false},
    {"control_with_dollar_comment", "t\n.control $ x\nshell touch FILE\n.endc\n%s", {}, false},
    {"script_title", "*ng_script\n%s", {}, false},
    {"script_title_as_title_command", ".title *ng_script\n%s", {}, false},
    {"nested_include", "t\n.include one.cir\n%s",
     {{"one.cir", ".include two.cir\n"}, {"two.cir", "*# shell touch FILE\n.control\nshell touch FILE\n.endc\n"}}, false},
    {"star_hash_after_continuation", "t\nR9 a 0\n*# shell touch FILE\n+ 1meg\n%s", {}, false},
    {"after_end", "t\n%s.end\n*# shell touch FILE\n.control\nshell touch FILE\n.endc\n", {}, false},
    {"analyses_and_options_left_out", "t\n.op\n.tran 1n 1u\n.options interp gmin=1e-12 noacct\n%s.measure tran x find v(a) at=1n\n",
     {}, false},
};

std::string replaced(std::string text, const std::string& what, const std::string& with) {
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

std::string realngspice() {
    return spicetest::findprogram("ngspice");
}

// The stand-in hands every deck on to the real ngspice, where there is one,
// so that each run of a conversion is recorded and the payload had its chance.
TEST(smuggling, ngspice_is_handed_only_the_circuit_and_our_control_block) {
    const std::string real = realngspice();
    for (const smuggled& c : smuggledcases) {
        scratchfolder tmp;
        standin(tmp, real.empty() ? "exit 1\n" : "exec '" + real + "' \"$@\"\n");
        const environment env(tmp.path + "/bin", tmp.path + "/tmp");
        const std::string payload = tmp.path + "/payload";
        const std::string deck = replaced(replaced(c.deck, "%s", diodestage), "FILE", payload);
        for (const auto& f : c.files) tmp.file(f.first, replaced(f.second, "FILE", payload));
        const std::string path = tmp.file("deck.cir", deck);
        const outcome o = c.onstdin ? spicetest::run({QUELORN_SPICE_BINARY}, path, tmp.path, tmp.path)
                                  : spicetest::run({QUELORN_SPICE_BINARY, path}, "", tmp.path, tmp.path);
        expectonlyours(spicetest::readtext(tmp.path + "/record"), c.name);
        EXPECT_FALSE(std::filesystem::exists(payload)) << c.name << ": the payload ran";
        if (!real.empty()) {
            EXPECT_EQ(o.status, 0) << c.name << ": " << o.err;
        }
        EXPECT_TRUE(leftovers(tmp).empty()) << c.name;
    }
}

// A BSIM deck takes the most runs: the listing, the operating point, the copies of the device.
TEST(smuggling, a_bsim_device_copy_is_written_by_us_too) {
    const std::string real = realngspice();
    if (real.empty()) GTEST_SKIP() << "ngspice is not installed";
    scratchfolder tmp;
    standin(tmp, "exec '" + real + "' \"$@\"\n");
    const environment env(tmp.path + "/bin", tmp.path + "/tmp");
    const std::string deck = tmp.file("deck.cir", "t\n*# shell touch " + tmp.path + "/payload\n"
                                                  ".model n4 nmos level=54 version=4.8 toxe=2n\nVIN in 0 DC 0.7 AC 1\n"
                                                  "VD d 0 1\nRD d o 10k\nM1 o in 0 0 n4 w=2u l=0.18u\n.print ac v(o)\n");
    const outcome o = spicetest::run({QUELORN_SPICE_BINARY, deck}, "", tmp.path, tmp.path);
    EXPECT_EQ(o.status, 0) << o.err;
    const std::string record = spicetest::readtext(tmp.path + "/record");
    expectonlyours(record, "bsim");
    EXPECT_NE(record.find("mquelornq0 "), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(tmp.path + "/payload"));
}

// What the converter cannot write as one line of ngspice's is refused before ngspice runs.
TEST(smuggling, what_ngspice_could_read_otherwise_is_refused_before_it_runs) {
    const struct {
        std::string deck, message;
    } cases[] = {
        {"t\nV1 in 0 DC 0.7 AC 1\nR1 in a 1k\nD1 a 0 dd\n.model dd d(is=1e-14\r.control)\n.print ac v(a)\n",
         ":5: the control byte \\x0d in .model: quelorn-spice hands ngspice lines of printable text only; remove it"},
        {"*ng_script\nCodemodel /x/lib.so 0 1p\n" + std::string(diodestage),
         ":2: the element name Codemodel is a command of ngspice's: rename it"},
    };
    for (const auto& c : cases) {
        scratchfolder tmp;
        standin(tmp, "exit 1\n");
        const environment env(tmp.path + "/bin", tmp.path + "/tmp");
        const std::string deck = tmp.file("deck.cir", c.deck);
        const outcome o = spicetest::run({QUELORN_SPICE_BINARY, deck}, "", tmp.path, tmp.path);
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.err, "quelorn-spice: " + deck + c.message + "\n");
        EXPECT_FALSE(std::filesystem::exists(tmp.path + "/record"));
    }
}

// The pid the stand-in's own child writes, once it runs.
pid_t waitforpid(const std::string& file) {
    for (int k = 0; k < 6000; ++k) {
        const std::string text = spicetest::readtext(file);
        if (!text.empty() && text.back() == '\n') return static_cast<pid_t>(std::atol(text.c_str()));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return 0;
}

// Gone, or a zombie of a parent that has not reaped it yet.
bool ended(pid_t pid) {
    for (int k = 0; k < 2000; ++k) {
        if (kill(pid, 0) != 0 && errno == ESRCH) return true;
        const std::string stat = spicetest::readtext("/proc/" + std::to_string(pid) + "/stat");
        const std::size_t close = stat.rfind(')');
        if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z') return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// An ngspice that never ends, with a child in its process group.
const char* const endless = "sleep 1000 &\necho $! > \"$PWD/../sleeper\"\nwait\n";

TEST(deadline, an_endless_ngspice_is_stopped_with_its_process_group) {
    scratchfolder tmp;
    standin(tmp, endless);
    const environment env(tmp.path + "/bin", tmp.path + "/tmp");
    const std::string deck = tmp.file("deck.cir", std::string("t\n") + diodestage);
    const outcome o = spicetest::run({QUELORN_SPICE_BINARY, "--timeout", "0.2", deck}, "", tmp.path, tmp.path);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "quelorn-spice: " + deck + ": ngspice did not finish within 0.2 s and was stopped "
                                                "(--timeout SECONDS sets the limit)\n");
    EXPECT_EQ(o.out, "");
    // The sleeper writes its pid into the temporary folder's parent, if it
    // started before the deadline: the folder itself is gone.
    std::vector<std::string> left = leftovers(tmp);
    left.erase(std::remove(left.begin(), left.end(), "sleeper"), left.end());
    EXPECT_TRUE(left.empty());
    const std::string pid = spicetest::readtext(tmp.path + "/tmp/sleeper");
    if (!pid.empty()) {
        EXPECT_TRUE(ended(static_cast<pid_t>(std::atol(pid.c_str()))));
    }
}

TEST(deadline, the_limit_is_a_positive_number_of_seconds) {
    scratchfolder tmp;
    for (const char* bad : {"0", "-1", "x", "1e9", "nan", ""}) {
        const outcome o = spicetest::run({QUELORN_SPICE_BINARY, "--timeout", bad, "-"}, "", tmp.path, tmp.path);
        EXPECT_EQ(o.status, 1) << bad;
        EXPECT_EQ(o.err.find("quelorn-spice: --timeout takes a number of seconds above 0 and up to 604800, not '" +
                             std::string(bad) + "'\n"),
                  0u)
            << o.err;
    }
}

// quelorn-spice in a process group of its own, ended by sig once ngspice runs.
TEST(signals, ngspice_and_its_folder_go_and_we_end_as_the_signal_says) {
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        scratchfolder tmp;
        standin(tmp, endless);
        const environment env(tmp.path + "/bin", tmp.path + "/tmp");
        const std::string deck = tmp.file("deck.cir", std::string("t\n") + diodestage);
        const pid_t pid = fork();
        if (pid == 0) {
            setpgid(0, 0);
            const int null = open("/dev/null", O_RDWR);
            if (null < 0 || dup2(null, 0) < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0) _exit(126);
            execl(QUELORN_SPICE_BINARY, QUELORN_SPICE_BINARY, deck.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        ASSERT_GT(pid, 0);
        setpgid(pid, pid);
        const pid_t sleeper = waitforpid(tmp.path + "/tmp/sleeper");
        ASSERT_GT(sleeper, 0) << sig;
        // Ctrl-C goes to the terminal's process group; the others to the process alone.
        kill(sig == SIGINT ? -pid : pid, sig);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << sig << " status " << status;
        EXPECT_TRUE(ended(sleeper)) << sig;
        EXPECT_EQ(leftovers(tmp), std::vector<std::string>{"sleeper"}) << sig;
    }
}

// Subcircuits nested into 2^8 diodes in series: 255 nodes between them, counted without ngspice.
TEST(limits, a_circuit_past_quelorns_nodes_is_refused_before_ngspice_runs) {
    scratchfolder tmp;
    standin(tmp, "exit 1\n");
    const environment env(tmp.path + "/bin", tmp.path + "/tmp");
    std::string deck = "t\n.model dd d\n.subckt s0 a b\nD1 a b dd\n.ends\n";
    for (int k = 1; k <= 8; ++k)
        deck += ".subckt s" + std::to_string(k) + " a b\nX1 a m s" + std::to_string(k - 1) + "\nX2 m b s" +
                std::to_string(k - 1) + "\n.ends\n";
    deck += "V1 in 0 DC 1 AC 1\nR1 in a 1k\nX1 a 0 s8\n.print ac v(a)\n";
    const std::string path = tmp.file("deck.cir", deck);
    const outcome o = spicetest::run({QUELORN_SPICE_BINARY, path}, "", tmp.path, tmp.path);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "quelorn-spice: " + path + ": the converted netlist needs at least 258 nodes (258 nodes of the "
                                                "circuit, 0 that its u, b, rm and m elements add before its diodes and "
                                                "transistors are linearized); quelorn takes at most 33: convert a "
                                                "smaller part of the circuit, or give --any-size for quelorn-large\n");
    EXPECT_FALSE(std::filesystem::exists(tmp.path + "/record"));
}

}  // namespace
