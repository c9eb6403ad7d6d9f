// quelorn-large: the network functions of a quelorn netlist of any size,
// exact in the symbols kept, in quelorn's printed form.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "large_memory.h"
#include "large_run.h"

namespace {

const char* usage =
    "usage: quelorn-large [--set NAME=VALUE,...] [--error E [--band F1:F2[:N]]] [--max-terms N] <netlist >output\n";

// Input past this is refused: a netlist of 200000 elements is far below it.
constexpr std::size_t maxinput = std::size_t{64} << 20;

// Returns the exit status, so that main can report and leave in one statement.
int refuse(const std::string& why) {
    std::fprintf(stderr, "quelorn-large: %s\n", why.c_str());
    return 1;
}

// The whole text has to be a number. errno catches overflow, as in 1e999, and isfinite catches inf
// and nan, which strtod accepts. Callers must not use value after false.
bool number(const char* text, double& value) {
    if (*text == '\0') return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text, &end);
    return *end == '\0' && errno == 0 && std::isfinite(value);
}

// Splits at commas and appends to opt.set, so several --set options add up. For r1=1000,c1=2e-12
// the first item ends at 7 and the second at the text's end, 16; start then becomes 17 and the
// loop stops.
bool setlist(const std::string& text, large::options& opt, std::string& why) {
    std::size_t start = 0;
    // The <= lets an empty text or a trailing comma yield an empty item, which is refused below.
    while (start <= text.size()) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        const std::string item = text.substr(start, comma - start);
        const std::size_t eq = item.find('=');
        double v = 0;
        // The first = ends the name, so a=b=1 fails on the value b=1. A value of 0 is refused
        // because 0 marks a name kept as a symbol.
        if (eq == std::string::npos || eq == 0 || !number(item.c_str() + eq + 1, v) || v == 0.0) {
            why = "--set " + item + ": give NAME=VALUE with a finite value other than 0";
            return false;
        }
        opt.set.emplace_back(item.substr(0, eq), v);
        start = comma + 1;
    }
    return true;
}

// 1:1e6:50 gives f = {1, 1e6, 50}, which is 6 decades and 300 steps. Without the third part N
// stays at 20.
bool band(const std::string& text, large::options& opt, std::string& why) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t colon = text.find(':', start);
        parts.push_back(text.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    double f[3] = {0, 0, 20};
    bool ok = parts.size() == 2 || parts.size() == 3;
    // The count of parts is settled first, so k never runs past f.
    for (std::size_t k = 0; ok && k < parts.size(); ++k) ok = number(parts[k].c_str(), f[k]);
    // The last condition bounds the length of the sweep built later at about 100000 points. A
    // ratio too large for a double becomes infinity and is refused by it as well.
    if (!ok || !(f[0] > 0) || !(f[1] > f[0]) || f[2] < 1 || f[2] > 1000 || f[2] != std::floor(f[2]) ||
        std::log10(f[1] / f[0]) * f[2] > 100000) {
        why = "--band " + text + ": give F1:F2 or F1:F2:N in Hz, 0 < F1 < F2, N from 1 to 1000 points per decade";
        return false;
    }
    opt.band1 = f[0];
    opt.band2 = f[1];
    opt.perdecade = static_cast<int>(f[2]);
    return true;
}

// Each valued option takes the next argument whatever it looks like, even one that starts with
// dashes. A repeated option replaces the earlier setting, except --set, which accumulates.
bool arguments(int argc, char** argv, large::options& opt, std::string& why) {
    for (int k = 1; k < argc; ++k) {
        const std::string a = argv[k];
        const bool valued = a == "--set" || a == "--error" || a == "--band" || a == "--max-terms";
        if (valued && k + 1 >= argc) {
            why = a + " needs a value";
            return false;
        }
        if (a == "--set") {
            if (!setlist(argv[++k], opt, why)) return false;
        } else if (a == "--error") {
            // 0 is allowed and still selects the ranked mode, since only a negative error means
            // exact mode.
            if (!number(argv[++k], opt.error) || opt.error < 0 || opt.error >= 1) {
                why = std::string("--error ") + argv[k] + ": give a relative error from 0 to below 1";
                return false;
            }
        } else if (a == "--band") {
            if (!band(argv[++k], opt, why)) return false;
        } else if (a == "--max-terms") {
            // Read as a double so that 1e6 works too; whole numbers up to 1e9 are exact in a
            // double, so the cast loses nothing.
            double v = 0;
            if (!number(argv[++k], v) || v < 1 || v > 1e9 || v != std::floor(v)) {
                why = std::string("--max-terms ") + argv[k] + ": give a whole number from 1 to 1000000000";
                return false;
            }
            opt.maxterms = static_cast<long long>(v);
        } else {
            why = "unknown option " + a + " (quelorn-large --help lists the options)";
            return false;
        }
    }
    // Checked after the loop, so --band may stand before --error.
    if (opt.band1 > 0 && opt.error < 0) {
        why = "--band ranks terms, so it needs --error E";
        return false;
    }
    return true;
}

bool readall(std::string& text, std::string& why) {
    struct stat st {};
    // Gives a directory a clear message before the first read. If fstat itself fails, the read
    // loop reports the trouble.
    if (fstat(0, &st) == 0 && S_ISDIR(st.st_mode)) {
        why = "standard input is a directory";
        return false;
    }
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = read(0, buffer, sizeof buffer);
        if (got == 0) return true;
        if (got < 0) {
            // A signal interrupted the read before any data came; nothing is lost, so it is tried
            // again.
            if (errno == EINTR) continue;
            why = std::string("cannot read standard input: ") + std::strerror(errno);
            return false;
        }
        // Tested before appending, so text never grows past the limit; exactly 64 MiB still
        // passes.
        if (text.size() + static_cast<std::size_t>(got) > maxinput) {
            why = "the input is past 64 MiB, far more than any netlist needs";
            return false;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
}

// write may take only a part: if 60 of 100 bytes go out, the next call starts at 60 with 40 left.
// A result of 0 counts as failure, or the loop might never end.
bool writeall(const std::string& text, std::string& why) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t put = write(1, text.data() + done, text.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            why = std::string("cannot write standard output: ") + std::strerror(errno);
            return false;
        }
        done += static_cast<std::size_t>(put);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(usage, stdout);
        // The flush brings out write errors that buffering would hide, such as a full disk, and
        // turns them into status 1.
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    }
    large::guardallocations();
    try {
        large::options opt;
        std::string why, input, output;
        if (!arguments(argc, argv, opt, why)) return refuse(why);
        if (!readall(input, why)) return refuse(why);
        // The output is written only after the whole run succeeded, so a refused input leaves
        // standard output empty.
        if (!large::run(input, opt, output, why)) return refuse(why);
        if (!writeall(output, why)) return refuse(why);
        large::releaseallocations();
        // Has to stand before the handler for std::exception, its base class, which would
        // otherwise catch it.
        return 0;
    } catch (const std::bad_alloc&) {
        return refuse("out of memory");
    } catch (const std::exception& e) {
        return refuse(e.what());
    }
}
