// A real out-of-memory run: the program as a child process under a limited
// address space, on a netlist whose tree sum V needs far more than it may have.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

// A 4 x 4 grid of resistors and capacitors with distinct names (100352 trees, each
// its own term of V) and a pendant node 17 behind a nullor: every W and U sum
// puts f parallel to the nullor's input and has no tree at all.
std::string gridnetlist() {
    std::string text;
    int k = 0;
    auto node = [](int i, int j) { return i * 4 + j + 1; };
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            const int ends[2][2] = {{i, j + 1}, {i + 1, j}};
            for (const auto& e : ends) {
                if (e[0] >= 4 || e[1] >= 4) continue;
                int a = node(i, j), b = node(e[0], e[1]);
                text += (++k % 2 ? "c" : "r") + std::to_string(a) + "_" + std::to_string(b) + " " +
                        std::to_string(a) + " " + std::to_string(b) + "\n";
            }
        }
    return text + "rp 1 17\no 1 17 1 17\nf 1 17 1 17\np y11\np z11\nend\n";
}

struct childrun {
    int status;
    long peak_kb;
    std::string output;
};

childrun runlimited(const std::string& input, rlim_t bytes) {
    char inpath[] = "/tmp/quelorn_oom_in_XXXXXX";
    char outpath[] = "/tmp/quelorn_oom_out_XXXXXX";
    int in = mkstemp(inpath);
    int out = mkstemp(outpath);
    if (write(in, input.data(), input.size()) != static_cast<ssize_t>(input.size())) return {-1, 0, ""};
    lseek(in, 0, SEEK_SET);
    pid_t pid = fork();
    if (pid == 0) {
        rlimit limit{bytes, bytes};
        setrlimit(RLIMIT_AS, &limit);
        dup2(in, 0);
        dup2(out, 1);
        execl(QUELORN_BINARY, "quelorn", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    std::ifstream file(outpath, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    close(in);
    close(out);
    unlink(inpath);
    unlink(outpath);
    return {status, usage.ru_maxrss, text.str()};
}

TEST(real_out_of_memory, the_other_functions_still_print) {
#ifdef QUELORN_SANITIZED
    GTEST_SKIP() << "the sanitizers need an unlimited address space";
#endif
    childrun run = runlimited(gridnetlist(), rlim_t{64} << 20);
    std::cout << "peak resident memory under a 64 MiB address space: " << run.peak_kb << " KiB\n";
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), 0);
    bool reported = run.output.find("insufficient memory for combining admittance terms\n") != std::string::npos ||
                    run.output.find("can't allocate space for") != std::string::npos;
    EXPECT_TRUE(reported) << run.output.substr(run.output.size() > 3000 ? run.output.size() - 3000 : 0);
    // y11 needs only the W and U sums, which have no trees: it prints in full.
    EXPECT_NE(run.output.find(" y( 1, 17; 1, 17) = i( 1, 17)/v( 1, 17) for v( 1, 17)=0\n\n Numerator:\n        0\n"
                              "\n Denominator:\n        0\n\n End:\n\n"),
              std::string::npos);
    EXPECT_NE(run.output.find("{elapsed time: "), std::string::npos);
}

}  // namespace
