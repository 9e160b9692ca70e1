#pragma once
// Builds the object tree of a mesh's triangles twice, once by the serial schedule (one thread, the
// compact node array) and once by the parallel schedule (one task per child on several threads,
// nodes from the pool), and aborts unless both trees are the same: the same object order, the same
// nodes in the same pre-order with the same ranges, boxes and blocks. Both schedules are asked for
// by name, whatever the size, so that small fuzzed meshes reach the parallel one and large ones
// the serial one.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include <tbb/task_arena.h>

#include "MeshQueries/M3DTriangleTree.h"
#include "MeshQueries/MeshTriangles.h"
#include "MeshQueries/TriangleBox.h"
#include "MeshQueries/detail/tree/BoxArray.h"
#include "MeshQueries/detail/tree/M3DObjectTreeConstruction.h"
#include "MeshQueries/detail/tree/ObjectTreeWalk.h"
#include "Platform/Mesh/MStlBase.h"
#include "Platform/Mesh/MStlSurface.h"

namespace ozbl_fuzz {

using MeshQueries::detail::TriangleBox;
using MeshQueries::detail::TriangleObjectTree;
using Construction = MeshQueries::detail::ObjectTreeConstruction<TriangleObjectTree>;
using MeshQueries::detail::ConstructionSchedule;

using NodeRecord = std::tuple<std::uint64_t, std::uint64_t, std::uint64_t, TriangleBox, unsigned>;

inline std::vector<NodeRecord> Nodes(const TriangleObjectTree& tree) {
    std::vector<NodeRecord> nodes;
    MeshQueries::detail::WalkObjectTree(tree, [&](std::uint64_t depth, std::uint64_t begin, std::uint64_t end,
                                                  const TriangleBox& box, unsigned childCount) {
        nodes.emplace_back(depth, begin, end, box, childCount);
    });
    return nodes;
}

// The mesh's triangles in the order a build gathers them, with their boxes in a buffer as the
// construction takes them.
inline std::pair<TriangleBox*, std::unique_ptr<unsigned char[]>> Gather(const MStlBase& mesh,
                                                                        TriangleObjectTree& tree) {
    tree.objects.clear();
    MeshQueries::ForEachMeshTriangle(
        mesh, [&](std::uint64_t, const NoxMesh::StlBase::Handle::Triangle& t) { tree.objects.push_back(t); });
    auto boxes = MeshQueries::detail::AllocateBoxArray<TriangleBox>(tree.objects.size());
    for (std::size_t i = 0; i < tree.objects.size(); ++i) boxes.first[i] = MeshQueries::GetTriangleBox(tree.objects[i]);
    return boxes;
}

// Null when the trees are the same, else what differs first.
inline const char* Difference(const TriangleObjectTree& a, const TriangleObjectTree& b) {
    if (a.objects != b.objects) return "object order";
    if (a.maxDepth != b.maxDepth) return "depth";
    if (Nodes(a) != Nodes(b)) return "nodes";
    return nullptr;
}

[[noreturn]] inline void Differ(const char* what, std::size_t n, const char* difference) {
    std::fprintf(stderr, "%s over %zu triangles differ: %s\n", what, n, difference);
    std::abort();
}

inline void CheckSerialAndParallelTreesAgree(const MStlBase& mesh) {
    const TriangleObjectTree::TreeParams params{MeshQueries::kTriangleTreeMaxLeafSize};
    tbb::task_arena arena(4);

    TriangleObjectTree serial;
    auto serialBoxes = Gather(mesh, serial);
    const std::size_t n = serial.objects.size();
    TriangleObjectTree parallel;
    auto parallelBoxes = Gather(mesh, parallel);
    arena.execute([&] {
        Construction::Construct(serial, params, std::move(serialBoxes), ConstructionSchedule::Serial);
        Construction::Construct(parallel, params, std::move(parallelBoxes), ConstructionSchedule::Parallel);
    });
    if (const char* difference = Difference(serial, parallel)) Differ("serial and parallel trees", n, difference);
}

}  // namespace ozbl_fuzz
