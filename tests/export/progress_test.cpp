// The progress line of long runs, read from a pseudo-terminal on standard
// error: rewritten in place, cleared at the end, and absent without a terminal.
// QUELORN_PROGRESS_DELAY sets when it shows, so that what is printed does not
// hang on how fast the machine is.
#include <gtest/gtest.h>

#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "process.h"

namespace {

// Runs the export program with only its standard error on a pseudo-terminal and records what it
// wrote there, its exit status and the elapsed time. One helper cuts the progress messages out of
// that recording and another checks that the line was blanked at the end. The two tests apply them
// to a long frequency sweep and to an approximation, parsing the counts in each message; elapsed
// time decides what may be expected.
struct ptyrun {
    int status = -1;
    std::string terminal;  // everything written to standard error
    double seconds = 0;
};

// The export with standard error on a pseudo-terminal, input from a file,
// standard output discarded and QUELORN_PROGRESS_DELAY set to delay.
ptyrun runonpty(const std::vector<std::string>& args, const std::string& input, const std::string& delay) {
    char name[] = "/tmp/quelorn_export_ptyXXXXXX";
    const int fd = mkstemp(name);
    ptyrun r;
    if (fd < 0 || write(fd, input.data(), input.size()) != static_cast<ssize_t>(input.size())) return r;
    close(fd);
    const auto start = std::chrono::steady_clock::now();
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        std::vector<char*> argv = {const_cast<char*>(QUELORN_EXPORT_BINARY)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (!std::freopen(name, "rb", stdin) || !std::freopen("/dev/null", "wb", stdout)) _exit(127);
        if (setenv("QUELORN_PROGRESS_DELAY", delay.c_str(), 1) != 0) _exit(127);
        execv(QUELORN_EXPORT_BINARY, argv.data());
        _exit(127);
    }
    if (pid < 0) return r;
    char block[4096];
    for (;;) {
        const ssize_t n = read(master, block, sizeof block);
        if (n > 0) r.terminal.append(block, static_cast<std::size_t>(n));
        else if (n < 0 && errno == EINTR) continue;
        else break;  // EIO once the child has closed the terminal
    }
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.status = WEXITSTATUS(status);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    close(master);
    std::remove(name);
    return r;
}

// The lines shown, each after its carriage return, and whether the last
// thing written blanks the line and returns to its start.
std::vector<std::string> shown(const std::string& terminal) {
    std::vector<std::string> lines;
    // The program name after the carriage return keeps the blanking spaces from being taken for a
    // message. A message ends at the next carriage return or newline, or at the end of the text.
    for (std::size_t at = terminal.find("\rquelorn-export: "); at != std::string::npos;
         at = terminal.find("\rquelorn-export: ", at + 1))
        lines.push_back(terminal.substr(at + 1, terminal.find_first_of("\r\n", at + 1) - at - 1));
    return lines;
}

bool cleared(const std::string& terminal) {
    // The search starts before the final character and skips spaces back to the previous carriage
    // return. In "\rabc\r   \r", of size 9, it starts at index 7 and stops at index 4.
    const std::size_t last = terminal.find_last_not_of(' ', terminal.size() - 2);
    return terminal.size() >= 2 && terminal.back() == '\r' && last != std::string::npos && terminal[last] == '\r' &&
           terminal.find('\n') == std::string::npos;
}

// QUELORN_PROGRESS_DELAY in the export's own environment for a scope.
class delayvariable {
public:
    explicit delayvariable(const char* value) {
        const char* old = std::getenv("QUELORN_PROGRESS_DELAY");
        if (old) saved_ = old, had_ = true;
        if (value) setenv("QUELORN_PROGRESS_DELAY", value, 1);
        else unsetenv("QUELORN_PROGRESS_DELAY");
    }
    ~delayvariable() {
        if (had_) setenv("QUELORN_PROGRESS_DELAY", saved_.c_str(), 1);
        else unsetenv("QUELORN_PROGRESS_DELAY");
    }
    delayvariable(const delayvariable&) = delete;
    delayvariable& operator=(const delayvariable&) = delete;

private:
    std::string saved_;
    bool had_ = false;
};

// With no delay the line shows from the first frequency on; each line counts
// on, and the last thing written clears it.
TEST(ExportProgress, SweepOnATerminalAfterTheDelay) {
    const std::string output = quelorn("r1 1 2\nc1 2 0\nf 1 0 2 0\np g21\np z11\np y11\nend\n");
    const std::vector<std::string> args = {"--sweep", "1:1meg:10", "--set", "r1=1k,c1=1n"};
    ptyrun r = runonpty(args, output, "0");
    ASSERT_EQ(r.status, 0) << r.terminal;
    const std::vector<std::string> lines = shown(r.terminal);
    ASSERT_FALSE(lines.empty()) << r.terminal;
    EXPECT_LE(lines.size(), static_cast<std::size_t>(2 * r.seconds + 2));  // about twice a second
    long previous = -1;
    for (const std::string& line : lines) {
        long done = 0, total = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "quelorn-export: --sweep: %ld of %ld frequencies done", &done, &total), 2)
            << line;
        EXPECT_EQ(total, 3 * 61L);
        if (previous < 0) {
            EXPECT_EQ(done, 0) << line;
        }
        EXPECT_GT(done, previous);
        EXPECT_LT(done, total);
        previous = done;
    }
    EXPECT_TRUE(cleared(r.terminal)) << r.terminal;

    // A delay no run reaches: nothing on the terminal.
    r = runonpty(args, output, "1000000000");
    ASSERT_EQ(r.status, 0) << r.terminal;
    EXPECT_EQ(r.terminal, "");

    // Without a terminal nothing is written, whatever the delay.
    const delayvariable none("0");
    EXPECT_EQ(quelornexport(args, output).err, "");
}

