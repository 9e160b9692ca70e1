#include "MeshQueries/TriangleTreeBuild.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include "MeshQueries/TriangleBox.h"
#include "MeshQueries/detail/tree/BufferPages.h"
#include "MeshQueries/detail/tree/CollectObjectsAndBoxes.h"
#include "MeshQueries/detail/tree/M3DObjectTreeConstruction.h"
#include "MeshQueries/detail/tree/TriangleCursor.h"
#include "Platform/Mesh/MStlBase.h"
#include "Platform/Mesh/MStlSurface.h"

namespace MeshQueries {

SurfaceList MakeSurfaceList(const NoxMesh::StlBase::Handle::StlConstHandle& mesh) {
    SurfaceList list;
    list.mesh = mesh.GetStl();
    const MStlFeature* feature = list.mesh->GetFeature();
    const auto end = MStlIteratorFeatureSurfaceConst::End(feature, true);
    for (auto it = MStlIteratorFeatureSurfaceConst::Begin(feature, true); it != end; ++it) {
        if (it->GetNumberOfTriangles() != 0) list.surfaces.push_back(&*it);
    }
    list.surfaces.push_back(nullptr);
    return list;
}

void BuildObjectTree(detail::TriangleObjectTree& tree, TriangleBoxFunction& boxFunction,
                     const detail::TriangleObjectTree::TreeParams& params, const SurfaceList& surfaces,
                     const BuildCheckpoint& checkpoint) {
    tree.objects.clear();
    tree.maxDepth = detail::TriangleObjectTree::kNotBuilt;
    if (&tree.accessor.function != &boxFunction) {
        tree.accessor.function = nullptr;
        tree.accessor.function = std::move(boxFunction);
        boxFunction = nullptr;
    }
    const std::uint64_t count = surfaces.mesh->GetNumberOfTriangles();
    detail::TriangleCursor cursor = detail::TriangleCursor::Begin(surfaces.surfaces.data());
    const detail::TriangleCursor end = detail::TriangleCursor::End(&surfaces.surfaces.back());
    // What tree._Construct does, with the working memory of the construction's parallel partitions
    // allocated first, so that its pages are touched by the threads that wait for the serial walk
    // of the triangle lists, and with the root's box united from the chunks' boxes as they are
    // computed.
    using Construction = detail::ObjectTreeConstruction<detail::TriangleObjectTree>;
    const detail::ConstructionSchedule schedule = Construction::ScheduleFor(count);
    std::optional<Construction::PartitionWorkspace> workspace;
    if (schedule == detail::ConstructionSchedule::Parallel) workspace = Construction::PartitionWorkspaceFor(count);
    detail::TriangleObjectTree::Box rootBox = detail::TriangleObjectTree::Box::Empty();
    // The corner copy, when the tree gets one, is allocated here too (the construction then finds it
    // large enough and keeps it), and its fresh pages are touched by other waiting threads meanwhile.
    tbb::task_group touching;
    if (schedule == detail::ConstructionSchedule::Parallel && tbb::this_task_arena::max_concurrency() > 1 &&
        tree.cornerCopy.Allocate(count) && tree.cornerCopy.FreshMemory()) {
        touching.run([&tree] {
            detail::TouchPages(tree.cornerCopy.MutableValues(), tree.cornerCopy.Bytes(), std::size_t{64} << 10);
        });
    }
    detail::BoxArray<detail::TriangleObjectTree::Box> boxes;
    try {
        boxes = detail::CollectObjectsAndBoxes(tree, cursor, end, count, workspace ? workspace->Memory() : nullptr,
                                               workspace ? workspace->Bytes() : 0, &rootBox);
    } catch (...) {
        touching.wait();
        tree.cornerCopy.Clear();
        throw;
    }
    touching.wait();
    try {
        ReachCheckpoint(checkpoint);
    } catch (...) {
        tree.cornerCopy.Clear();
        throw;
    }
    Construction::Construct(tree, params, std::move(boxes), schedule, std::move(workspace), rootBox);
}

void FillTriangleTree(M3DTriangleTree& tree, const NoxMesh::StlBase::Handle::StlConstHandle& mesh,
                      const BuildCheckpoint& checkpoint) {
    tree.mesh = mesh;
    // The handle rides along with the box function so that the accessor names the mesh its
    // triangles belong to; the box itself needs only the triangle, so the copy is held, not read.
    TriangleBoxFunction boxFunction = [mesh](const NoxMesh::StlBase::Handle::Triangle& triangle) {
        static_cast<void>(mesh);
        return GetTriangleBox(triangle);
    };
    const SurfaceList surfaces = MakeSurfaceList(mesh);
    // The rebuild runs as a one-index loop under a context of its own, so that the parallel work
    // nested in it is not bound to (and cannot be cancelled through) the task that runs the build.
    tbb::task_group_context context(tbb::task_group_context::isolated);
    tbb::parallel_for(
        tbb::blocked_range<int>(0, 1, 1),
        [&](const tbb::blocked_range<int>&) {
            BuildObjectTree(tree.objectTree, boxFunction, tree.params, surfaces, checkpoint);
        },
        tbb::auto_partitioner(), context);
}

}  // namespace MeshQueries
