#pragma once
/// @file
/// Rays against a mesh: where a ray first meets the mesh's surface (picking the landmark under the
/// cursor, casting from a point along a direction): the parameter, the triangle, the point on it,
/// its barycentric coordinates and normal, and which face was hit. For one ray or for many rays
/// at once. Exported from the shared library.
///
/// Questions without an answer (docs/reference.md, "Questions without an answer"): a null mesh is
/// std::invalid_argument; a mesh without triangles, and a ray (origin or direction) with a coordinate that is not finite,
/// get no answer (an empty optional).

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "MeshQueries/OperationCancelled.h"
#include "MeshQueries/Progress.h"
#include "Platform/Mesh/StlHandle.h"
#include "Utils/Export.h"

namespace MeshQueries {

/// Which face of a triangle a ray meets.
enum class HitSide : std::uint8_t {
    /// The face the triangle's right-hand normal points out of: the ray's direction opposes the
    /// normal (their dot product is negative). An outward-oriented closed mesh is met on its front
    /// from outside.
    Front,
    /// The other face: the direction and the normal point the same way.
    Back,
};

/// Where a ray first meets a mesh.
struct RayHit {
    /// The ray's parameter at the hit: the ray is origin + t * direction, so t is a length in the
    /// host's unit when the direction is a unit vector, and in units of the direction's length
    /// otherwise. 0 <= t < tMax.
    double t;
    /// The triangle hit: its index in the mesh, counted as ClosestPoint::triangle counts (for a
    /// mesh read from STL, the facet's index in the file).
    std::uint64_t triangle;
    /// The point hit, on the triangle, in the host's length unit (the frame of the mesh):
    /// u * V0 + v * V1 + w * V2 of the triangle's corners, divided by the integer unit.
    std::array<double, 3> point;
    /// (u, v, w), the barycentric coordinates of `point`: each at least 0, summing to 1 up to
    /// rounding. Where the ray passes through an edge, the coordinate of the corner opposite it is
    /// exactly 0; through a corner, that corner's coordinate is exactly 1.
    std::array<double, 3> barycentric;
    /// The triangle's unit right-hand normal: (V1 - V0) x (V2 - V0), divided by its length.
    std::array<double, 3> normal;
    /// Which face of the triangle the ray meets.
    HitSide side;
};

/// The first triangle of the mesh that the ray from `origin` along `direction` meets at a
/// parameter t with 0 <= t < tMax (the bound is exclusive; +infinity for none), in the host's
/// length unit and the mesh's frame; empty when the ray meets none, for a tMax that is not above 0
/// (or NaN), for an origin or a direction that is not finite, for a zero direction, and for a mesh
/// without triangles. The origin goes into the mesh's integer unit as origin × IE in
/// double; the direction keeps its length (t is the same in both units).
///
/// Which triangles the ray meets is decided exactly, for the ray as given, wherever the filtered
/// predicates of the inside test can tell. A triangle counts as closed: a ray through an edge or a
/// corner, or closer to one than the predicates resolve, meets the triangles that share it, so no
/// ray slips between two neighbours. (The resolution grows with the square of the origin's
/// distance: about 40 pm for a 1 mm edge seen from a metre away, millimetre units at IE = 1000.) A
/// ray parallel to a triangle's plane, also one lying in it, does not meet that triangle, and
/// neither meets a degenerate one (corners in a line). A ray that starts on a triangle (or within
/// the rounding of its plane) meets it at t = 0, unless it runs in that plane. Of the triangles
/// met, the one with the smallest computed t wins, and among equal t the lowest index: of two
/// triangles that share the edge a ray passes through, the one the rounding puts first, or else
/// the lower index, the same on every run. t itself is computed in double from the integer
/// corners, not exactly: of two hits whose t differ by less than its rounding, either may come
/// first.
///
/// Builds and caches the mesh's triangle tree and triangle numbering on first use. Throws
/// std::invalid_argument for a null mesh (also for an empty batch), and what the mesh library, an
/// allocation or a build throws; no hit for a mesh without triangles or a ray whose origin or
/// direction is not finite. Any number of threads may cast rays at the same
/// or different meshes at once; the mesh must not change or be destroyed meanwhile.
OZBL_EXPORT std::optional<RayHit> CastRay(const NoxMesh::StlBase::Handle::StlConstHandle& mesh,
                                          const std::array<double, 3>& origin, const std::array<double, 3>& direction,
                                          double tMax);

/// CastRay for every ray, results[i] answering the ray from origins[i] along directions[i]; each
/// answer is identical to the single cast's, whatever the thread count. The rays are cast in
/// parallel on the threads of the caller's task arena (limit them by calling from inside a smaller
/// arena). `directions` and `results` must be as long as `origins` (std::invalid_argument
/// otherwise). Same errors and threading rules as CastRay, and OperationCancelled when the task
/// group the caller runs in is cancelled before the call has answered every ray (also during a
/// first build of the mesh's records, when no other caller waits for that build); on an exception
/// the results are unspecified.
OZBL_EXPORT void CastRays(const NoxMesh::StlBase::Handle::StlConstHandle& mesh,
                          std::span<const std::array<double, 3>> origins,
                          std::span<const std::array<double, 3>> directions, double tMax,
                          std::span<std::optional<RayHit>> results);

/// CastRays with a progress callback, told the rays answered so far; its ProgressAnswer::Stop ends
/// the call with OperationCancelled (BatchProgressCallback).
OZBL_EXPORT void CastRays(const NoxMesh::StlBase::Handle::StlConstHandle& mesh,
                          std::span<const std::array<double, 3>> origins,
                          std::span<const std::array<double, 3>> directions, double tMax,
                          std::span<std::optional<RayHit>> results, const BatchProgressCallback& progress);

}  // namespace MeshQueries
