#pragma once
// Transparent huge pages for large working memory. A buffer that is about to be written in full is
// first touched far faster on huge pages: one page fault per 2 MiB instead of one per 4 KiB
// (measured here: 41 MiB first touched by 15 threads in 0.7 ms instead of 2.7 ms, by one thread in
// 2.2 ms instead of 14 ms). The advice is always withdrawn before the memory can go back to the
// heap, so that memory the heap later hands out for something else (node pages, whose untouched
// rest must stay out of memory) never comes on huge pages. On systems other than Linux nothing
// happens; the memory works the same either way.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace MeshQueries::detail {

// Buffers from this size on are worth the advice.
inline constexpr std::size_t kHugePageAdviceBytes = std::size_t{8} << 20;

namespace huge_page_detail {

// The whole 2 MiB pages inside [p, p + bytes) get `advice`.
inline void Advise(void* p, std::size_t bytes, [[maybe_unused]] int advice) {
#if defined(MADV_HUGEPAGE) && defined(MADV_NOHUGEPAGE)
    constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
    const auto first = (reinterpret_cast<std::uintptr_t>(p) + kHuge - 1) & ~(kHuge - 1);
    const auto last = (reinterpret_cast<std::uintptr_t>(p) + bytes) & ~(kHuge - 1);
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, advice);
#else
    (void)p;
    (void)bytes;
#endif
}

#if defined(MADV_HUGEPAGE) && defined(MADV_NOHUGEPAGE)
inline constexpr int kOn = MADV_HUGEPAGE;
inline constexpr int kOff = MADV_NOHUGEPAGE;
#else
inline constexpr int kOn = 0;
inline constexpr int kOff = 0;
#endif

// Withdraws the advice, then frees memory from std::aligned_alloc.
struct Free {
    std::size_t bytes = 0;
    void operator()(unsigned char* p) const {
        Advise(p, bytes, kOff);
        std::free(p);
    }
};

}  // namespace huge_page_detail

// Offers [p, p + bytes) huge pages for as long as it lives (when the range is at least
// kHugePageAdviceBytes long). Pages faulted in meanwhile stay huge; memory touched later does not.
class HugePageAdvice {
public:
    HugePageAdvice(void* p, std::size_t bytes) : start(bytes >= kHugePageAdviceBytes ? p : nullptr), length(bytes) {
        if (start != nullptr) huge_page_detail::Advise(start, length, huge_page_detail::kOn);
    }
    ~HugePageAdvice() {
        if (start != nullptr) huge_page_detail::Advise(start, length, huge_page_detail::kOff);
    }
    HugePageAdvice(const HugePageAdvice&) = delete;
    HugePageAdvice& operator=(const HugePageAdvice&) = delete;

private:
    void* start;
    std::size_t length;
};

// A block of working memory aligned to 2 MiB and offered huge pages while it lives.
class HugePageBuffer {
public:
    static constexpr std::size_t kAlignment = std::size_t{2} << 20;

    HugePageBuffer() = default;

    // At least `bytes` bytes, or no memory at all (Get() null) when they cannot be had; throws
    // nothing. The memory is not initialised.
    explicit HugePageBuffer(std::size_t bytes) {
        if (bytes == 0 || bytes > ~std::size_t{0} - kAlignment) return;
        const std::size_t rounded = (bytes + kAlignment - 1) / kAlignment * kAlignment;
        memory.reset(static_cast<unsigned char*>(std::aligned_alloc(kAlignment, rounded)));
        if (memory) {
            memory.get_deleter().bytes = rounded;
            huge_page_detail::Advise(memory.get(), rounded, huge_page_detail::kOn);
        }
    }

    unsigned char* Get() const { return memory.get(); }

private:
    std::unique_ptr<unsigned char, huge_page_detail::Free> memory;
};

}  // namespace MeshQueries::detail
