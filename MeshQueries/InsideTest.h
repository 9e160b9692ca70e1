#pragma once
/// @file
/// Inside tests: is a point inside a mesh? For one point or for many points at once. Exported from
/// the shared library.
///
/// Questions without an answer (docs/reference.md, "Questions without an answer"): a null mesh is
/// std::invalid_argument; a mesh without triangles, and a position with a coordinate that is not finite,
/// get no answer (false, which the inside test cannot tell from outside: ClassifyPoint says Side::Undefined
/// for them).

#include <array>
#include <span>

#include "MeshQueries/OperationCancelled.h"
#include "MeshQueries/Progress.h"
#include "MeshQueries/SignMethod.h"
#include "Platform/Mesh/StlHandle.h"
#include "Utils/Export.h"

namespace MeshQueries {

/// Whether `position` (host length unit, the mesh's frame) lies inside the mesh, by the same rules
/// as GetSignedDistance's sign, without a bound: true exactly where an unbounded signed distance
/// would be negative, and also on the surface. False for a position that is not finite and for a
/// mesh without triangles (no answer; ClassifyPoint tells these apart from outside).
///
/// Builds and caches the mesh's triangle tree and sign record on first use. Throws
/// std::invalid_argument for a null mesh, MeshNotClosedError for SignMethod::Normal on a mesh that is not closed and consistently oriented,
/// and what the mesh library, an allocation or a build throws. Any number of threads may query the
/// same or different meshes at once; the mesh must not change or be destroyed meanwhile.
OZBL_EXPORT bool IsInside(const NoxMesh::StlBase::Handle::StlConstHandle& mesh, const std::array<float, 3>& position,
                          SignMethod method = SignMethod::Auto);

/// IsInside for every position, results[i] answering positions[i], identical to the single query's
/// whatever the thread count. Runs in parallel on the threads of the caller's task arena. `results`
/// must be as long as `positions` (std::invalid_argument otherwise). Same errors and threading rules
/// as IsInside, and OperationCancelled when the task group the caller runs in is cancelled before
/// the call has answered every point (also during a first build of the mesh's records, when no
/// other caller waits for that build); on an exception the results are unspecified.
OZBL_EXPORT void AreInside(const NoxMesh::StlBase::Handle::StlConstHandle& mesh,
                           std::span<const std::array<float, 3>> positions, std::span<bool> results,
                           SignMethod method = SignMethod::Auto);

/// AreInside with a progress callback, told the points answered so far; its ProgressAnswer::Stop
/// ends the call with OperationCancelled (BatchProgressCallback).
OZBL_EXPORT void AreInside(const NoxMesh::StlBase::Handle::StlConstHandle& mesh,
                           std::span<const std::array<float, 3>> positions, std::span<bool> results,
                           SignMethod method, const BatchProgressCallback& progress);

/// IsInside of a position given in double (three consecutive doubles), converted as
/// FindClosestPoint's double form converts it: a position that floats hold exactly answers as in the
/// float form. Same rules as the float form otherwise.
OZBL_EXPORT bool IsInside(const NoxMesh::StlBase::Handle::StlConstHandle& mesh, std::span<const double, 3> position,
                          SignMethod method = SignMethod::Auto);

/// AreInside of positions given in double, each answered as the single double form.
OZBL_EXPORT void AreInside(const NoxMesh::StlBase::Handle::StlConstHandle& mesh,
                           std::span<const std::array<double, 3>> positions, std::span<bool> results,
                           SignMethod method = SignMethod::Auto, const BatchProgressCallback& progress = {});

}  // namespace MeshQueries
