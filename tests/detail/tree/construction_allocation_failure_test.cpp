// Allocation failures during a construction: the exception leaves _Construct, the tree is marked
// as not built, and the next construction of the same tree succeeds with the pool it left.

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include "tests/detail/tree/ObjectTreeTestSupport.h"

namespace {

// When armed, the failAfter-th array allocation of exactly failSize bytes throws.
std::atomic<std::size_t> failSize{0};
std::atomic<int> failAfter{0};

}  // namespace

// Array allocations of this program go through malloc and free, so the replacement pairs with
// its own deallocation (also under AddressSanitizer, which checks that new[] meets delete[]).
void* operator new[](std::size_t size) {
    if (size == failSize.load() && failAfter.fetch_sub(1) == 1) throw std::bad_alloc();
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace ozbl_test;

struct Disarm {
    ~Disarm() { failSize = 0; }
};

TEST(ConstructionAllocationFailure, PageAllocationInAChildJob) {
    tbb::task_arena arena(1);
    const std::vector<Box> boxes = RandomBoxes(200000, 11);
    IdTree tree;
    arena.execute([&] { Build(tree, RandomBoxes(50000, 10)); });  // built first: the failure must unmark it
    ASSERT_NE(tree.maxDepth, IdTree::kNotBuilt);
    {
        Disarm disarm;
        failSize = MeshQueries::detail::NodePool<IdTree::Node>::kPageBytes;
        // The smaller tree's pages are offered again; the first page the larger tree needs beyond
        // them is made inside a child job.
        failAfter = 1;
        EXPECT_THROW(arena.execute([&] { Build(tree, boxes); }), std::bad_alloc);
    }
    EXPECT_EQ(tree.maxDepth, IdTree::kNotBuilt);
    for (const auto& page : tree.nodePool.pages) EXPECT_NE(page.memory, nullptr);  // no half-made page listed

    const ReferenceTree reference = Reference(boxes);
    tbb::task_arena all;
    all.execute([&] { Build(tree, boxes); });
    EXPECT_EQ(tree.objects, reference.order);
    EXPECT_EQ(Dump(tree), reference.rows);
    EXPECT_EQ(tree.maxDepth, reference.maxDepth);
}

TEST(ConstructionAllocationFailure, ScratchAllocationOfASerialConstruction) {
    const std::vector<Box> boxes = RandomBoxes(300, 12);
    IdTree tree;
    Build(tree, boxes);
    ASSERT_NE(tree.maxDepth, IdTree::kNotBuilt);
    {
        Disarm disarm;
        failSize = 1024 * sizeof(IdTree::Node);
        failAfter = 1;
        EXPECT_THROW(Build(tree, boxes), std::bad_alloc);
    }
    EXPECT_EQ(tree.maxDepth, IdTree::kNotBuilt);
    Build(tree, boxes);
    EXPECT_EQ(Dump(tree), Reference(boxes).rows);
}

}  // namespace
