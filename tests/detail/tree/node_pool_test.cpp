// Node memory of parallel constructions: pages of 8 chunks, their counters and queue, reuse
// across rebuilds, and the hand-over between the serial and the parallel node storages.

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include "MeshQueries/detail/tree/NodePool.h"
#include "MeshQueries/detail/tree/NodeStorage.h"
#include "tests/detail/tree/ObjectTreeTestSupport.h"

namespace {

using namespace ozbl_test;
using MeshQueries::detail::kChunksPerPage;
using MeshQueries::detail::kNodesPerChunk;
using Node = IdTree::Node;
using Pool = MeshQueries::detail::NodePool<Node>;

std::size_t Available(const Pool& pool, std::size_t page) { return pool.pages[page].available.load(); }

TEST(NodePool, ChunksComeFromTheQueueBeforeANewPageIsMade) {
    Pool pool;
    Node* first = pool.AcquireChunk();
    ASSERT_EQ(pool.pages.size(), 1u);
    EXPECT_EQ(first, pool.pages[0].firstNode);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(first) % 8, 0u);
    EXPECT_EQ(Available(pool, 0), 7u);
    EXPECT_EQ(pool.freeChunks.unsafe_size(), 7u);

    for (std::size_t k = 1; k < kChunksPerPage; ++k) {
        EXPECT_EQ(pool.AcquireChunk(), first + k * kNodesPerChunk);
        EXPECT_EQ(Available(pool, 0), kChunksPerPage - 1 - k);
    }
    EXPECT_TRUE(pool.freeChunks.empty());
    Node* second = pool.AcquireChunk();
    ASSERT_EQ(pool.pages.size(), 2u);
    EXPECT_EQ(second, pool.pages[1].firstNode);
    EXPECT_EQ(Available(pool, 1), 7u);
}

TEST(NodePool, RecycleOffersEveryPageWholeAndReleaseKeepsUsedPagesInOrder) {
    Pool pool;
    for (int i = 0; i < 17; ++i) pool.AcquireChunk();  // three pages, the last with one chunk taken
    ASSERT_EQ(pool.pages.size(), 3u);
    std::vector<unsigned char*> memory;
    for (const auto& page : pool.pages) memory.push_back(page.memory.get());

    pool.RecyclePages();
    EXPECT_EQ(pool.freeChunks.unsafe_size(), 3 * kChunksPerPage);
    for (std::size_t p = 0; p < 3; ++p) EXPECT_EQ(Available(pool, p), kChunksPerPage);

    // Chunks are queued page by page, so nine chunks take all of page 0 and one of page 1.
    for (int i = 0; i < 9; ++i) pool.AcquireChunk();
    pool.ReleaseUnusedPages();
    ASSERT_EQ(pool.pages.size(), 2u);
    EXPECT_EQ(pool.pages[0].memory.get(), memory[0]);
    EXPECT_EQ(pool.pages[1].memory.get(), memory[1]);
    EXPECT_EQ(Available(pool, 0), 0u);
    EXPECT_EQ(Available(pool, 1), 7u);

    pool.RecyclePages();
    pool.ReleaseUnusedPages();
    EXPECT_TRUE(pool.pages.empty());
}

TEST(NodePool, ThreadStorageTakesANewChunkWhenExactlyTheBlockSizeIsLeft) {
    Pool pool;
    using Storage = MeshQueries::detail::node_storage_t<Node>;
    Storage storage(pool);
    Storage::thread_storage& local = storage.Local();
    EXPECT_EQ(local.pool, &pool);

    Node* chunk = local.AllocateChildBlock(3);
    EXPECT_EQ(local.next, chunk + 3);
    EXPECT_EQ(local.end, chunk + kNodesPerChunk);
    EXPECT_EQ(local.AllocateChildBlock(2), chunk + 3);

    local.next = local.end - 4;  // four left: a block of three still fits
    EXPECT_EQ(local.AllocateChildBlock(3), chunk + kNodesPerChunk - 4);
    local.next = local.end - 2;  // exactly two left: a block of two takes a new chunk
    Node* fresh = local.AllocateChildBlock(2);
    EXPECT_EQ(fresh, chunk + kNodesPerChunk);  // the next chunk of the same page
    EXPECT_EQ(local.next, fresh + 2);
    EXPECT_EQ(Available(pool, 0), 6u);
}

// The pool across a sequence of rebuilds of one tree, on one thread so that the chunk count is
// fixed: first build, a larger one, a smaller one, a root leaf, then serial and parallel again.
TEST(NodePool, PageAccountingAcrossRebuilds) {
    tbb::task_arena arena(1);
    IdTree tree;
    const auto build = [&](const std::vector<Box>& boxes) { arena.execute([&] { Build(tree, boxes); }); };

    build(RandomBoxes(1000, 1));
    ASSERT_EQ(tree.nodePool.pages.size(), 1u);
    EXPECT_EQ(Available(tree.nodePool, 0), 7u);
    EXPECT_EQ(tree.nodePool.freeChunks.unsafe_size(), 7u);
    EXPECT_EQ(tree.nodes, nullptr);
    unsigned char* const firstPage = tree.nodePool.pages[0].memory.get();

    build(RandomBoxes(200000, 2));
    const std::size_t pagesOfLarge = tree.nodePool.pages.size();
    ASSERT_GE(pagesOfLarge, 2u);
    EXPECT_EQ(tree.nodePool.pages[0].memory.get(), firstPage);
    for (std::size_t p = 0; p + 1 < pagesOfLarge; ++p) EXPECT_EQ(Available(tree.nodePool, p), 0u);

    build(RandomBoxes(1000, 3));
    ASSERT_EQ(tree.nodePool.pages.size(), 1u);
    EXPECT_EQ(tree.nodePool.pages[0].memory.get(), firstPage);  // found again, not reallocated
    EXPECT_EQ(Available(tree.nodePool, 0), 7u);

    build(std::vector<Box>(1000, PointBox(1, 2, 3)));
    EXPECT_TRUE(tree.nodePool.pages.empty());
    EXPECT_EQ(tree.root.children, nullptr);
    EXPECT_EQ(tree.maxDepth, 0u);

    build(RandomBoxes(2000, 4));
    ASSERT_EQ(tree.nodePool.pages.size(), 1u);
    build(RandomBoxes(999, 5));
    EXPECT_TRUE(tree.nodePool.pages.empty());
    EXPECT_TRUE(tree.nodePool.freeChunks.empty());
    EXPECT_NE(tree.nodes, nullptr);
    build(RandomBoxes(1000, 6));
    EXPECT_EQ(tree.nodes, nullptr);
    EXPECT_EQ(tree.nodePool.pages.size(), 1u);
}

}  // namespace
