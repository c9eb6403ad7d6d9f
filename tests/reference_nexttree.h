// The plain generator, step for step as first written, for comparison.
#pragma once

namespace reference {
// Same protocol and globals as nexttree.
void nexttree();
}  // namespace reference
