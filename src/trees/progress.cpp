// The progress line of a long tree sum on a terminal's standard error: the
// sum's name, the trees so far and the spanning trees of the i-graph, which
// bound the common trees (matrix-tree theorem).
#include "trees/progress.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "analysis/edgelist.h"
#include "input/network_tables.h"
#include "input/streams.h"
#include "trees/product.h"

int progresscountdown = 0;
double progressafter = 1.0;

namespace {

// Trees between two looks at the clock: a clock read costs tens of
// nanoseconds, a tree about half a microsecond.
constexpr int treesperlook = 4096;
constexpr int idle = 1 << 30;  // no line to draw: the clock is as good as never read
constexpr double redraw = 0.5;  // seconds

bool running = false;
const char* sumname = "";
double started = 0, drawn = 0;
double bound = 0;   // spanning trees of the i-graph; 0 when unknown
std::size_t shown = 0;  // characters of the line on the screen

double now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

}  // namespace

double (*progressclock)() = now;

// The determinant of the Laplacian without its last node, by elimination with
// partial pivoting; 0 when an edge has an end outside the graph.
double spanningtreebound() {
    int n = minty_nodes - 1;  // node minty_nodes is the one left out
    if (n < 1 || n > nodecap) return 0;
    std::array<std::array<double, nodecap + 1>, nodecap + 1> m{};
    for (int e = 1; e <= edges; ++e) {
        int a = i_d1[e], b = i_d2[e];
        if (a < 1 || a > minty_nodes || b < 1 || b > minty_nodes) return 0;
        if (a == b) continue;
        --a, --b;
        if (a < n) m[a][a] += 1;
        if (b < n) m[b][b] += 1;
        if (a < n && b < n) m[a][b] -= 1, m[b][a] -= 1;
    }
    double det = 1;
    for (int k = 0; k < n; ++k) {
        int pivot = k;
        for (int r = k + 1; r < n; ++r)
            if (std::fabs(m[r][k]) > std::fabs(m[pivot][k])) pivot = r;
        if (m[pivot][k] == 0) return 0;
        if (pivot != k) std::swap(m[pivot], m[k]), det = -det;
        det *= m[k][k];
        for (int r = k + 1; r < n; ++r) {
            double f = m[r][k] / m[k][k];
            if (f == 0) continue;
            for (int c = k; c < n; ++c) m[r][c] -= f * m[k][c];
        }
    }
    det = std::fabs(det);
    return det < 1e15 ? std::round(det) : det;  // the rounding error of elimination taken off
}

namespace {

void put(const char* text, std::size_t length) {
    while (length > 0) {
        ssize_t n = write(2, text, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // a line on a terminal that went away is not worth an error
        text += n;
        length -= static_cast<std::size_t>(n);
    }
}

void draw() {
    if (shown == 0) std::fflush(outstream);  // output already on the same terminal goes first
    char line[160];
    int n;
    if (bound >= 1 && bound < 1e15)
        n = std::snprintf(line, sizeof line, "\rquelorn: tree sum %s: %d trees, at most %.0f", sumname, commontrees,
                          bound);
    else if (bound >= 1)
        n = std::snprintf(line, sizeof line, "\rquelorn: tree sum %s: %d trees, at most %.3g", sumname, commontrees,
                          bound);
    else
        n = std::snprintf(line, sizeof line, "\rquelorn: tree sum %s: %d trees", sumname, commontrees);
    if (n <= 0) return;
    std::size_t length = std::min(static_cast<std::size_t>(n), sizeof line - 1);
    std::size_t visible = length - 1;
    // Blanks over what a longer line before left.
    while (visible < shown && length < sizeof line - 1) line[length++] = ' ', ++visible;
    put(line, length);
    shown = visible;
}

}  // namespace

void progressstart(const char* name) {
    running = isatty(2) == 1;
    progresscountdown = running ? treesperlook : idle;
    if (!running) return;
    sumname = name;
    started = progressclock();
    drawn = 0;
    shown = 0;
    bound = spanningtreebound();
}

void progresstick() {
    progresscountdown = running ? treesperlook : idle;
    if (!running) return;
    double t = progressclock() - started;
    if (t < progressafter || (shown > 0 && t - drawn < redraw)) return;
    drawn = t;
    draw();
}

void progressend() {
    if (running && shown > 0) {
        char blanks[168];
        std::size_t length = std::min(shown, sizeof blanks - 2);
        blanks[0] = '\r';
        std::memset(blanks + 1, ' ', length);
        blanks[length + 1] = '\r';
        put(blanks, length + 2);
    }
    running = false;
    shown = 0;
    progresscountdown = idle;
}
