#pragma once
// The entry of every exported query on one mesh, and what its per-point steps share: the mesh held
// readable, its tree, the unit and the squared bound.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "MeshQueries/M3DTriangleTree.h"
#include "MeshQueries/MeshReadHold.h"
#include "MeshQueries/detail/parallel/CallControl.h"
#include "Platform/Mesh/StlHandle.h"

namespace MeshQueries {
struct M3DTriangleNumbering;
struct M3DSignRecord;
}  // namespace MeshQueries

namespace MeshQueries::detail {

// False for a null mesh and for one whose properties record no triangles: such a mesh answers
// nothing, and is neither switched nor indexed.
bool HasTriangles(const NoxMesh::StlBase::Handle::StlConstHandle& mesh);

// Whether a batch query of `points` points on a mesh of `triangles` triangles builds the tree's
// wide view (when it is not there yet) before it searches: at least kWideViewBatchPoints points,
// and at least one per kWideViewTrianglesPerPoint triangles. The view's build costs about what
// searching a thirtieth to a tenth as many points as the tree has triangles saves with it (on one
// thread and on all), so below that the batch would not win its build back; a host that will run
// many smaller batches asks for it with PrepareMeshQueries.
inline constexpr std::uint64_t kWideViewBatchPoints = std::uint64_t{1} << 15;
inline constexpr std::uint64_t kWideViewTrianglesPerPoint = 32;
constexpr bool BatchBuildsWideView(std::uint64_t points, std::uint64_t triangles) {
    return points >= kWideViewBatchPoints && points * kWideViewTrianglesPerPoint >= triangles;
}

// Throws std::invalid_argument("<query>: results and positions differ in length") unless the two
// lengths are equal.
void CheckSameLength(const char* query, std::size_t positions, std::size_t results);

// What every query on one mesh shares: its tree (valid for the mesh's current state while the
// entry that made it holds the mesh), the unit and the squared bound. The closest-point and the
// sign queries extend it with their own records.
struct PreparedMesh {
    const M3DTriangleTree* tree;
    std::int32_t ie;
    double squaredBound;  // (double(IE) * maxDistance)^2, as GetDistanceToStl forms it
};

// The prologue of an exported query: a null mesh is an error (std::invalid_argument "<query>: no
// mesh"); a mesh with triangles is held in hybrid state 0 for the entry's lifetime; one without
// triangles is left alone and the entry is empty. The records the entry hands out are shared with
// it (ShareTriangleTree and the like), so they stay readable for the entry's lifetime even when the
// mesh's cached records are released meanwhile.
class MeshEntry {
public:
    MeshEntry(const char* query, const NoxMesh::StlBase::Handle::StlConstHandle& mesh);
    // The batch form: checks the lengths of the positions and the results first (CheckSameLength).
    // A batch large enough for it (BatchBuildsWideView) has the tree's wide view built with the
    // tree (Tree below).
    MeshEntry(const char* query, std::size_t positions, std::size_t results,
              const NoxMesh::StlBase::Handle::StlConstHandle& mesh);

    MeshEntry(const MeshEntry&) = delete;
    MeshEntry& operator=(const MeshEntry&) = delete;

    // Whether the mesh has triangles (and is held): only then is there anything to ask of it.
    explicit operator bool() const { return hold.has_value(); }
    const NoxMesh::StlBase::Handle::StlConstHandle& Handle() const { return mesh; }

    // The mesh's tree, numbering and sign record, each built first if needed (for `call` when
    // given) and shared with the entry at its first request; the tree with its wide view where the
    // entry's batch asks for one. Precondition: the entry is not empty. Not for concurrent use: the
    // call's steps ask before they go parallel.
    const M3DTriangleTree& Tree(CallControl* call = nullptr) const;
    // The tree with its wide view, built first if needed (in the calling thread's arena; none for
    // trees too small for one, and none kept when the call's group is cancelled meanwhile).
    const M3DTriangleTree& TreeWithWideView(CallControl* call = nullptr) const;
    const M3DTriangleNumbering& Numbering(CallControl* call = nullptr) const;
    const M3DSignRecord& SignRecord(CallControl* call = nullptr) const;
    // Reads IE, forms the squared bound and obtains the tree, in that order. Precondition: the entry
    // is not empty.
    PreparedMesh Prepare(double maxDistance, CallControl* call = nullptr) const;

private:
    NoxMesh::StlBase::Handle::StlConstHandle mesh;
    std::optional<MeshReadHold> hold;
    bool wideView = false;  // the tree is wanted with its wide view
    mutable std::shared_ptr<const M3DTriangleTree> tree;
    mutable std::shared_ptr<const M3DTriangleNumbering> numbering;
    mutable std::shared_ptr<const M3DSignRecord> sign;
};

}  // namespace MeshQueries::detail
