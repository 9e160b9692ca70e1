#pragma once
/// @file
/// The Hausdorff distance between two meshes, bracketed between a lower bound that a point of the
/// surface realises and an upper bound that is proven. Exported from the shared library.

#include <array>
#include <cstdint>
#include "MeshQueries/OperationCancelled.h"
#include "MeshQueries/Progress.h"
#include "MeshQueries/RigidTransform.h"
#include "Platform/Mesh/StlHandle.h"
#include "Utils/Export.h"

namespace MeshQueries {

/// How far a running bracket has come; handed to HausdorffOptions::progress (and to
/// SurfaceComparisonOptions::progress).
struct HausdorffProgress {
    double lower;                 ///< best lower bound so far, host length unit
    double upper;                 ///< current upper bound, host length unit
    std::uint64_t openPieces;     ///< pieces of the surface whose bound is not yet tight enough
    std::uint64_t measuredPoints; ///< points measured so far
};

/// Options of the Hausdorff bracket.
struct HausdorffOptions {
    /// The largest gap between the two bounds, host length unit. Zero, negative or NaN: 1e-4 of the
    /// diagonal of the box around both meshes. Values below the rounding allowance are raised to
    /// twice that allowance (see DirectedHausdorffDistance::upper).
    double tolerance = 0.0;
    /// Called on the calling thread between refinement rounds (may be empty). It must not change
    /// either mesh. ProgressAnswer::Stop ends the call with OperationCancelled; an exception it
    /// throws ends the computation and leaves the call. A callback that returns nothing continues.
    ProgressCallback<const HausdorffProgress&> progress;
    /// Where B stands in A's frame: the point x of B's frame is at bToA(x) (RigidTransform; the
    /// identity by default). B is compared as placed there, without a copy of either mesh: A's
    /// points are taken into B's frame (by the rotation's transpose) to be measured against B's
    /// tree, B's into A's. Every figure and witness is in A's frame. The upper bound stays a
    /// proof: it also covers the rounding of the placed coordinates and the rotation's distance
    /// from a true one (together below 2^-48 of the largest coordinate plus translation, and up to
    /// 6e-9 of it more for a rotation orthonormal only within 1e-9), and the lower bound is lowered
    /// by as much; the
    /// tolerance is kept in A's frame. A rotation by quarter turns about the axes with a translation
    /// of whole integer units places integer corners on integer corners exactly and costs nothing.
    /// The identity gives today's answers to the last bit.
    RigidTransform bToA;
};

/// The directed Hausdorff distance h(A, B) = max over points p of A's surface of dist(p, B).
struct DirectedHausdorffDistance {
    /// The distance of `witness` to B, measured exactly as every distance of this library (double
    /// precision, the fixed point-to-triangle formula). h(A, B) is at least this (up to that
    /// formula's own rounding, a few 1e-8 of the diagonal at most).
    double lower = 0.0;
    /// A proven bound: h(A, B) is at most this. It includes an allowance for the rounding of every
    /// distance it rests on, sqrt(256 * 2^-52) (about 2.4e-7) times the diagonal of the box around
    /// both meshes.
    double upper = 0.0;
    /// The point of A's surface (host length unit) whose distance to B is `lower`.
    std::array<double, 3> witness{};
    /// The gap that was asked for, after defaults: upper - lower <= tolerance.
    double tolerance = 0.0;
    /// How many points of A were measured against B.
    std::uint64_t measuredPoints = 0;
};

/// The symmetric Hausdorff distance max(h(A, B), h(B, A)), with both directions.
struct HausdorffDistance {
    DirectedHausdorffDistance ab;  ///< h(A, B)
    DirectedHausdorffDistance ba;  ///< h(B, A)
    double lower = 0.0;            ///< max(ab.lower, ba.lower)
    double upper = 0.0;            ///< max(ab.upper, ba.upper)
};

/// Brackets h(A, B) by branch and bound over A's triangles. A triangle of A whose three corners are
/// those of a triangle of B (in any order, the integer coordinates equal to the bit, in B's frame
/// after an exact placement by `bToA`) lies in B: its bound is exactly 0, without the rounding
/// allowance, so a mesh against itself, or against a copy with its triangles in another order,
/// gives exactly 0 for both bounds. Any other triangle, even one unit off, is bracketed as below. Every triangle starts as one piece; a
/// piece's upper bound is the smallest, over a few triangles t of B (found near its corners and its
/// centre, and its parent's best), of max over its corners of dist(corner, t): the distance to one
/// triangle is convex, so on the piece it is largest at a corner. That is never worse than the
/// bound from the distance being 1-Lipschitz (centre's distance plus the farthest corner) and is
/// exact where the nearest part of B is flat. Most triangles are bounded well enough by triangles
/// found near their corners cheaply; the others, and every vertex that could be farther than the
/// best distance found, are measured exactly, and their largest exact distance (corners and
/// centres) is the lower bound. The pieces whose upper bound is largest are split in four at their
/// edges' midpoints until every upper bound is within the tolerance of the lower bound.
///
/// Runs on the threads of the caller's task arena; the result does not depend on them. Both
/// meshes are read in the integer unit (MUnit::GetIE() units per length unit, the same for both),
/// points on A in double precision. Builds the meshes' triangle trees if needed and holds them in
/// the triangle-list state for the call. Throws std::invalid_argument when a mesh is null or has no
/// triangles, and what a tree build, an allocation or the progress callback throws;
/// OperationCancelled when the task group the caller runs in is cancelled before the bracket is
/// done, or the progress callback answers Stop. Neither mesh may change during the call; any number
/// of threads may call it at once, on the same or different meshes.
OZBL_EXPORT DirectedHausdorffDistance GetDirectedHausdorffDistance(const NoxMesh::StlBase::Handle::StlConstHandle& a,
                                                                   const NoxMesh::StlBase::Handle::StlConstHandle& b,
                                                                   const HausdorffOptions& options = {});

/// Both directed distances (each with the same default tolerance, from the box around both
/// meshes) and the symmetric bracket. Same rules as GetDirectedHausdorffDistance.
OZBL_EXPORT HausdorffDistance GetHausdorffDistance(const NoxMesh::StlBase::Handle::StlConstHandle& a,
                                                   const NoxMesh::StlBase::Handle::StlConstHandle& b,
                                                   const HausdorffOptions& options = {});

}  // namespace MeshQueries
