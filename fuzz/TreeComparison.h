#pragma once
// Builds the object tree of a mesh's triangles twice, once by the serial schedule (the one-thread
// arena and the compact node array of _Construct) and once by the parallel schedule (one task per
// child on several threads, nodes from the pool), and aborts unless both trees are the same: the
// same object order, the same nodes in the same pre-order with the same ranges, boxes and blocks.
// The parallel schedule is run here directly, as _Construct runs it for 1000 objects or more, so
// that small fuzzed meshes reach it too.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include <tbb/task_arena.h>

#include "MeshQueries/M3DTriangleTree.h"
#include "MeshQueries/TriangleBox.h"
#include "MeshQueries/detail/M3DObjectTreeConstruction.h"
#include "MeshQueries/detail/NodeStorage.h"
#include "MeshQueries/detail/ObjectTreeWalk.h"
#include "Platform/Mesh/MStlBase.h"
#include "Platform/Mesh/MStlSurface.h"

namespace ozbl_fuzz {

using MeshQueries::detail::TriangleBox;
using MeshQueries::detail::TriangleObjectTree;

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
    const MStlFeature* feature = mesh.GetFeature();
    const auto end = MStlIteratorFeatureSurfaceConst::End(feature, true);
    for (auto s = MStlIteratorFeatureSurfaceConst::Begin(feature, true); s != end; ++s) {
        for (auto* e = s->GetFirstTriangle(); e != nullptr; e = e->GetNext()) {
            tree.objects.emplace_back(e);
        }
    }
    auto memory = std::make_unique<unsigned char[]>(tree.objects.size() * sizeof(TriangleBox) + 4);
    auto* boxes = reinterpret_cast<TriangleBox*>(memory.get());
    for (std::size_t i = 0; i < tree.objects.size(); ++i) boxes[i] = MeshQueries::GetTriangleBox(tree.objects[i]);
    return {boxes, std::move(memory)};
}

inline void CheckSerialAndParallelTreesAgree(const MStlBase& mesh) {
    const TriangleObjectTree::TreeParams params{MeshQueries::kTriangleTreeMaxLeafSize};

    TriangleObjectTree serial;
    auto serialBoxes = Gather(mesh, serial);
    if (serial.objects.size() >= TriangleObjectTree::kSerialThreshold) return;  // fuzzed meshes are small
    serial._Construct(params, std::move(serialBoxes));

    TriangleObjectTree parallel;
    auto parallelBoxes = Gather(mesh, parallel);
    const TriangleObjectTree::BuildContext context{parallelBoxes.first, &params, &parallel};
    const TriangleObjectTree::BuildJob rootJob{&parallel.root.box, &parallel.root.children, 0,
                                               static_cast<std::uint32_t>(parallel.objects.size()), 0, 0};
    tbb::task_arena arena(4);
    arena.execute([&] {
        parallel.nodePool.RecyclePages();
        MeshQueries::detail::node_storage_t<TriangleObjectTree::Node> storage(parallel.nodePool);
        TriangleObjectTree::BuildNode(context, storage, rootJob);
        parallel.maxDepth = storage.MaxDepth();
        parallel.nodePool.ReleaseUnusedPages();
    });
    parallel.root.startOrCount = 0;

    if (serial.objects != parallel.objects || serial.maxDepth != parallel.maxDepth ||
        Nodes(serial) != Nodes(parallel)) {
        std::fprintf(stderr, "serial and parallel trees differ over %zu triangles\n", serial.objects.size());
        std::abort();
    }
}

}  // namespace ozbl_fuzz
