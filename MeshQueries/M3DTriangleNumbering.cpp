#include "MeshQueries/M3DTriangleNumbering.h"

#include <atomic>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_sort.h>

#include "MeshQueries/GetTriangleTree.h"
#include "MeshQueries/MeshTriangles.h"

namespace MeshQueries {

namespace {

// A triangle record's address with a number: its mesh index, or its position in the tree.
using NumberedTriangle = std::pair<const MStlTriangle*, std::uint32_t>;

void SortByAddress(std::vector<NumberedTriangle>& triangles) {
    tbb::parallel_sort(triangles.begin(), triangles.end(),
                       [](const NumberedTriangle& a, const NumberedTriangle& b) { return a.first < b.first; });
}

// Matches the walk with the tree by sorting both by address.
void FillBySorting(M3DTriangleNumbering& numbering, const MStlBase& mesh,
                   const detail::TriangleHandleArray& objects) {
    const std::size_t n = objects.size();

    // Mesh order is a walk along linked lists, so it is taken on one thread; the matching with the
    // tree's order, by sorting both by address, runs in parallel.
    std::vector<NumberedTriangle> inMeshOrder;
    inMeshOrder.reserve(n);
    ForEachMeshTriangle(mesh, [&](std::uint64_t index, const NoxMesh::StlBase::Handle::Triangle& triangle) {
        if (index == n) throw std::runtime_error("Triangle numbering: the mesh has more triangles than its tree");
        inMeshOrder.emplace_back(triangle.triangle, static_cast<std::uint32_t>(index));
    });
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

}  // namespace

void TriangleNumberingTraits::Fill(M3DTriangleNumbering& numbering, const NoxMesh::StlBase::Handle::StlConstHandle& mesh,
                                   const BuildCheckpoint& checkpoint) {
    // Shared for the build's length: a release of the tree meanwhile leaves this build its copy.
    const std::shared_ptr<const M3DTriangleTree> shared = ShareTriangleTree(mesh);
    const M3DTriangleTree& tree = *shared;
    const auto& objects = tree.objectTree.objects;
    const std::size_t n = objects.size();

    // Mesh order is a walk along linked lists, so it is taken on one thread. Most meshes hold their
    // triangles in one row of records, evenly spaced in mesh order (as an importer fills them): the
    // walk then only checks that, and each tree element's mesh index follows from its record's
    // address, in parallel. Otherwise both orders are sorted by address and matched.
    std::uintptr_t first = 0, stride = 0;
    bool inRow = true;
    std::uint64_t walked = 0;
    ForEachMeshTriangle(*mesh.GetStl(), [&](std::uint64_t index, const NoxMesh::StlBase::Handle::Triangle& triangle) {
        if (index == n) throw std::runtime_error("Triangle numbering: the mesh has more triangles than its tree");
        const auto address = reinterpret_cast<std::uintptr_t>(triangle.triangle);
        if (index == 0) {
            first = address;
        } else if (index == 1) {
            stride = address - first;
            inRow = stride != 0;
        } else {
            inRow = inRow && address == first + index * stride;
        }
        walked = index + 1;
    });
    if (walked != n) throw std::runtime_error("Triangle numbering: the mesh has fewer triangles than its tree");
    ReachCheckpoint(checkpoint);
    // The row must not wrap around the address space: then addresses grow with the mesh index.
    if (!inRow || (n > 1 && (n - 1) > (std::numeric_limits<std::uintptr_t>::max() - first) / stride)) {
        FillBySorting(numbering, *mesh.GetStl(), objects);
        return;
    }

    // Every element names one row record, and no record is named twice.
    numbering.meshIndexOfObject.resize(n);
    std::vector<std::atomic<std::uint8_t>> named(n);
    std::atomic<bool> same{true};
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n), [&](const tbb::blocked_range<std::size_t>& r) {
        for (std::size_t i = r.begin(); i != r.end(); ++i) {
            const std::uintptr_t offset = reinterpret_cast<std::uintptr_t>(objects[i].triangle) - first;
            const std::uintptr_t index = n == 1 ? offset : offset / stride;
            if ((n == 1 ? offset != 0 : offset % stride != 0 || index >= n) ||
                named[index].exchange(1, std::memory_order_relaxed) != 0) {
                same.store(false, std::memory_order_relaxed);
                continue;
            }
            numbering.meshIndexOfObject[i] = static_cast<std::uint32_t>(index);
        }
    });
    if (!same.load()) throw std::runtime_error("Triangle numbering: the mesh's triangles are not those of its tree");
}

const M3DTriangleNumbering& GetTriangleNumbering(const NoxMesh::StlBase::Handle::StlConstHandle& mesh,
                                                 detail::CallControl* call) {
    return *WithValidMeshProperty<M3DTriangleNumberingProperty>(
        mesh,
        [](const M3DTriangleNumberingProperty<NoxMesh::StlBase::Handle::StlConstHandle>& property) {
            return property.GetRecord();
        },
        call);
}

std::shared_ptr<const M3DTriangleNumbering> ShareTriangleNumbering(const NoxMesh::StlBase::Handle::StlConstHandle& mesh,
                                                                   detail::CallControl* call) {
    return WithValidMeshProperty<M3DTriangleNumberingProperty>(
        mesh,
        [](const M3DTriangleNumberingProperty<NoxMesh::StlBase::Handle::StlConstHandle>& property) { return property.ShareRecord(); },
        call);
}

}  // namespace MeshQueries
