// Large buffers' pages handed back in parallel: only whole pages inside the given range lose their
// content, and the buffer stays usable.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include "MeshQueries/detail/tree/BufferPages.h"

namespace {

using MeshQueries::detail::kParallelReleaseThreshold;
using MeshQueries::detail::ReleasePages;
using MeshQueries::detail::ReleasePagesInPieces;
using MeshQueries::detail::TouchPages;

unsigned char Pattern(std::size_t i) { return static_cast<unsigned char>(1 + i % 251); }

// Ranges that start and end inside system pages or on their boundaries, one below the size from which
// pages are handed back, on one thread and on several, in parallel or piece by piece on the calling
// thread (any size, pieces not a divisor of the range): bytes outside the range never change, bytes
// inside keep their content or read as zero.
TEST(BufferPages, ReleaseLosesOnlyWholePagesInsideTheRange) {
    struct Case {
        std::size_t offset;
        std::size_t bytes;
        int threads;
        bool inPieces = false;
    };
    const std::size_t total = kParallelReleaseThreshold + (std::size_t{1} << 16);
    const Case cases[] = {
        {100, kParallelReleaseThreshold + 123, 4},
        {0, kParallelReleaseThreshold, 4},
        {4096 * 3, kParallelReleaseThreshold + 4096, 2},
        {100, kParallelReleaseThreshold - 1, 4},
        {100, kParallelReleaseThreshold + 123, 1},
        {100, kParallelReleaseThreshold + 123, 1, true},
        {4096 * 2, 4096 * 5 + 17, 1, true},
        {4096 - 1, 2, 1, true},
    };
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[total]);
    for (const Case& c : cases) {
        for (std::size_t i = 0; i < total; ++i) buffer[i] = Pattern(i);
        tbb::task_arena arena(c.threads);
        arena.execute([&] {
            if (c.inPieces)
                ReleasePagesInPieces(buffer.get() + c.offset, c.bytes);
            else
                ReleasePages(buffer.get() + c.offset, c.bytes);
        });
        for (std::size_t i = 0; i < total; ++i) {
            const bool inside = i >= c.offset && i < c.offset + c.bytes;
            if (buffer[i] != Pattern(i)) {
                ASSERT_TRUE(inside && buffer[i] == 0) << "byte " << i << " offset " << c.offset << " bytes " << c.bytes;
            }
        }
        // Still ordinary memory.
        std::memset(buffer.get(), 7, total);
        EXPECT_EQ(buffer[c.offset + c.bytes / 2], 7);
    }
}

TEST(BufferPages, TouchedMemoryIsOrdinaryMemory) {
    const std::size_t total = std::size_t{8} << 20;
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[total]);
    tbb::task_arena arena(4);
    arena.execute([&] { TouchPages(buffer.get() + 1, total - 1); });
    for (std::size_t i = 0; i < total; i += 4093) buffer[i] = Pattern(i);
    for (std::size_t i = 0; i < total; i += 4093) ASSERT_EQ(buffer[i], Pattern(i)) << i;
}

}  // namespace
