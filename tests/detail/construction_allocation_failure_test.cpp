// Allocation failures during a construction: the exception leaves _Construct, the tree is marked
// as not built, and the next construction of the same tree succeeds with the pool it left.

#include <atomic>
#include <cstddef>
#include <new>

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include "tests/detail/ObjectTreeTestSupport.h"

namespace {

// When armed, the failAfter-th array allocation of exactly failSize bytes throws.
std::atomic<std::size_t> failSize{0};
std::atomic<int> failAfter{0};

}  // namespace

void* operator new[](std::size_t size) {
    if (size == failSize.load() && failAfter.fetch_sub(1) == 1) throw std::bad_alloc();
    return ::operator new(size);
}

namespace {

using namespace ozbl_test;

struct Disarm {
    ~Disarm() { failSize = 0; }
};

TEST(ConstructionAllocationFailure, PageAllocationInAChildJob) {
    tbb::task_arena arena(1);
    const std::vector<Box> boxes = RandomBoxes(200000, 11);
    IdTree tree;
    {
        Disarm disarm;
        failSize = MeshQueries::detail::NodePool<IdTree::Node>::kPageBytes;
        failAfter = 2;  // the first page is made by the root job, the second inside a child job
        EXPECT_THROW(arena.execute([&] { Build(tree, boxes); }), std::bad_alloc);
    }
    EXPECT_EQ(tree.maxDepth, IdTree::kNotBuilt);
    EXPECT_EQ(tree.nodePool.pages.size(), 1u);  // the failed page was never listed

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
