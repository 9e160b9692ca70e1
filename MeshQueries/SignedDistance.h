#pragma once
/// @file
/// Signed distances from points to a mesh: the distance GetDistanceToStl measures, negative inside.
/// For one point or for many points at once. Exported from the shared library; the precision of
/// the magnitude is that of GetDistanceToStl (README.md, "Precision of the answers").
///
/// Questions without an answer (docs/reference.md, "Questions without an answer"): a null mesh is
/// std::invalid_argument; a mesh without triangles, and a position with a coordinate that is not finite,
/// get no answer (an empty optional).

#include <array>
#include <optional>
#include <span>

#include "MeshQueries/OperationCancelled.h"
#include "MeshQueries/Progress.h"
#include "MeshQueries/SignMethod.h"
#include "Platform/Mesh/StlHandle.h"
#include "Utils/Export.h"

namespace MeshQueries {

/// The signed distance from `position` (host length unit, the mesh's frame) to the mesh, when a
/// triangle lies strictly closer than |maxDistance|; empty otherwise, for a position that is not
/// finite, and for a mesh without triangles. Its magnitude is bit-identical to what GetDistanceToStl
/// answers for the same point, mesh and bound; it is negative inside the mesh, positive outside and
/// +0 on the surface.
///
/// The side follows `method`. With the pseudonormal rule (SignMethod::Normal, or Auto on a closed,
/// consistently oriented mesh) the sign is that of the angle-weighted pseudonormal of the face,
/// edge or corner the closest point lies on, which is exact for every point off the surface, but
/// where a degenerate triangle touches that feature, or where the point is so close to the surface
/// that rounding could decide, the winding number decides instead. On a mesh with needle-thin
/// triangles or sharply folded edges, where rounding can hide which feature is nearest, the side is
/// taken from the mesh's crossings along a ray wherever they can be decided. With the winding rule
/// (SignMethod::Winding, or Auto on any other mesh) the point is inside where the winding number
/// exceeds 1/2, decided beyond the error bound of its evaluation. Outside means on the side the
/// triangles' right-hand normals point to, except that on a closed, consistently oriented mesh a
/// connected surface whose normals point inward (negative enclosed volume) and that lies inside no
/// other surface is read turned around, together with every surface inside it: such a mesh is the
/// solid it bounds, with its cavities, by every rule, as ray parity has it.
///
/// Builds and caches the mesh's triangle tree and sign record on first use. Throws
/// std::invalid_argument for a null mesh, MeshNotClosedError for SignMethod::Normal on a mesh that is not closed and consistently oriented,
/// and what the mesh library, an allocation or a build throws. Any number of threads may query the
/// same or different meshes at once; the mesh must not change or be destroyed meanwhile.
OZBL_EXPORT std::optional<double> GetSignedDistance(const NoxMesh::StlBase::Handle::StlConstHandle& mesh,
                                                    const std::array<float, 3>& position, double maxDistance,
                                                    SignMethod method = SignMethod::Auto);

/// GetSignedDistance for every position, results[i] answering positions[i]; each answer is
/// identical to the single query's, whatever the thread count. Runs in parallel on the threads of
/// the caller's task arena (limit them by calling from inside a smaller arena). `results` must be as
/// long as `positions` (std::invalid_argument otherwise). Same errors and threading rules as
/// GetSignedDistance, and OperationCancelled when the task group the caller runs in is cancelled
/// before the call has answered every point (also during a first build of the mesh's records, when
/// no other caller waits for that build); on an exception the results are unspecified.
OZBL_EXPORT void GetSignedDistances(const NoxMesh::StlBase::Handle::StlConstHandle& mesh,
                                    std::span<const std::array<float, 3>> positions, double maxDistance,
                                    std::span<std::optional<double>> results, SignMethod method = SignMethod::Auto);

/// GetSignedDistances with a progress callback, told the points answered so far; its
/// ProgressAnswer::Stop ends the call with OperationCancelled (BatchProgressCallback).
OZBL_EXPORT void GetSignedDistances(const NoxMesh::StlBase::Handle::StlConstHandle& mesh,
                                    std::span<const std::array<float, 3>> positions, double maxDistance,
                                    std::span<std::optional<double>> results, SignMethod method,
                                    const BatchProgressCallback& progress);

/// GetSignedDistance of a position given in double (three consecutive doubles), converted as
/// FindClosestPoint's double form converts it: a position that floats hold exactly answers as in the
/// float form, bit for bit. Same rules as the float form otherwise.
OZBL_EXPORT std::optional<double> GetSignedDistance(const NoxMesh::StlBase::Handle::StlConstHandle& mesh,
                                                    std::span<const double, 3> position, double maxDistance,
                                                    SignMethod method = SignMethod::Auto);

/// GetSignedDistances of positions given in double, each answered as the single double form.
OZBL_EXPORT void GetSignedDistances(const NoxMesh::StlBase::Handle::StlConstHandle& mesh,
                                    std::span<const std::array<double, 3>> positions, double maxDistance,
                                    std::span<std::optional<double>> results, SignMethod method = SignMethod::Auto,
                                    const BatchProgressCallback& progress = {});

}  // namespace MeshQueries
