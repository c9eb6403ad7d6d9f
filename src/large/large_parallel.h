// Work spread over the machine's cores: the evaluations of one circle, the
// options of one ranking, the nodes of one batch are independent.
#pragma once
#include <cstddef>
#include <functional>

namespace large {

unsigned workers();

// Runs job(k) for k in 0..count-1, on up to workers() threads.
void parallel(std::size_t count, const std::function<void(std::size_t)>& job);

}  // namespace large
