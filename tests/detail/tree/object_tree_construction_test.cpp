// The construction rule of the object tree: split axis and value, three-way partition and object
// order, leaves, block layout, and the same result on any number of threads.

#include <climits>
#include <cstdint>
#include <cstring>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include "tests/detail/tree/ObjectTreeTestSupport.h"

namespace {

using namespace ozbl_test;

struct HandCase {
    const char* name;
    std::vector<Box> boxes;
    std::vector<std::uint32_t> order;
    std::vector<DumpRow> rows;
    std::uint64_t maxDepth;
};

std::vector<Box> XPoints(std::initializer_list<int> xs) {
    std::vector<Box> boxes;
    for (int x : xs) boxes.push_back(PointBox(x, 0, 0));
    return boxes;
}

TEST(ObjectTreeConstruction, HandCheckedTrees) {
    const HandCase cases[] = {
        {"five points: the upper group comes out reversed",
         XPoints({0, 1, 2, 3, 4}),
         {0, 1, 2, 4, 3},
         {{0, 0, 5, 0, 0, 0, 4, 0, 0, 3},
          {1, 0, 2, 0, 0, 0, 1, 0, 0, 0},
          {1, 2, 3, 2, 0, 0, 2, 0, 0, 0},
          {1, 3, 5, 3, 0, 0, 4, 0, 0, 0}},
         1},
        {"negative coordinates: min -3, max 0 split at -2",
         XPoints({-3, -2, -1, 0, 0}),
         {0, 1, 3, 4, 2},
         {{0, 0, 5, -3, 0, 0, 0, 0, 0, 3},
          {1, 0, 1, -3, 0, 0, -3, 0, 0, 0},
          {1, 1, 2, -2, 0, 0, -2, 0, 0, 0},
          {1, 2, 5, -1, 0, 0, 0, 0, 0, 0}},
         1},
        {"full 32-bit range: extent 4294967295 split at -1",
         XPoints({INT_MIN, -1, 0, INT_MAX, -2}),
         {0, 4, 1, 3, 2},
         {{0, 0, 5, INT_MIN, 0, 0, INT_MAX, 0, 0, 3},
          {1, 0, 2, INT_MIN, 0, 0, -2, 0, 0, 0},
          {1, 2, 3, -1, 0, 0, -1, 0, 0, 0},
          {1, 3, 5, 0, 0, 0, INT_MAX, 0, 0, 0}},
         1},
        {"boxes that all contain the middle on every axis stay one leaf",
         {MakeBox(-1, -1, -1, 1, 1, 1), MakeBox(-2, -2, -2, 2, 2, 2), MakeBox(-3, -3, -3, 3, 3, 3),
          MakeBox(-4, -4, -4, 4, 4, 4), MakeBox(-5, -5, -5, 5, 5, 5), MakeBox(-6, -6, -6, 6, 6, 6)},
         {0, 1, 2, 3, 4, 5},
         {{0, 0, 6, -6, -6, -6, 6, 6, 6, 0}},
         0},
        // The middle group inherits the exhausted x axis and stays a leaf although its own middle
        // (72) would separate it; the lower group does not inherit it and splits on x again.
        {"only the middle group inherits the exhausted axis",
         {MakeBox(45, 0, 0, 60, 0, 0), PointBox(0, 0, 0), MakeBox(50, 0, 0, 52, 0, 0), PointBox(1, 0, 0),
          MakeBox(48, 0, 0, 55, 0, 0), PointBox(2, 0, 0), MakeBox(46, 0, 0, 51, 0, 0), PointBox(3, 0, 0),
          MakeBox(50, 0, 0, 100, 0, 0), PointBox(4, 0, 0), MakeBox(99, 0, 0, 100, 0, 0)},
         {1, 3, 5, 9, 7, 2, 6, 0, 8, 4, 10},
         {{0, 0, 11, 0, 0, 0, 100, 0, 0, 3},
          {1, 0, 5, 0, 0, 0, 4, 0, 0, 3},
          {2, 0, 2, 0, 0, 0, 1, 0, 0, 0},
          {2, 2, 3, 2, 0, 0, 2, 0, 0, 0},
          {2, 3, 5, 3, 0, 0, 4, 0, 0, 0},
          {1, 5, 10, 45, 0, 0, 100, 0, 0, 0},
          {1, 10, 11, 99, 0, 0, 100, 0, 0, 0}},
         2},
    };
    for (const HandCase& c : cases) {
        SCOPED_TRACE(c.name);
        IdTree tree;
        Build(tree, c.boxes);
        EXPECT_EQ(tree.objects, c.order);
        EXPECT_EQ(Dump(tree), c.rows);
        EXPECT_EQ(tree.maxDepth, c.maxDepth);
        // The independent reference agrees on each of these.
        const ReferenceTree reference = Reference(c.boxes);
        EXPECT_EQ(reference.order, c.order);
        EXPECT_EQ(reference.rows, c.rows);
    }
}

TEST(ObjectTreeConstruction, FiveBoxBlockStoresCountThenStarts) {
    IdTree tree;
    Build(tree, XPoints({0, 1, 2, 3, 4}));
    ASSERT_NE(tree.root.children, nullptr);
    EXPECT_EQ(tree.root.startOrCount, 0u);
    EXPECT_EQ(tree.root.children[0].startOrCount, 3u);
    EXPECT_EQ(tree.root.children[1].startOrCount, 2u);
    EXPECT_EQ(tree.root.children[2].startOrCount, 3u);
    for (int j = 0; j < 3; ++j) EXPECT_EQ(tree.root.children[j].children, nullptr);
    // A serial tree lives in one compact array of exactly the nodes below the root.
    EXPECT_EQ(tree.root.children, tree.nodes.get());
    EXPECT_TRUE(tree.nodePool.pages.empty());
}

// Corners A = origin and B = (X, Y, Z) and two probes that are low on all axes but one: the
// probe C is high on y only and D high on z only, so the lower child of the root tells the axis.
TEST(ObjectTreeConstruction, AxisChoiceFollowsLongestExtentWithTiesToLaterAxis) {
    struct Case {
        int x, y, z;
        int axis;
    };
    const Case cases[] = {{10, 5, 5, 0}, {10, 5, 3, 0}, {10, 10, 5, 1}, {5, 10, 5, 1},
                          {10, 10, 10, 2}, {5, 10, 10, 2}, {10, 5, 10, 2}, {4, 4, 9, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "extents " << c.x << ", " << c.y << ", " << c.z);
        const std::vector<Box> boxes = {PointBox(0, 0, 0), PointBox(c.x, c.y, c.z), PointBox(0, c.y, 0),
                                        PointBox(0, 0, c.z)};
        IdTree tree;
        Build(tree, boxes, 1);
        const std::vector<DumpRow> rows = Dump(tree);
        ASSERT_GE(rows.size(), 3u);
        const std::set<std::uint32_t> lower(tree.objects.begin() + rows[1][1], tree.objects.begin() + rows[1][2]);
        const std::set<std::uint32_t> expected[3] = {{0, 2, 3}, {0, 3}, {0, 2}};
        EXPECT_EQ(lower, expected[c.axis]);
    }
}

TEST(ObjectTreeConstruction, SmallAndDegenerateInputsGiveOneLeaf) {
    struct Case {
        const char* name;
        std::vector<Box> boxes;
    };
    std::vector<Box> identical999(999, MakeBox(7, -3, 2, 9, 0, 2));
    std::vector<Box> identical1000(1000, PointBox(-5, 5, 5));
    const Case cases[] = {
        {"no objects", {}},
        {"one object", {MakeBox(1, 2, 3, 4, 5, 6)}},
        {"four objects", {PointBox(0, 0, 0), PointBox(100, 0, 0), PointBox(0, -100, 0), PointBox(9, 9, 9)}},
        {"999 identical boxes", identical999},
        {"1000 identical boxes", identical1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IdTree tree;
        Build(tree, c.boxes);
        Box expected = Box::Empty();
        for (const Box& b : c.boxes) expected.Add(b);
        EXPECT_EQ(tree.root.box, expected);
        EXPECT_EQ(tree.root.children, nullptr);
        EXPECT_EQ(tree.root.startOrCount, 0u);
        EXPECT_EQ(tree.maxDepth, 0u);
        EXPECT_TRUE(tree.nodePool.pages.empty());
    }
}

TEST(ObjectTreeConstruction, EmptyTreeHasEmptyRootBoxAndZeroNodes) {
    IdTree tree;
    EXPECT_EQ(tree.maxDepth, IdTree::kNotBuilt);
    EXPECT_EQ(tree.nodes, nullptr);
    Build(tree, {});
    EXPECT_EQ(tree.root.box, Box::Empty());
    EXPECT_NE(tree.nodes, nullptr);  // a compact array of zero nodes
    EXPECT_EQ(Dump(tree).size(), 1u);
}

// Clusters of points at 0, 1, 2, 4, ..., 2^20 peel two points per level, so 990 objects need
// more than 1024 nodes: the serial storage must not be overrun.
TEST(ObjectTreeConstruction, SerialTreeNeedingMoreThan1024Nodes) {
    std::vector<Box> boxes;
    for (int cluster = 0; cluster < 45; ++cluster) {
        const int base = cluster * (1 << 22);
        boxes.push_back(PointBox(base, 0, 0));
        for (int bit = 0; bit <= 20; ++bit) boxes.push_back(PointBox(base + (1 << bit), 0, 0));
    }
    ASSERT_LT(boxes.size(), 1000u);
    IdTree tree;
    Build(tree, boxes);
    const ReferenceTree reference = Reference(boxes);
    ASSERT_GT(reference.rows.size(), 1025u);
    EXPECT_EQ(Dump(tree), reference.rows);
    EXPECT_EQ(tree.objects, reference.order);
    EXPECT_EQ(tree.maxDepth, reference.maxDepth);
}

// A container that claims more objects than 32-bit indices can address.
struct HugeContainer {
    std::size_t size() const { return std::size_t{1} << 32; }
    std::uint32_t* data() { return nullptr; }
};
using HugeTree = MeshQueries::detail::M3DObjectTree<MeshQueries::detail::M3DObjectTreeParams<
    std::uint32_t, int, 3, MeshQueries::ObjectTreeDefaultAccessor<std::uint32_t, Box>, HugeContainer>>;

TEST(ObjectTreeConstruction, MoreThan32BitObjectsIsRefusedBeforeAnyChange) {
    HugeTree tree;
    try {
        tree._Construct(HugeTree::TreeParams{4}, {nullptr, std::unique_ptr<unsigned char[]>(new unsigned char[4])});
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Too many objects");
    }
    EXPECT_EQ(tree.maxDepth, HugeTree::kNotBuilt);
    EXPECT_EQ(tree.root.box, Box::Empty());
    EXPECT_EQ(tree.root.children, nullptr);
    EXPECT_EQ(tree.nodes, nullptr);
}

// The tree's memory by part, on one tree rebuilt by either schedule in turn: the compact array holds
// every node below the root (as a walk counts them) after a serial build, whatever the build before
// it, and a parallel build's nodes are its pool's pages, counted whole.
TEST(ObjectTreeConstruction, BytesCountTheNodesOfEitherSchedule) {
    using Node = IdTree::Node;
    IdTree tree;
    for (const std::size_t n : {std::size_t{999}, std::size_t{5}, std::size_t{5000}, std::size_t{0}, std::size_t{17},
                                std::size_t{20000}, std::size_t{1}}) {
        SCOPED_TRACE(testing::Message() << n << " objects");
        Build(tree, RandomBoxes(n, 99 + n, 1 << 20));
        const IdTree::MemoryBytes bytes = tree.Bytes();
        EXPECT_EQ(bytes.objects, tree.objects.capacity() * sizeof(std::uint32_t));
        if (n < IdTree::kSerialThreshold) {
            ASSERT_NE(tree.nodes, nullptr);
            EXPECT_EQ(bytes.nodes, (Dump(tree).size() - 1) * sizeof(Node));
        } else {
            ASSERT_EQ(tree.nodes, nullptr);
            EXPECT_FALSE(tree.nodePool.pages.empty());
            EXPECT_EQ(bytes.nodes, tree.nodePool.pages.size() * MeshQueries::detail::NodePool<Node>::kPageBytes);
        }
        EXPECT_EQ(bytes.sideIndexes, 0u);  // ids have no corners
    }
}

// The tree, its boxes and the object order are the same whatever the number of threads: every
// construction is compared with the serial reference, on arenas of 1, 2 and all threads.
TEST(ObjectTreeConstruction, SameTreeOnAnyNumberOfThreads) {
    struct Input {
        std::size_t n;
        int span;
    };
    const Input inputs[] = {{1, 1 << 20},   {5, 8},         {17, 1 << 20},  {999, 1 << 20}, {1000, 1 << 20},
                            {1001, 64},     {5000, 1 << 30}, {50000, 1 << 12}, {200000, 1 << 20}};
    const int threadCounts[] = {1, 2, tbb::this_task_arena::max_concurrency()};
    for (const Input& input : inputs) {
        const std::vector<Box> boxes = RandomBoxes(input.n, 1234 + input.n, input.span);
        const ReferenceTree reference = Reference(boxes);
        for (int threads : threadCounts) {
            tbb::task_arena arena(threads);
            IdTree tree;  // rebuilt in place, so the pool's reuse is exercised too
            for (int repeat = 0; repeat < 3; ++repeat) {
                SCOPED_TRACE(testing::Message() << input.n << " objects, " << threads << " threads, run " << repeat);
                arena.execute([&] { Build(tree, boxes); });
                ASSERT_EQ(tree.objects, reference.order);
                ASSERT_EQ(Dump(tree), reference.rows);
                EXPECT_EQ(tree.maxDepth, reference.maxDepth);
                EXPECT_EQ(tree.nodes == nullptr, input.n >= 1000);
            }
        }
    }
}

// Large trees built on many threads partition their top levels in parallel: the tree is still the
// reference's, on random boxes and on boxes that follow each other along a curve as a mesh's
// triangles do (long runs of one group, clusters of boxes on the split plane). The arenas ask for
// more threads than a small machine has, so that this path is taken there too.
TEST(ObjectTreeConstruction, TopLevelsPartitionedInParallelGiveTheReferenceTree) {
    std::vector<Box> curve;
    for (int i = 0; i < 150000; ++i) {
        const int x = (i * 37) % 200000 - 100000;  // sweeps back and forth along x
        const int y = (i / 5000) * 300 - 4000;
        curve.push_back(MakeBox(x - 40, y - 40 + i % 7, -i % 97, x + 40 + i % 13, y + 40, i % 89));
    }
    const std::vector<Box> inputs[] = {RandomBoxes(140000, 4242), curve};
    for (const std::vector<Box>& boxes : inputs) {
        const ReferenceTree reference = Reference(boxes);
        for (const int threads : {4, 16}) {
            tbb::task_arena arena(threads);
            IdTree tree;
            for (int repeat = 0; repeat < 2; ++repeat) {
                SCOPED_TRACE(testing::Message() << boxes.size() << " objects, " << threads << " threads, run " << repeat);
                arena.execute([&] { Build(tree, boxes); });
                ASSERT_EQ(tree.objects, reference.order);
                ASSERT_EQ(Dump(tree), reference.rows);
                EXPECT_EQ(tree.maxDepth, reference.maxDepth);
            }
        }
    }
}

// Construct runs the schedule it is given whatever the size (the fuzz targets rely on it): both
// give the reference tree, the serial one in the compact array, the parallel one in the pool.
TEST(ObjectTreeConstruction, EitherScheduleByNameGivesTheReferenceTree) {
    using Construction = MeshQueries::detail::ObjectTreeConstruction<IdTree>;
    using MeshQueries::detail::ConstructionSchedule;
    tbb::task_arena arena(4);
    for (const std::size_t n : {0u, 5u, 999u, 1000u, 5000u}) {
        const std::vector<Box> boxes = RandomBoxes(n, 77 + n, 1 << 16);
        const ReferenceTree reference = Reference(boxes);
        for (const ConstructionSchedule schedule : {ConstructionSchedule::Serial, ConstructionSchedule::Parallel}) {
            const bool serial = schedule == ConstructionSchedule::Serial;
            SCOPED_TRACE(testing::Message() << n << " objects, " << (serial ? "serial" : "parallel"));
            IdTree tree;
            tree.objects.resize(n);
            for (std::uint32_t i = 0; i < n; ++i) tree.objects[i] = i;
            arena.execute([&] {
                Construction::Construct(tree, IdTree::TreeParams{4}, MeshQueries::detail::CopyToBoxArray(boxes),
                                        schedule);
            });
            EXPECT_EQ(tree.objects, reference.order);
            EXPECT_EQ(Dump(tree), reference.rows);
            EXPECT_EQ(tree.maxDepth, reference.maxDepth);
            EXPECT_EQ(tree.nodes != nullptr, serial);
            if (serial) {
                EXPECT_TRUE(tree.nodePool.pages.empty());
            }
        }
    }
}

// The gathering hands the construction its parallel partitions' working memory (allocated, and its
// pages touched, while the objects were gathered) and the root's box: the tree is the reference's
// whatever that memory holds, and working memory made for another size is not used.
TEST(ObjectTreeConstruction, HandedOverWorkingMemoryAndRootBoxGiveTheReferenceTree) {
    using Construction = MeshQueries::detail::ObjectTreeConstruction<IdTree>;
    using MeshQueries::detail::ConstructionSchedule;
    const std::vector<Box> boxes = RandomBoxes(140000, 5151);
    const ReferenceTree reference = Reference(boxes);
    Box united = Box::Empty();
    for (const Box& box : boxes) united.Add(box);
    tbb::task_arena arena(16);
    for (const std::size_t workspaceSize : {boxes.size(), boxes.size() + 1, std::size_t{0}}) {
        SCOPED_TRACE(testing::Message() << "working memory for " << workspaceSize << " objects");
        IdTree tree;
        tree.objects.resize(boxes.size());
        for (std::uint32_t i = 0; i < boxes.size(); ++i) tree.objects[i] = i;
        arena.execute([&] {
            std::optional<Construction::PartitionWorkspace> workspace;
            if (workspaceSize != 0) {
                workspace = Construction::PartitionWorkspaceFor(workspaceSize);
                ASSERT_TRUE(workspace.has_value());
                std::memset(workspace->Memory(), 0xA5, workspace->Bytes());
            }
            Construction::Construct(tree, IdTree::TreeParams{4}, MeshQueries::detail::CopyToBoxArray(boxes),
                                    ConstructionSchedule::Parallel, std::move(workspace), united);
        });
        EXPECT_EQ(tree.objects, reference.order);
        EXPECT_EQ(Dump(tree), reference.rows);
        EXPECT_EQ(tree.maxDepth, reference.maxDepth);
    }
}

// The decoder every walk uses: block size from node 0, starts from the later nodes, ends from the
// next start or the owner's end.
TEST(ObjectTreeConstruction, ChildBlockDecodesSizeAndRanges) {
    struct Case {
        const char* name;
        std::uint32_t startOrCount[3];
        std::uint64_t ownerBegin, ownerEnd;
        unsigned count;
        std::uint64_t begin[3];
        std::uint64_t end[3];
    };
    const Case cases[] = {
        {"three", {3, 17, 30}, 10, 40, 3, {10, 17, 30}, {17, 30, 40}},
        {"two: the third node is not read", {2, 25, 99}, 10, 40, 2, {10, 25, 40}, {25, 40, 40}},
        // Only node 0 holds the count: later starts of 2 or 3 are object indices.
        {"three at the front of the array", {3, 2, 3}, 0, 9, 3, {0, 2, 3}, {2, 3, 9}},
        {"two at the front of the array", {2, 3, 3}, 0, 5, 2, {0, 3, 5}, {3, 5, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IdTree::Node block[3];
        for (int j = 0; j < 3; ++j) block[j] = IdTree::Node{Box::Empty(), c.startOrCount[j], nullptr};
        const MeshQueries::detail::ChildBlockRanges ranges =
            MeshQueries::detail::DecodeChildBlock(block, c.ownerBegin, c.ownerEnd);
        EXPECT_EQ(ranges.count, c.count);
        for (unsigned j = 0; j < c.count; ++j) {
            EXPECT_EQ(ranges.begin[j], c.begin[j]) << "node " << j;
            EXPECT_EQ(ranges.end[j], c.end[j]) << "node " << j;
        }
    }
}

}  // namespace
