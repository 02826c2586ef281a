#pragma once

#include <cstdint>

namespace kestrom {

// a + b, staying at the largest 64-bit value instead of wrapping.
uint64_t saturating_add(uint64_t a, uint64_t b);

}  // namespace kestrom
