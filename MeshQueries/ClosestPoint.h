#pragma once
/// @file
/// Closest points on a mesh: besides the distance that GetDistanceToStl measures, which triangle is
/// nearest, the nearest point on it, whether that point lies inside the triangle, on one of its
/// edges or at one of its corners, its barycentric coordinates and the triangle's normal. For one
/// point or for many points at once. Exported from the
/// shared library; the precision is that of GetDistanceToStl (README.md, "Precision of the
/// answers").
///
/// Questions without an answer (docs/reference.md, "Questions without an answer"): a null mesh is
/// std::invalid_argument; a mesh without triangles, and a position with a coordinate that is not finite,
/// get no answer (an empty optional).

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "MeshQueries/OperationCancelled.h"
#include "MeshQueries/Progress.h"
#include "MeshQueries/TriangleFeature.h"
#include "Platform/Mesh/StlHandle.h"
#include "Utils/Export.h"

namespace MeshQueries {

/// The name of a feature as tools print it: "face", "edge01", "edge12", "edge20", "vertex0",
/// "vertex1" or "vertex2" (corners and edges in the triangle's own corner order).
/// Any thread; the string is static.
OZBL_EXPORT const char* TriangleFeatureName(TriangleFeature feature);

/// The answer for one point.
struct ClosestPoint {
    /// Distance from the point to the mesh, in the host's length unit; bit-identical to what
    /// GetDistanceToStl answers for the same point, mesh and bound.
    double distance;
    /// The nearest triangle's index in the mesh: its position in the order of the mesh's surfaces'
    /// triangle lists (for a mesh read from STL, the facet's index in the file). Among triangles at
    /// exactly the same distance, the one the tree search meets first.
    std::uint64_t triangle;
    /// The nearest point on that triangle, in the host's length unit (the frame of the mesh).
    std::array<double, 3> point;
    /// Where on the triangle `point` lies; for a degenerate triangle (collinear or coinciding
    /// corners) the segment or corner that the distance was measured to.
    TriangleFeature feature;
    /// (u, v, w), the barycentric coordinates of `point` on the triangle: the weights of its
    /// corners V0, V1 and V2 (in the triangle's own order) that `point` was computed from, in
    /// double, from the integer corners, before the division by IE. Each lies in [0, 1] and
    /// u + v + w within 2^-50 of 1; u * V0 + v * V1 + w * V2 of the integer corners differs from
    /// `point` in the integer unit by less than 2^-49 of the largest corner coordinate's magnitude
    /// on every axis (in the host's unit, with the corners divided by IE, by less than 2^-48 of
    /// it). They agree with `feature`: at a corner they are exactly (1, 0, 0), (0, 1, 0) or
    /// (0, 0, 1); on an edge the corner opposite it has exactly 0 (w on edge 01, u on edge 12, v
    /// on edge 20); inside the face each may be anything in [0, 1] (a face point can lie within
    /// rounding of an edge). On a degenerate triangle they are those of the segment or corner
    /// measured, 0 for the corner not on it. How far they are from the exact closest point's
    /// coordinates follows from that of `point` (README.md, "Precision of the answers"): its
    /// error over the triangle's size.
    std::array<double, 3> barycentric;
    /// The triangle's unit normal: (V1 - V0) x (V2 - V0) by the right-hand rule over the corners'
    /// order, divided by its length. The cross product is formed exactly from the integer
    /// corners and rounded to double once, so each component is 0 exactly where the exact normal's
    /// is, has its sign, and is within 2^-50 of it relative to its size; (0, 0, 0) exactly for a
    /// degenerate triangle (corners exactly in a line or coinciding), and only then. Without a unit:
    /// the same in the host's frame as in the integer one.
    std::array<double, 3> normal;
};

/// The mesh's triangle nearest to `position` (host length unit, the mesh's frame), when one lies
/// strictly closer than |maxDistance|; empty otherwise, for a mesh without triangles and for a
/// position that is not finite. The position goes into the mesh's integer unit exactly as GetDistanceToStl converts
/// it (float product with float(IE)), and the mesh is held in hybrid state 0 for the call.
///
/// Builds and caches the mesh's triangle tree and triangle numbering on first use (GetTriangleTree).
/// Throws std::invalid_argument for a null mesh, and what the mesh library, an allocation or a
/// build throws. Any number of threads may query
/// the same or different meshes at once; the mesh must not change or be destroyed meanwhile.
OZBL_EXPORT std::optional<ClosestPoint> FindClosestPoint(const NoxMesh::StlBase::Handle::StlConstHandle& mesh,
                                                         const std::array<float, 3>& position, double maxDistance);

/// FindClosestPoint for every position, results[i] answering positions[i]; each answer is identical
/// to the single query's, whatever the thread count. The points are visited in a spatially coherent
/// order, in parallel on the threads of the caller's task arena (limit them by calling from inside a
/// smaller arena). `results` must be as long as `positions` (std::invalid_argument otherwise).
/// Works through the points in chunks of 2^22, allocating 20 bytes per point of a chunk for its
/// visiting order. Same errors and threading rules as FindClosestPoint, and OperationCancelled when
/// the task group the caller runs in is cancelled before the call has answered every point (also
/// during a first build of the mesh's records, when no other caller waits for that build); on an
/// exception the results are unspecified.
OZBL_EXPORT void FindClosestPoints(const NoxMesh::StlBase::Handle::StlConstHandle& mesh,
                                   std::span<const std::array<float, 3>> positions, double maxDistance,
                                   std::span<std::optional<ClosestPoint>> results);

/// FindClosestPoints with a progress callback, told the points answered so far; its
/// ProgressAnswer::Stop ends the call with OperationCancelled (BatchProgressCallback).
OZBL_EXPORT void FindClosestPoints(const NoxMesh::StlBase::Handle::StlConstHandle& mesh,
                                   std::span<const std::array<float, 3>> positions, double maxDistance,
                                   std::span<std::optional<ClosestPoint>> results,
                                   const BatchProgressCallback& progress);

/// Takes a group of the answers of the FindClosestPoints form below: answers[k] is the answer for
/// positions[indices[k]]. The spans are valid during the call only.
using ClosestPointReceiver =
    std::function<void(std::span<const std::size_t> indices, std::span<const std::optional<ClosestPoint>> answers)>;

/// The most answers handed to a ClosestPointReceiver at once.
inline constexpr std::size_t kClosestPointGroup = 64;

/// FindClosestPoints handing the answers to `receive` instead of storing them in `results`: for a
/// caller that keeps them in a layout of its own (a column per field, say), which would otherwise
/// hold answers for the whole batch and copy them. The answers are those of the forms above, bit
/// for bit. They come in groups of at most kClosestPointGroup, neighbouring points together, every
/// index in exactly one group (for a mesh without triangles, every index with no
/// answer); `receive` is called from the threads of the call, concurrently for different groups,
/// in no particular order, and must not change the mesh. An exception it throws ends the call with
/// that exception, some groups then handed over and others not. Same errors, threading rules,
/// progress (when given) and cancellation as the forms above.
OZBL_EXPORT void FindClosestPoints(const NoxMesh::StlBase::Handle::StlConstHandle& mesh,
                                   std::span<const std::array<float, 3>> positions, double maxDistance,
                                   const ClosestPointReceiver& receive,
                                   const BatchProgressCallback& progress = BatchProgressCallback());

/// FindClosestPoint of a position given in double (three consecutive doubles: a
/// std::array<double, 3>, a double[3]; a braced list of numbers still picks the float form). The
/// position goes into the integer unit as ToIntegerUnitPoint (MeshQueries/IntegerUnit.h) converts
/// a double position: one that floats hold exactly as the float form converts it, so that both forms
/// answer it alike, bit for bit; any other coordinate by coordinate as double(IE) × x, rounded to
/// nearest once. Same answers, errors and rules as the float form otherwise.
OZBL_EXPORT std::optional<ClosestPoint> FindClosestPoint(const NoxMesh::StlBase::Handle::StlConstHandle& mesh,
                                                         std::span<const double, 3> position, double maxDistance);

/// FindClosestPoints of positions given in double, each converted as FindClosestPoint's double
/// form converts it; each answer is that single query's. Same rules as the float form.
OZBL_EXPORT void FindClosestPoints(const NoxMesh::StlBase::Handle::StlConstHandle& mesh,
                                   std::span<const std::array<double, 3>> positions, double maxDistance,
                                   std::span<std::optional<ClosestPoint>> results,
                                   const BatchProgressCallback& progress = {});

}  // namespace MeshQueries
