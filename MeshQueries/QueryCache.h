#pragma once
/// @file
/// The records a mesh's queries cache on it: building them ahead of the first query, how much
/// memory they hold, and letting go of them. Exported from the shared library.
///
/// Every query on a mesh builds what it needs at its first call and keeps it on the mesh (the
/// triangle tree with its side indexes, the triangle numbering, the sign record) until the mesh
/// changes. A build runs in a task arena of the record's own, made by the first call that needs the
/// record, with the concurrency of the arena that call runs in: every later build of that record on
/// that mesh (after a change or a release) runs with that same concurrency, whichever arena its
/// caller is in. Build ahead with PrepareMeshQueries from the arena whose threads the builds are to
/// use.

#include <cstdint>

#include "MeshQueries/OperationCancelled.h"
#include "MeshQueries/PreparedRecords.h"
#include "MeshQueries/Progress.h"
#include "Platform/Mesh/StlHandle.h"
#include "Utils/Export.h"

namespace MeshQueries {

/// Builds now, if they are not built yet, the records of `mesh` that `records` names, so that the
/// first query pays nothing for them: the queries afterwards answer exactly as without it and
/// build nothing more until the mesh changes or the records are released. Nothing for a mesh
/// without triangles or for Prepared::None. The mesh is held in hybrid state 0 for the call.
///
/// Waits on the calling thread; the builds run in parallel in the records' arenas (QueryCache.h
/// says with which concurrency; the wide view is built in the arena of the call, and a call that
/// finds another thread building the same view returns without waiting for it: the queries
/// search the tree's records, with the same answers, until it is published). Throws
/// std::invalid_argument for a null mesh or flags beyond Prepared::All | Prepared::WideView,
/// OperationCancelled when the task group the caller runs in is cancelled before
/// every record named is built (a build stops early only when no other caller waits for it, and
/// then keeps nothing; the records finished before stay), and what the mesh library, an allocation
/// or a build throws. Any number of threads may prepare and query the same or different meshes at
/// once; the mesh must not change or be destroyed meanwhile.
OZBL_EXPORT void PrepareMeshQueries(const NoxMesh::StlBase::Handle::StlConstHandle& mesh, Prepared records);

/// PrepareMeshQueries with a progress callback, told the records built so far (`total` is the
/// number named); its ProgressAnswer::Stop ends the call with OperationCancelled
/// (BatchProgressCallback). It is also asked while a build runs on the calling thread.
OZBL_EXPORT void PrepareMeshQueries(const NoxMesh::StlBase::Handle::StlConstHandle& mesh, Prepared records,
                                    const BatchProgressCallback& progress);

/// The bytes that the records cached on `mesh` hold now: the triangle tree's object array, nodes and
/// side indexes, the numbering and the sign record, by their capacities (a record whose build is
/// under way counts 0). 0 for a mesh never queried, one without triangles and after
/// ReleaseCachedQueryData. Throws std::invalid_argument for a null mesh. Any thread, at any time;
/// takes the process-wide lock of the mesh properties briefly.
OZBL_EXPORT std::uint64_t GetCachedQueryBytes(const NoxMesh::StlBase::Handle::StlConstHandle& mesh);

/// Lets go of the records cached on `mesh`, as a change of the mesh would: the next query on it
/// builds again what it needs. Safe while other threads run the queries of MeshQueries/ on the same
/// mesh: such a query under way goes on with the records it started with, and the last of those
/// queries frees them; a query that starts afterwards builds them again. The point operations of
/// Vantor::Utils (GetDistanceToStl and the relink and follow operations built on it) hold no share
/// of the tree, so that their concurrent queries stay as fast as they are: as with a change of the
/// mesh, do not release the mesh's records while one of them works on it. A record whose build is under way is left to that
/// build, which then keeps it. Throws std::invalid_argument for a null mesh; nothing for a mesh never
/// queried. Any thread; frees nothing under the process-wide lock.
OZBL_EXPORT void ReleaseCachedQueryData(const NoxMesh::StlBase::Handle::StlConstHandle& mesh);

}  // namespace MeshQueries
