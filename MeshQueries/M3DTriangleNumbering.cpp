#include "MeshQueries/M3DTriangleNumbering.h"

#include <atomic>
#include <stdexcept>
#include <utility>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_sort.h>

#include "MeshQueries/GetTriangleTree.h"
#include "MeshQueries/TriangleTreeBuild.h"
#include "MeshQueries/detail/TriangleCursor.h"

namespace MeshQueries {

namespace {

// A triangle record's address with a number: its mesh index, or its position in the tree.
using NumberedTriangle = std::pair<const MStlTriangle*, std::uint32_t>;

void SortByAddress(std::vector<NumberedTriangle>& triangles) {
    tbb::parallel_sort(triangles.begin(), triangles.end(),
                       [](const NumberedTriangle& a, const NumberedTriangle& b) { return a.first < b.first; });
}

}  // namespace

void TriangleNumberingTraits::Fill(M3DTriangleNumbering& numbering, const NoxMesh::StlBase::Handle::StlConstHandle& mesh) {
    const M3DTriangleTree& tree = *GetTriangleTree(mesh);
    const auto& objects = tree.objectTree.objects;
    const std::size_t n = objects.size();

    // Mesh order is a walk along linked lists, so it is taken on one thread; the matching with the
    // tree's order, by sorting both by address, runs in parallel.
    std::vector<NumberedTriangle> inMeshOrder;
    inMeshOrder.reserve(n);
    const SurfaceList surfaces = MakeSurfaceList(mesh);
    for (detail::TriangleCursor cursor = detail::TriangleCursor::Begin(surfaces.surfaces.data()); !cursor.AtEnd();
         cursor.Advance()) {
        if (inMeshOrder.size() == n) throw std::runtime_error("Triangle numbering: the mesh has more triangles than its tree");
        inMeshOrder.emplace_back(cursor.Handle().triangle, static_cast<std::uint32_t>(inMeshOrder.size()));
    }
    if (inMeshOrder.size() != n) throw std::runtime_error("Triangle numbering: the mesh has fewer triangles than its tree");

    std::vector<NumberedTriangle> inTreeOrder(n);
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n), [&](const tbb::blocked_range<std::size_t>& r) {
        for (std::size_t i = r.begin(); i != r.end(); ++i) inTreeOrder[i] = {objects[i].triangle, static_cast<std::uint32_t>(i)};
    });
    SortByAddress(inMeshOrder);
    SortByAddress(inTreeOrder);

    numbering.meshIndexOfObject.assign(n, 0);
    std::atomic<bool> same{true};
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n), [&](const tbb::blocked_range<std::size_t>& r) {
        for (std::size_t k = r.begin(); k != r.end(); ++k) {
            if (inMeshOrder[k].first != inTreeOrder[k].first) same.store(false, std::memory_order_relaxed);
            numbering.meshIndexOfObject[inTreeOrder[k].second] = inMeshOrder[k].second;
        }
    });
    if (!same.load()) throw std::runtime_error("Triangle numbering: the mesh's triangles are not those of its tree");
}

const M3DTriangleNumbering& GetTriangleNumbering(const NoxMesh::StlBase::Handle::StlConstHandle& mesh) {
    return *WithValidMeshProperty<M3DTriangleNumberingProperty>(
        mesh, [](const M3DTriangleNumberingProperty<NoxMesh::StlBase::Handle::StlConstHandle>& property) {
            return property.GetRecord();
        });
}

}  // namespace MeshQueries
