/*
 * Adds with clamping; the test a > MAX - b cannot itself underflow.
 */
#include "base/saturating.hpp"

#include <limits>

namespace kestrom {

uint64_t saturating_add(uint64_t a, uint64_t b) {
    constexpr uint64_t MAX = std::numeric_limits<uint64_t>::max();
    return a > MAX - b ? MAX : a + b;
}

}  // namespace kestrom
