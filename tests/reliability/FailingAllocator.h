#pragma once
// A replaced global operator new for the fault-injection tests: it counts the allocations of every
// thread while armed (the standard library's, Qt's and the code of oneTBB's headers included, as
// they allocate through it) and can make the n-th one fail with std::bad_alloc. Allocations made
// inside the compiled libtbb are left alone (see FailingAllocator.cpp). Link FailingAllocator.cpp
// into one dedicated test binary only.

#include <cstdint>
#include <new>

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

// How many allocations `work` makes, counted while it runs.
template <class Work>
std::uint64_t CountAllocations(Work&& work) {
    ScopedDisarm disarm;
    ArmCounting();
    work();
    return Disarm().allocations;
}

// One run of some work with one allocation made to fail.
struct FailingRun {
    bool threw = false;   // std::bad_alloc left the work
    bool failed = false;  // the armed allocation was made, and failed
};

// Runs `work` with its n-th allocation (n >= 1) failing; catches the std::bad_alloc that leaves it,
// and nothing else. A run whose threads made fewer allocations than counted fails none.
template <class Work>
FailingRun RunWithAllocationFailing(std::uint64_t n, Work&& work) {
    FailingRun run;
    ScopedDisarm disarm;
    ArmFailureAt(n);
    try {
        work();
    } catch (const std::bad_alloc&) {
        run.threw = true;
    }
    run.failed = Disarm().failed;
    return run;
}

}  // namespace ozbl_test::alloc
