/*
 * Holds the scale in one process-wide atomic, whose relaxed accesses order no other memory.
 */
#include "Platform/Mesh/MUnit.h"

#include <atomic>
#include <stdexcept>

namespace {
std::atomic<std::int32_t> integerUnitsPerLength{1000};
}

std::int32_t MUnit::GetIE() { return integerUnitsPerLength.load(std::memory_order_relaxed); }

void MUnit::SetIE(std::int32_t ie) {
    // Zero is refused too, and the earlier scale stays.
    if (ie <= 0) throw std::invalid_argument("MUnit::SetIE: the unit must be positive");
    integerUnitsPerLength.store(ie, std::memory_order_relaxed);
}
