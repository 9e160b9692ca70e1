#pragma once
// What the tests of the lower layer share: the names of the triangle tree, its points, the
// distance formula and the search that they use, the distance forms they run side by side, and
// bitwise comparison of doubles (the formulas promise the same bits, -0 and NaN included, not
// merely equal values).

#include <cstdint>
#include <cstring>
#include <limits>

#include "MeshQueries/detail/geometry/Point3.h"
#include "MeshQueries/detail/geometry/TriangleDistance.h"
#include "MeshQueries/detail/kernels/WideForms.h"
#include "MeshQueries/detail/search/ClosestTriangleSearch.h"
#include "MeshQueries/detail/tree/TriangleObjectTree.h"
#include "Platform/Mesh/MStlTriangle.h"

namespace ozbl_detail_test {

using MeshQueries::detail::ClosestTriangleQuery;
using MeshQueries::detail::ClosestTriangleSearch;
using MeshQueries::detail::DistanceForm;
using MeshQueries::detail::Point3;
using MeshQueries::detail::SquaredDistanceToTriangle;
using MeshQueries::detail::TriangleBox;
using MeshQueries::detail::TriangleObjectTree;
using Handle = NoxMesh::StlBase::Handle::Triangle;
using Node = TriangleObjectTree::Node;

// No bound: the squared bound of a search that finds the nearest triangle wherever it is.
inline constexpr double kInf = std::numeric_limits<double>::infinity();

inline std::uint64_t Bits(double d) {
    std::uint64_t b;
    std::memcpy(&b, &d, sizeof b);
    return b;
}

inline bool SameBits(double a, double b) { return Bits(a) == Bits(b); }

}  // namespace ozbl_detail_test
