#include "tests/reliability/FailingAllocator.h"

#include <dlfcn.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

namespace ozbl_test::alloc {
namespace {

std::atomic<bool> armed{false};
std::atomic<std::uint64_t> made{0};
std::atomic<std::uint64_t> failAt{0};  // 0: fail none
std::atomic<bool> failedOnce{false};
std::atomic<std::int64_t> live{0};

// oneTBB's compiled library allocates records of its own on its worker threads (when a thread
// joins an arena, for instance), where a failure cannot be reported and ends the process. Those are
// oneTBB's business, not ours: allocations made from inside libtbb are counted and never failed.
// What oneTBB's headers compile into our code (task groups, pipelines, ...) is counted and failed.
bool FromInsideTbb(const void* caller) {
    Dl_info info;
    return dladdr(caller, &info) != 0 && info.dli_fname != nullptr && std::strstr(info.dli_fname, "libtbb") != nullptr;
}

// True when this allocation is the one to fail. Every thread counts into the same sequence, so
// with several threads the n-th allocation is whichever comes n-th.
bool CountAndDecide(const void* caller) {
    if (!armed.load(std::memory_order_acquire)) return false;
    if (FromInsideTbb(caller)) return false;
    const std::uint64_t index = made.fetch_add(1, std::memory_order_acq_rel) + 1;
    if (index != failAt.load(std::memory_order_acquire)) return false;
    failedOnce.store(true, std::memory_order_release);
    return true;
}

void* Allocate(std::size_t size, std::size_t alignment, const void* caller) {
    if (CountAndDecide(caller)) return nullptr;
    if (size == 0) size = 1;
    void* p = nullptr;
    if (alignment <= alignof(std::max_align_t)) {
        p = std::malloc(size);
    } else if (posix_memalign(&p, alignment, size) != 0) {
        p = nullptr;
    }
    if (p != nullptr) live.fetch_add(1, std::memory_order_relaxed);
    return p;
}

void Release(void* p) {
    if (p == nullptr) return;
    live.fetch_sub(1, std::memory_order_relaxed);
    std::free(p);
}

}  // namespace

void ArmCounting() { ArmFailureAt(0); }

void ArmFailureAt(std::uint64_t n) {
    armed.store(false, std::memory_order_release);
    made.store(0, std::memory_order_release);
    failAt.store(n, std::memory_order_release);
    failedOnce.store(false, std::memory_order_release);
    armed.store(true, std::memory_order_release);
}

Outcome Disarm() {
    armed.store(false, std::memory_order_release);
    return {made.load(std::memory_order_acquire), failedOnce.load(std::memory_order_acquire)};
}

std::int64_t LiveAllocations() { return live.load(std::memory_order_acquire); }

}  // namespace ozbl_test::alloc

using ozbl_test::alloc::Allocate;
using ozbl_test::alloc::Release;

#define OZBL_CALLER __builtin_return_address(0)

void* operator new(std::size_t size) {
    if (void* p = Allocate(size, alignof(std::max_align_t), OZBL_CALLER)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* p = Allocate(size, alignof(std::max_align_t), OZBL_CALLER)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size, alignof(std::max_align_t), OZBL_CALLER);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size, alignof(std::max_align_t), OZBL_CALLER);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    if (void* p = Allocate(size, static_cast<std::size_t>(alignment), OZBL_CALLER)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    if (void* p = Allocate(size, static_cast<std::size_t>(alignment), OZBL_CALLER)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return Allocate(size, static_cast<std::size_t>(alignment), OZBL_CALLER);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return Allocate(size, static_cast<std::size_t>(alignment), OZBL_CALLER);
}

void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete(void* p, std::align_val_t) noexcept { Release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { Release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { Release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { Release(p); }
