#pragma once
/// @file
/// Signed distances with the closest point that gives them: per point, what GetSignedDistance
/// answers and what FindClosestPoint answers, from one search of the mesh's tree. For one point or
/// for many points at once. Exported from the shared library; the precision is that of the two
/// queries it joins.
///
/// Questions without an answer (docs/reference.md, "Questions without an answer"): a null mesh is
/// std::invalid_argument; a mesh without triangles, and a position with a coordinate that is not
/// finite, get no answer (an empty optional).

#include <array>
#include <optional>
#include <span>

#include "MeshQueries/ClosestPoint.h"
#include "MeshQueries/OperationCancelled.h"
#include "MeshQueries/Progress.h"
#include "MeshQueries/SignMethod.h"
#include "Platform/Mesh/StlHandle.h"
#include "Utils/Export.h"

namespace MeshQueries {

/// The signed distance of a point and its closest point on the mesh.
struct SignedClosestPoint {
    /// GetSignedDistance's answer for the same point, mesh, bound and rule, to the last bit:
    /// negative inside, positive outside, +0 on the surface; its magnitude is closest.distance.
    double signedDistance;
    /// FindClosestPoint's answer for the same point, mesh and bound, field for field and bit for bit.
    ClosestPoint closest;
};

/// GetSignedDistance and FindClosestPoint at once, for one search: empty when no triangle lies
/// strictly closer than |maxDistance|, for a position that is not finite and for a mesh without
/// triangles (where both are empty). `method` decides the side as for GetSignedDistance.
///
/// Builds and caches the mesh's triangle tree, triangle numbering and sign record on first use.
/// Throws std::invalid_argument for a null mesh, MeshNotClosedError for SignMethod::Normal on a mesh that is not closed and consistently
/// oriented, and what the mesh library, an allocation or a build throws. Any number of threads may
/// query the same or different meshes at once; the mesh must not change or be destroyed meanwhile.
OZBL_EXPORT std::optional<SignedClosestPoint> GetSignedClosestPoint(
    const NoxMesh::StlBase::Handle::StlConstHandle& mesh, const std::array<float, 3>& position, double maxDistance,
    SignMethod method = SignMethod::Auto);

/// GetSignedClosestPoint for every position, results[i] answering positions[i]; each answer is
/// identical to the single query's, whatever the thread count, so its signed distance is
/// GetSignedDistances's and its record FindClosestPoints's. Runs in parallel on the threads of the
/// caller's task arena (limit them by calling from inside a smaller arena). `results` must be as
/// long as `positions` (std::invalid_argument otherwise). Same errors and threading rules as the
/// single query, and OperationCancelled when the task group the caller runs in is cancelled before
/// the call has answered every point (also during a first build of the mesh's records, when no
/// other caller waits for that build); on an exception the results are unspecified.
OZBL_EXPORT void GetSignedClosestPoints(const NoxMesh::StlBase::Handle::StlConstHandle& mesh,
                                        std::span<const std::array<float, 3>> positions, double maxDistance,
                                        std::span<std::optional<SignedClosestPoint>> results,
                                        SignMethod method = SignMethod::Auto);

/// GetSignedClosestPoints with a progress callback, told the points answered so far; its
/// ProgressAnswer::Stop ends the call with OperationCancelled (BatchProgressCallback).
OZBL_EXPORT void GetSignedClosestPoints(const NoxMesh::StlBase::Handle::StlConstHandle& mesh,
                                        std::span<const std::array<float, 3>> positions, double maxDistance,
                                        std::span<std::optional<SignedClosestPoint>> results, SignMethod method,
                                        const BatchProgressCallback& progress);

/// GetSignedClosestPoint of a position given in double (three consecutive doubles), converted as
/// FindClosestPoint's double form converts it: a position that floats hold exactly answers as in the
/// float form, bit for bit. Same rules as the float form otherwise.
OZBL_EXPORT std::optional<SignedClosestPoint> GetSignedClosestPoint(
    const NoxMesh::StlBase::Handle::StlConstHandle& mesh, std::span<const double, 3> position, double maxDistance,
    SignMethod method = SignMethod::Auto);

/// GetSignedClosestPoints of positions given in double, each answered as the single double form.
OZBL_EXPORT void GetSignedClosestPoints(const NoxMesh::StlBase::Handle::StlConstHandle& mesh,
                                        std::span<const std::array<double, 3>> positions, double maxDistance,
                                        std::span<std::optional<SignedClosestPoint>> results,
                                        SignMethod method = SignMethod::Auto, const BatchProgressCallback& progress = {});

}  // namespace MeshQueries
