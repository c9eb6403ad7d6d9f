// Expansion of element statements into passive and active edges, generated
// nodes and generated names ("a" unit elements, "o" nullors).
#pragma once
#include <cstdint>

enum class elementkind { oneport, gm, o, gy, u, b, rm, m };

// Expands the element whose word sits in the scratch slot name_count + 1, with
// its typed labels (two for a one-port, four for the others).
void expandelement(elementkind kind, const std::uint32_t* labels);
