// The overlap walk: for query boxes over a tree of random boxes, it visits exactly the leaves whose
// box and every box above it overlap the query (read off the reference construction's pre-order
// nodes), in object order, each once, every object overlapping the query among them; a leaf visit
// that answers false ends the walk there.

#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "MeshQueries/detail/tree/ForEachLeafWhere.h"
#include "tests/detail/tree/ObjectTreeTestSupport.h"

namespace {

using ozbl_test::Box;
using ozbl_test::DumpRow;
using ozbl_test::IdTree;

bool Overlaps(const Box& a, const Box& b) {
    for (int k = 0; k < 3; ++k)
        if (a.max[k] < b.min[k] || b.max[k] < a.min[k]) return false;
    return true;
}

Box RowBox(const DumpRow& row) { return ozbl_test::MakeBox(int(row[3]), int(row[4]), int(row[5]), int(row[6]), int(row[7]), int(row[8])); }

// The leaves [begin, end) whose box and every ancestor's box overlap `query`, from pre-order rows:
// a node's ancestors are the rows before it, one per smaller depth, nearest first.
std::vector<std::pair<std::uint64_t, std::uint64_t>> ExpectedLeaves(const std::vector<DumpRow>& rows, const Box& query) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> leaves;
    std::vector<bool> passes;  // per depth, of the current path
    for (const DumpRow& row : rows) {
        const std::size_t depth = static_cast<std::size_t>(row[0]);
        passes.resize(depth + 1);
        passes[depth] = Overlaps(RowBox(row), query) && (depth == 0 || passes[depth - 1]);
        if (row[9] == 0 && passes[depth]) leaves.push_back({std::uint64_t(row[1]), std::uint64_t(row[2])});
    }
    return leaves;
}

TEST(ForEachLeafWhere, VisitsTheLeavesWhoseBoxesAndAncestorsPassInObjectOrder) {
    const std::vector<Box> boxes = ozbl_test::RandomBoxes(3000, 17);
    IdTree tree;
    ozbl_test::Build(tree, boxes);
    const std::vector<DumpRow> rows = ozbl_test::Reference(boxes).rows;
    std::mt19937 random(4);
    std::uniform_int_distribution<int> corner(-(1 << 19), 1 << 20), size(0, 1 << 18);
    std::size_t nonEmpty = 0;
    for (int q = 0; q < 200; ++q) {
        const int x = corner(random), y = corner(random), z = corner(random);
        // The last query holds everything: every leaf is visited.
        const Box query = q + 1 == 200 ? ozbl_test::MakeBox(-(1 << 30), -(1 << 30), -(1 << 30), 1 << 30, 1 << 30, 1 << 30)
                                      : ozbl_test::MakeBox(x, y, z, x + size(random), y + size(random), z + size(random));
        std::vector<std::pair<std::uint64_t, std::uint64_t>> visited;
        const bool finished = MeshQueries::detail::ForEachLeafWhere(
            tree, [&](const auto& walked) { return Overlaps(walked.node.box, query); },
            [&](std::uint64_t begin, std::uint64_t end) { visited.push_back({begin, end}); });
        EXPECT_TRUE(finished);
        ASSERT_EQ(visited, ExpectedLeaves(rows, query)) << "query " << q;
        nonEmpty += visited.empty() ? 0 : 1;
        // Every object overlapping the query lies in a visited leaf.
        std::vector<bool> covered(boxes.size(), false);
        for (const auto& [begin, end] : visited)
            for (std::uint64_t i = begin; i < end; ++i) covered[i] = true;
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            if (Overlaps(boxes[tree.objects[i]], query)) {
                EXPECT_TRUE(covered[i]) << "object " << tree.objects[i];
            }
        }
        // Ended at each leaf in turn: nothing after it is visited.
        for (std::size_t stop = 0; stop < visited.size(); stop += 1 + visited.size() / 4) {
            std::size_t count = 0;
            const bool ended = !MeshQueries::detail::ForEachLeafWhere(
                tree, [&](const auto& walked) { return Overlaps(walked.node.box, query); },
                [&](std::uint64_t, std::uint64_t) { return count++ != stop; });
            EXPECT_TRUE(ended);
            EXPECT_EQ(count, stop + 1);
        }
    }
    EXPECT_GT(nonEmpty, 50u);
}

}  // namespace