TEST(ExportProgress, ApproximationOnATerminalAfterTheDelay) {
    std::string grid, values;
    auto node = [](int i, int j) { return std::to_string(i * 4 + j + 1); };
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            if (j < 3) grid += "r" + node(i, j) + "_" + node(i, j + 1) + " " + node(i, j) + " " + node(i, j + 1) + "\n";
            if (i < 3) grid += "r" + node(i, j) + "_" + node(i + 1, j) + " " + node(i, j) + " " + node(i + 1, j) + "\n";
            if (j < 3) values += ",r" + node(i, j) + "_" + node(i, j + 1) + "=" + std::to_string(1 + i + j) + "k";
            if (i < 3) values += ",r" + node(i, j) + "_" + node(i + 1, j) + "=" + std::to_string(2 + i * j) + "k";
        }
    const std::string output = quelorn(grid + "f 1 16 4 13\np z21\nend\n");
    const std::vector<std::string> args = {"--approx", "0.01", "--sweep", "10:1meg:5", "--set", values.substr(1)};
    ptyrun r = runonpty(args, output, "0");
    ASSERT_EQ(r.status, 0) << r.terminal;
    const std::vector<std::string> lines = shown(r.terminal);
    ASSERT_FALSE(lines.empty()) << r.terminal;
    long previous = -1;
    for (const std::string& line : lines) {
        long done = 0, total = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "quelorn-export: --approx: %ld of %ld terms tried", &done, &total), 2)
            << line;
        EXPECT_GT(done, previous);
        EXPECT_LT(done, total);
        previous = done;
    }
    EXPECT_TRUE(cleared(r.terminal)) << r.terminal;
    r = runonpty(args, output, "1000000000");
    ASSERT_EQ(r.status, 0) << r.terminal;
    EXPECT_EQ(r.terminal, "");
}

// The variable is a decimal number of seconds, 0 or more; unset or empty is
// the second of the manual; anything else is refused, whatever the output.
TEST(ExportProgress, DelayVariableIsChecked) {
    const std::string output = quelorn("r1 1 0\nf 1 0 1 0\np z11\nend\n");
    for (const char* good : {"0", "0.25", "2", "1.", ""}) {
        const delayvariable set(good);
        const outcome o = quelornexport({"--format", "json"}, output);
        EXPECT_EQ(o.status, 0) << good << ": " << o.err;
        EXPECT_EQ(o.err, "") << good;
    }
    const std::vector<std::vector<std::string>> runs = {{"--format", "json"}, {"--sweep", "1:10", "--set", "r1=1"}};
    for (const char* bad : {"-1", "x", "nan", "inf", "1e3", " 1", "1 ", "0x10", "1s", "1,5"}) {
        const delayvariable set(bad);
        for (const std::vector<std::string>& args : runs) {
            const outcome o = quelornexport(args, output);
            EXPECT_EQ(o.status, 1) << bad;
            EXPECT_EQ(o.out, "") << bad;
            EXPECT_EQ(o.err, std::string("quelorn-export: QUELORN_PROGRESS_DELAY takes a number of seconds, 0 or more ") +
                                 "(0.5, 2), not '" + bad + "'\n");
        }
    }
}

}  // namespace
