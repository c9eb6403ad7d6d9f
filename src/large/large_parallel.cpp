#include "large_parallel.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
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
// The threads a job may use for work of its own: all of them at first, a
// share of its parent's on a worker thread.
thread_local unsigned share = 0;
}  // namespace

void parallel(std::size_t count, const std::function<void(std::size_t)>& job) {
    const unsigned budget = share == 0 ? workers() : share;
    const auto n = static_cast<unsigned>(std::min<std::size_t>(budget, count));
    if (n <= 1) {
        for (std::size_t k = 0; k < count; ++k) job(k);
        return;
    }
    // An exception on a worker (out of memory, most likely) is carried to the
    // caller: thrown on a thread of its own it would end the program.
    std::vector<std::exception_ptr> failed(n);
    const auto run = [&, budget, n](unsigned t) {
        share = std::max(1u, budget / n);
        try {
            for (std::size_t k = t; k < count; k += n) job(k);
        } catch (...) {
            failed[t] = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    unsigned started = 0;
    try {
        threads.reserve(n);
        for (; started < n; ++started) threads.emplace_back(run, started);
    } catch (...) {
        // No more threads to be had (memory, limits): this one does the rest.
    }
    const unsigned own = share;
    for (unsigned t = started; t < n; ++t) run(t);
    share = own;
    for (auto& th : threads) th.join();
    for (const auto& e : failed)
        if (e) std::rethrow_exception(e);
}

}  // namespace large
