#pragma once
// The system pages of a build's large working buffers, touched first or handed back with all the
// threads of the current task arena.
//
// A build's large arrays (the object array, the box array, the parallel partition's working memory)
// are fresh memory at every build of a new mesh: the first store to each page faults, and freeing a
// block that the C library mapped of its own unmaps every page, both on whichever thread does it. At
// millions of triangles that is tens of thousands of pages and milliseconds of one thread while the
// others wait. These helpers spread the same work over the arena's threads; smaller buffers, arenas
// of one thread and systems without the facility are left alone.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace MeshQueries::detail {

// Buffers smaller than this are touched by the thread that fills them.
inline constexpr std::size_t kParallelTouchThreshold = std::size_t{4} << 20;
// Buffers smaller than this keep their pages when freed: the C library keeps such blocks for reuse
// (glibc maps blocks of their own only above a threshold of 32 MiB at most, and unmaps them when
// they are freed), and pages handed back early would only fault again when the next build reuses
// the block.
inline constexpr std::size_t kParallelReleaseThreshold = std::size_t{32} << 20;
// The work of one task: about this many bytes of whole system pages.
inline constexpr std::size_t kPagesPerTaskBytes = std::size_t{1} << 20;

namespace buffer_pages_detail {

inline std::size_t SystemPageSize() {
#if defined(__linux__)
    static const std::size_t size = [] {
        const long page = ::sysconf(_SC_PAGESIZE);
        return page > 0 ? static_cast<std::size_t>(page) : std::size_t{4096};
    }();
    return size;
#else
    return 4096;
#endif
}

}  // namespace buffer_pages_detail

// Stores a zero byte into every system page of [memory, memory + bytes), in parallel, for a buffer
// of at least kParallelTouchThreshold bytes in an arena of more than one thread, so that its pages
// are mapped before the buffer is filled. Only for memory whose content does not matter yet (just
// allocated, not yet written). Throws what tbb::parallel_for throws.
inline void TouchPages(void* memory, std::size_t bytes, std::size_t bytesPerTask = kPagesPerTaskBytes) {
    if (memory == nullptr || bytes < kParallelTouchThreshold || tbb::this_task_arena::max_concurrency() < 2) return;
    const std::size_t page = buffer_pages_detail::SystemPageSize();
    auto* const first = static_cast<unsigned char*>(memory);
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, bytes, std::max(bytesPerTask, page)),
                      [first, page](const tbb::blocked_range<std::size_t>& r) {
                          for (std::size_t at = r.begin(); at < r.end(); at += page)
                              *static_cast<volatile unsigned char*>(first + at) = 0;
                      });
}

// The whole system pages inside [memory, memory + bytes), handed back to the system on the calling
// thread in pieces of kPagesPerTaskBytes (a call holds the process's memory map for one piece, not
// for the whole buffer, so other threads that map memory meanwhile wait little), for any size.
// Content and validity as with ReleasePages. Throws nothing.
inline void ReleasePagesInPieces(void* memory, std::size_t bytes) noexcept {
#if defined(__linux__) && defined(MADV_DONTNEED)
    if (memory == nullptr) return;
    const std::size_t page = buffer_pages_detail::SystemPageSize();
    const auto address = reinterpret_cast<std::uintptr_t>(memory);
    const std::uintptr_t begin = (address + page - 1) & ~(std::uintptr_t{page} - 1);
    const std::uintptr_t end = (address + bytes) & ~(std::uintptr_t{page} - 1);
    const std::uintptr_t piece = std::max<std::uintptr_t>(page, kPagesPerTaskBytes / page * page);
    for (std::uintptr_t at = begin; at < end; at += std::min(piece, end - at))
        static_cast<void>(::madvise(reinterpret_cast<void*>(at), std::min(piece, end - at), MADV_DONTNEED));
#else
    static_cast<void>(memory);
    static_cast<void>(bytes);
#endif
}

// Hands the whole system pages inside [memory, memory + bytes) back to the system, in parallel, for
// a buffer of at least kParallelReleaseThreshold bytes in an arena of more than one thread, just
// before the buffer is freed: its content is lost (its pages read as zero if touched again), the
// allocation stays valid and is freed as usual afterwards, which then has little left to unmap.
// Bytes outside the whole pages (the partial pages at either end) keep their content. A no-op where
// the system has no such call. Throws nothing.
inline void ReleasePages(void* memory, std::size_t bytes) noexcept {
#if defined(__linux__) && defined(MADV_DONTNEED)
    if (memory == nullptr || bytes < kParallelReleaseThreshold || tbb::this_task_arena::max_concurrency() < 2) return;
    const std::size_t page = buffer_pages_detail::SystemPageSize();
    const auto address = reinterpret_cast<std::uintptr_t>(memory);
    const std::uintptr_t begin = (address + page - 1) & ~(std::uintptr_t{page} - 1);
    const std::uintptr_t end = (address + bytes) & ~(std::uintptr_t{page} - 1);
    if (end <= begin) return;
    const std::size_t pages = (end - begin) / page;
    const std::size_t pagesPerTask = std::max<std::size_t>(1, kPagesPerTaskBytes / page);
    try {
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, pages, pagesPerTask),
                          [begin, page](const tbb::blocked_range<std::size_t>& r) {
                              // A failure only leaves the pages to the free that follows.
                              static_cast<void>(::madvise(reinterpret_cast<void*>(begin + r.begin() * page),
                                                          (r.end() - r.begin()) * page, MADV_DONTNEED));
                          });
    } catch (...) {
        // The loop could not run: the free that follows unmaps the pages on its own.
    }
#else
    static_cast<void>(memory);
    static_cast<void>(bytes);
#endif
}

}  // namespace MeshQueries::detail
