#pragma once
// The object tree over the triangles of one mesh.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "MeshQueries/ObjectTreeDefaultAccessor.h"
#include "MeshQueries/detail/geometry/Point3.h"
#include "MeshQueries/detail/index/CornerCopy.h"
#include "MeshQueries/detail/index/LeafIndex.h"
#include "MeshQueries/detail/tree/M3DObjectTree.h"
#include "MeshQueries/detail/tree/PageTouchingAllocator.h"
#include "MeshQueries/detail/tree/Prefetch.h"
#include "Platform/Mesh/BoundingBox.h"
#include "Platform/Mesh/MStlTriangle.h"

namespace MeshQueries::detail {

// A triangle's corners for the large-leaf index, exactly as the search measures them.
template <>
struct LeafIndexCorners<NoxMesh::StlBase::Handle::Triangle> {
    static constexpr bool kAvailable = true;
    static LeafIndex::Corners Of(const NoxMesh::StlBase::Handle::Triangle& triangle) {
        return {CornerPoint(*triangle, 0), CornerPoint(*triangle, 1), CornerPoint(*triangle, 2)};
    }
    // Starts loading the triangle's record (stage 0) or, through it, its corners (stage 1).
    static void Request(const NoxMesh::StlBase::Handle::Triangle& triangle, int stage) {
        if (stage == 0) {
            PrefetchLine(triangle.triangle);
        } else {
            PrefetchTriangleCorners(*triangle);
        }
    }
};

// A triangle's corners for the corner copy, in the order the search measures them.
template <>
struct CornerCopyCorners<NoxMesh::StlBase::Handle::Triangle> {
    static constexpr bool kAvailable = true;
    static CornerCopy::CornerPointers Of(const NoxMesh::StlBase::Handle::Triangle& triangle) {
        static_assert(offsetof(MStlVertex, x) == 0 && offsetof(MStlVertex, y) == sizeof(std::int32_t) &&
                      offsetof(MStlVertex, z) == 2 * sizeof(std::int32_t));
        CornerCopy::CornerPointers corners;
        for (int i = 0; i < 3; ++i) corners[i] = triangle->GetVertexPtr(i);
        return corners;
    }
    // Two functions rather than one with a step argument: g++ 12 at -O2 dropped the prefetches of
    // the second branch of such a function once it was inlined.
    static void PrefetchRecord(const NoxMesh::StlBase::Handle::Triangle& triangle) {
        PrefetchTriangleRecord(triangle.triangle);
    }
    static void PrefetchCorners(const NoxMesh::StlBase::Handle::Triangle& triangle) {
        PrefetchTriangleCorners(*triangle.triangle);
    }
};

using TriangleBox = NoxSDK::Math::boundingbox<int, 3>;
// The object array: the triangles' handles, in storage whose pages a build's reservation touches
// with all threads.
using TriangleHandleArray =
    std::vector<NoxMesh::StlBase::Handle::Triangle, PageTouchingAllocator<NoxMesh::StlBase::Handle::Triangle>>;
using TriangleObjectTreeParams =
    M3DObjectTreeParams<NoxMesh::StlBase::Handle::Triangle, int, 3,
                        MeshQueries::ObjectTreeDefaultAccessor<NoxMesh::StlBase::Handle::Triangle, TriangleBox>,
                        TriangleHandleArray>;
using TriangleObjectTree = M3DObjectTree<TriangleObjectTreeParams>;

// Compiled once, in TriangleObjectTree.cpp.
extern template class M3DObjectTree<TriangleObjectTreeParams>;

}  // namespace MeshQueries::detail
