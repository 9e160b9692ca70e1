#pragma once
// The generalized winding number of a point with respect to a triangle mesh, evaluated over the
// mesh's triangle tree: clusters far from the point by a second-order multipole expansion, the rest
// triangle by triangle with the exact solid angle.
//
// The winding number is the sum of the triangles' signed solid angles seen from the point, over
// 4 pi: 1 inside and 0 outside a closed, outward-oriented surface, a smooth value between them near
// the holes of an open one. The triangles' orientation is the right-hand rule of their corners.
//
// Expansion and its error. A cluster's triangles lie within the ball of radius R about the
// cluster's area-weighted centroid c. For a point q with r = |q - c| > R, the solid angle of the
// cluster is the integral over its triangles of n . (x - q) / |x - q|^3, expanded about x = c to
// the second order: with y = c - q,
//     Omega ~ N . y / |y|^3 + (trace M - 3 yhat^T M yhat) / |y|^3,
// N being the sum of the triangles' area-weighted normals and M = sum A_t (centroid_t - c) n_t^T,
// of which only the symmetric part matters (and is kept).
// The Taylor remainder at a surface point x is bounded by the third derivatives of 1/|y|, which
// are at most 3! / rho^4 along unit directions (the Legendre polynomials are bounded by 1),
// rho >= r - R, times |x - c|^2 / 2. Integrated over the triangles, the winding number of the
// cluster is off by at most
//     3 S / (4 pi (r - R)^4),     S = the integral of |x - c|^2 over the triangles <= R^2 A,
// A being the cluster's total triangle area. S is exact per triangle (area / 12 times the sum of
// the corners' squared offsets plus the squared sum of the offsets) and moves to a parent's centre
// by parallel axes (each child's centre is its area-weighted centroid). R of an inner cluster is
// the smaller of its children's balls' reach and the farthest corner of its tree node's box.
// A cluster is expanded only when that bound is at most the query's `clusterTolerance`; the query
// returns the sum of the bounds of the clusters it expanded, and so the winding number it returns
// differs from the exact one by at most that sum (plus the rounding of double arithmetic).

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "MeshQueries/detail/geometry/Point3.h"
#include "MeshQueries/detail/tree/TriangleObjectTree.h"

namespace MeshQueries::detail {

// One node of the triangle tree seen as a cluster: its triangles are the tree's objects
// [begin, end); its children are the clusters [firstChild, firstChild + childCount).
struct WindingCluster {
    Point3 center;                   // area-weighted centroid (vertex mean if the area is zero)
    Point3 normal;                   // sum of area times unit normal
    std::array<double, 6> moment;    // the symmetric part of M: xx, yy, zz, xy, xz, yz
    double radius;                   // every triangle lies within this distance of `center`
    double errorScale;               // 3 S / (4 pi): the bound is errorScale / (r - R)^4
    std::uint32_t begin, end;
    std::uint32_t firstChild, childCount;
};

// The clusters of one triangle tree, root first; children of a node are stored together.
struct WindingNumberTree {
    std::vector<WindingCluster> clusters;

    // Bytes held by the clusters, by their capacity.
    std::size_t Bytes() const { return clusters.capacity() * sizeof(WindingCluster); }
};

// Builds the clusters of a built tree (its objects in the tree's order), each triangle read turned
// around (corners 1 and 2 swapped) where `turned`, empty or indexed by position in the tree's object
// array, holds 1 for it. Parallel over leaves for large trees, in the caller's arena. The result
// depends only on the tree and `turned`.
WindingNumberTree BuildWindingNumberTree(const TriangleObjectTree& tree, std::span<const std::uint8_t> turned = {});

struct WindingNumber {
    double value;       // the winding number as evaluated
    double errorBound;  // |value - exact| <= errorBound, up to rounding
};

// The winding number of `point` (in the mesh's integer unit) over `tree`, whose clusters `clusters`
// were built from it with the same `turned`. A `clusterTolerance` of 0 measures every triangle
// exactly. Takes no lock and allocates nothing; any number of queries may run at once.
WindingNumber ComputeWindingNumber(const WindingNumberTree& clusters, const TriangleObjectTree& tree,
                                   const Point3& point, double clusterTolerance,
                                   std::span<const std::uint8_t> turned = {});

// Whether the winding number of `point` exceeds 1/2, decided with certainty (up to rounding): first
// with a cluster tolerance of 3e-3; while the bound does not separate the value from 1/2, again with
// the tolerance scaled by (gap / (2 bound))^2, clamped to [1e-4, 0.1] (gap = |value - 1/2|), up to
// four passes; last with every triangle exact.
bool WindingNumberExceedsHalf(const WindingNumberTree& clusters, const TriangleObjectTree& tree, const Point3& point,
                              std::span<const std::uint8_t> turned = {});

// The signed solid angle of triangle (a, b, c) seen from `point`, in steradians: positive when the
// point lies on the side the right-hand normal points away from.
double TriangleSolidAngle(const Point3& point, const Point3& a, const Point3& b, const Point3& c);

}  // namespace MeshQueries::detail
