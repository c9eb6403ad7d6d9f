#include "large_parallel.h"

#include <algorithm>
#include <cstdlib>
#include <thread>
#include <vector>

namespace large {

unsigned workers() {
    // QUELORN_LARGE_THREADS bounds the threads, for a machine shared with other work.
    unsigned n = std::thread::hardware_concurrency();
    if (const char* env = std::getenv("QUELORN_LARGE_THREADS")) {
        const long k = std::strtol(env, nullptr, 10);
        if (k >= 1 && k <= 256) n = static_cast<unsigned>(k);
    }
    return std::max(1u, std::min(n == 0 ? 1u : n, 64u));
}

namespace {
// A job already on a worker thread runs its own parallel work in place.
thread_local bool onworker = false;
}  // namespace

void parallel(std::size_t count, const std::function<void(std::size_t)>& job) {
    const auto n = static_cast<unsigned>(std::min<std::size_t>(workers(), count));
    if (n <= 1 || onworker) {
        for (std::size_t k = 0; k < count; ++k) job(k);
        return;
    }
    std::vector<std::thread> threads;
    threads.reserve(n);
    for (unsigned t = 0; t < n; ++t)
        threads.emplace_back([&, t] {
            onworker = true;
            for (std::size_t k = t; k < count; k += n) job(k);
        });
    for (auto& th : threads) th.join();
}

}  // namespace large
