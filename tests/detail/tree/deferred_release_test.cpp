// Large working buffers freed by the background thread after a build: which blocks go there, that
// each is freed exactly once, and that waiting covers every block handed over by any thread.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include "MeshQueries/detail/tree/DeferredRelease.h"

namespace {

using MeshQueries::detail::BackgroundReleases;
using MeshQueries::detail::kDeferredReleaseThreshold;
using MeshQueries::detail::ReleaseLater;
using MeshQueries::detail::WaitForDeferredReleases;

// A block of `bytes` whose every page has been written, as a build's buffers have.
std::unique_ptr<unsigned char[]> WrittenBlock(std::size_t bytes) {
    std::unique_ptr<unsigned char[]> block(new unsigned char[bytes]);
    std::memset(block.get(), 0x5A, bytes);
    return block;
}

// Small blocks and arenas of one thread are freed at once by the caller; large blocks from arenas
// of several threads by the background thread, and waiting returns only once they are freed.
TEST(DeferredRelease, LargeBlocksOfParallelBuildsAreFreedInTheBackground) {
    struct Case {
        std::size_t bytes;
        int threads;
        bool background;
    };
    const Case cases[] = {
        {kDeferredReleaseThreshold - 1, 4, false},
        {kDeferredReleaseThreshold, 4, true},
        {kDeferredReleaseThreshold + 4097, 2, true},
        {kDeferredReleaseThreshold + 4097, 1, false},
        {0, 4, false},
    };
    for (const Case& c : cases) {
        WaitForDeferredReleases();
        const std::uint64_t before = BackgroundReleases();
        tbb::task_arena arena(c.threads);
        arena.execute([&] { ReleaseLater(c.bytes != 0 ? WrittenBlock(c.bytes) : nullptr, c.bytes); });
        WaitForDeferredReleases();
        EXPECT_EQ(BackgroundReleases() - before, c.background ? 1u : 0u)
            << c.bytes << " bytes, " << c.threads << " threads";
    }
}

// Threads that hand blocks over and wait at the same time: every block is freed once (a block freed
// twice or written after its release fails under the sanitizers), and after each thread's wait its
// own blocks are gone.
TEST(DeferredRelease, BlocksHandedOverByManyThreadsAreAllFreed) {
    constexpr int kThreads = 6;
    constexpr int kBlocksPerThread = 3;
    WaitForDeferredReleases();
    const std::uint64_t before = BackgroundReleases();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            tbb::task_arena arena(2);
            for (int k = 0; k < kBlocksPerThread; ++k) {
                const std::size_t bytes = kDeferredReleaseThreshold + static_cast<std::size_t>(t * 4096 + k);
                arena.execute([&] { ReleaseLater(WrittenBlock(bytes), bytes); });
                if (k == 1) WaitForDeferredReleases();
            }
            WaitForDeferredReleases();
        });
    }
    for (std::thread& thread : threads) thread.join();
    WaitForDeferredReleases();
    EXPECT_EQ(BackgroundReleases() - before, std::uint64_t{kThreads} * kBlocksPerThread);
}

}  // namespace
