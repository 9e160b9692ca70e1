#pragma once
// What the tests of the lower layer share: the names of the triangle tree, its points, the
// distance formula and the search that they use, the distance forms they run side by side, and
// bitwise comparison of doubles (the formulas promise the same bits, -0 and NaN included, not
// merely equal values).

#include "MeshQueries/detail/geometry/Point3.h"
#include "MeshQueries/detail/geometry/TriangleDistance.h"
#include "MeshQueries/detail/kernels/WideForms.h"
#include "MeshQueries/detail/search/ClosestTriangleSearch.h"
#include "MeshQueries/detail/tree/TriangleObjectTree.h"
#include "Platform/Mesh/MStlTriangle.h"
#include "tests/support/DoubleBits.h"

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

using ozbl_test::Bits;
using ozbl_test::kInf;  // as a squared bound too: a search that finds the nearest triangle wherever it is
using ozbl_test::SameBits;

}  // namespace ozbl_detail_test
