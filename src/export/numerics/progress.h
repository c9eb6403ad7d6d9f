// A long computation's report of how far it got: work done of the total.
#pragma once
#include <cstddef>
#include <functional>

namespace qexport {

using progressline = std::function<void(std::size_t done, std::size_t total)>;

}  // namespace qexport
