#pragma once
/// @file
/// Which side of a mesh a point lies on: outside, inside, on the surface within a tolerance the
/// caller gives, or no answer for a point that is not finite. For one point or for many points at
/// once. Exported from the shared library.
///
/// Questions without an answer (docs/reference.md, "Questions without an answer"): a null mesh is
/// std::invalid_argument; a mesh without triangles, and a position with a coordinate that is not finite,
/// get no answer (Side::Undefined).

#include <array>
#include <cstdint>
#include <span>

#include "MeshQueries/OperationCancelled.h"
#include "MeshQueries/Progress.h"
#include "MeshQueries/SignMethod.h"
#include "Platform/Mesh/StlHandle.h"
#include "Utils/Export.h"

namespace MeshQueries {

/// The side of a mesh a point lies on.
enum class Side : std::uint8_t {
    /// Outside the mesh, farther from its surface than the tolerance: IsInside says false.
    Outside,
    /// Inside the mesh, farther from its surface than the tolerance: IsInside says true.
    Inside,
    /// A triangle of the mesh lies strictly closer than the tolerance: exactly where
    /// GetDistanceToStl, with the tolerance as its bound, answers.
    OnSurface,
    /// No answer: the point has a coordinate that is not finite, or the mesh has no triangles.
    Undefined,
};

/// The name of a side as tools print it: "outside", "inside", "surface" or "undefined".
/// Any thread; the string is static.
OZBL_EXPORT const char* SideName(Side side);

/// The side of the mesh that `position` (host length unit, the mesh's frame) lies on: OnSurface
/// where a triangle lies strictly closer than |tolerance| (so never for a tolerance of 0),
/// otherwise Inside or Outside exactly as IsInside(mesh, position, method) answers, by the same
/// rules and the same steps; Undefined for a position with a coordinate that is not finite and for
/// a mesh without triangles. The position goes into the mesh's integer unit as GetDistanceToStl
/// converts it, and the mesh is held in hybrid state 0 for the call.
///
/// Builds and caches the mesh's triangle tree and sign record on first use. Throws
/// std::invalid_argument for a null mesh, MeshNotClosedError for SignMethod::Normal on a mesh that
/// is not closed and consistently oriented, and what the mesh library, an allocation or a build
/// throws. Any number of threads may query the same or different meshes at once; the mesh must not
/// change or be destroyed meanwhile.
OZBL_EXPORT Side ClassifyPoint(const NoxMesh::StlBase::Handle::StlConstHandle& mesh, const std::array<float, 3>& position,
                               double tolerance, SignMethod method = SignMethod::Auto);

/// ClassifyPoint for every position, results[i] answering positions[i], identical to the single
/// query's whatever the thread count. Runs in parallel on the threads of the caller's task arena.
/// `results` must be as long as `positions` (std::invalid_argument otherwise). Same errors and
/// threading rules as ClassifyPoint, and OperationCancelled when the task group the caller runs in
/// is cancelled before the call has answered every point (also during a first build of the mesh's
/// records, when no other caller waits for that build); on an exception the results are
/// unspecified.
OZBL_EXPORT void ClassifyPoints(const NoxMesh::StlBase::Handle::StlConstHandle& mesh,
                                std::span<const std::array<float, 3>> positions, double tolerance,
                                std::span<Side> results, SignMethod method = SignMethod::Auto);

/// ClassifyPoints with a progress callback, told the points answered so far; its
/// ProgressAnswer::Stop ends the call with OperationCancelled (BatchProgressCallback).
OZBL_EXPORT void ClassifyPoints(const NoxMesh::StlBase::Handle::StlConstHandle& mesh,
                                std::span<const std::array<float, 3>> positions, double tolerance,
                                std::span<Side> results, SignMethod method, const BatchProgressCallback& progress);

}  // namespace MeshQueries
