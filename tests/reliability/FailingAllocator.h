#pragma once
// A replaced global operator new for the fault-injection tests: it counts the allocations of every
// thread while armed (the standard library's, Qt's and the code of oneTBB's headers included, as
// they allocate through it) and can make the n-th one fail with std::bad_alloc. Allocations made
// inside the compiled libtbb are left alone (see FailingAllocator.cpp). Link FailingAllocator.cpp
// into one dedicated test binary only.

#include <cstdint>

namespace ozbl_test::alloc {

// Counts allocations from now on, failing none.
void ArmCounting();
// Counts allocations from now on and fails the n-th one (n >= 1) and only that one.
void ArmFailureAt(std::uint64_t n);

struct Outcome {
    std::uint64_t allocations = 0;  // made while armed, the failed one included
    bool failed = false;            // whether the armed failure happened
};
Outcome Disarm();

// Allocations made and not yet freed since the program started, armed or not.
std::int64_t LiveAllocations();

// Disarms on leaving the scope, also when a test assertion or an exception leaves it early.
class ScopedDisarm {
public:
    ScopedDisarm() = default;
    ~ScopedDisarm() { Disarm(); }
    ScopedDisarm(const ScopedDisarm&) = delete;
    ScopedDisarm& operator=(const ScopedDisarm&) = delete;
};

}  // namespace ozbl_test::alloc
