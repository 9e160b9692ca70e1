#include "MeshQueries/QueryCache.h"

#include <stdexcept>

#include <tbb/spin_rw_mutex.h>

#include "MeshQueries/GetTriangleTree.h"
#include "MeshQueries/M3DSignRecord.h"
#include "MeshQueries/M3DTriangleNumbering.h"
#include "MeshQueries/MeshPropertyLookup.h"
#include "MeshQueries/PreparedMesh.h"
#include "MeshQueries/detail/parallel/CallControl.h"

namespace MeshQueries {

namespace {

using StlConstHandle = NoxMesh::StlBase::Handle::StlConstHandle;

const MStlBase& Present(const char* query, const StlConstHandle& mesh) {
    if (!mesh) throw std::invalid_argument(std::string(query) + ": no mesh");
    return *mesh.GetStl();
}

// The property of that type on the mesh, or null. The property lives as long as the mesh.
template <template <class> class Property>
MeshProperty<Property>* Stored(const MStlBase& mesh) {
    tbb::spin_rw_mutex::scoped_lock lock(ThreadSafePropertyBase::GetSharedMutex(), /*write=*/false);
    return FindMeshProperty<Property>(&mesh);
}

// Calls visit(property) for each property of the cached records on the mesh.
template <class Visit>
void ForEachStoredRecord(const MStlBase& mesh, Visit visit) {
    if (auto* property = Stored<M3DSignRecordProperty>(mesh)) visit(*property);
    if (auto* property = Stored<M3DTriangleNumberingProperty>(mesh)) visit(*property);
    if (auto* property = Stored<M3DTriangleTreeProperty>(mesh)) visit(*property);
}

}  // namespace

void PrepareMeshQueries(const StlConstHandle& mesh, Prepared records) {
    PrepareMeshQueries(mesh, records, BatchProgressCallback());
}

void PrepareMeshQueries(const StlConstHandle& mesh, Prepared records, const BatchProgressCallback& progress) {
    const detail::MeshEntry entry("PrepareMeshQueries", mesh);
    if ((records & (Prepared::All | Prepared::WideView)) != records)
        throw std::invalid_argument("PrepareMeshQueries: unknown records");
    if (!entry || records == Prepared::None) return;
    const bool tree = Names(records, Prepared::Tree), numbering = Names(records, Prepared::Numbering),
               sign = Names(records, Prepared::SignRecord), view = Names(records, Prepared::WideView);
    detail::RunCancellably([&](detail::CallControl& call) {
        call.SetProgress(progress, static_cast<std::uint64_t>(tree) + numbering + sign + view);
        // Each step builds its record (the tree first, if the record needs it and it is not there)
        // in the record's own arena; a cancellation between the steps ends the call.
        if (tree) {
            entry.Tree(&call);
            call.Advance(1);
            detail::ThrowIfCancelled();
        }
        if (numbering) {
            entry.Numbering(&call);
            call.Advance(1);
            detail::ThrowIfCancelled();
        }
        if (sign) {
            entry.SignRecord(&call);
            call.Advance(1);
            detail::ThrowIfCancelled();
        }
        if (view) {
            // Built in this call's arena, beside searches that may read the tree meanwhile (they
            // walk its records until the view is published); a cancelled build keeps nothing.
            entry.TreeWithWideView(&call);
            detail::ThrowIfCancelled();
            call.Advance(1);
        }
    });
}

std::uint64_t GetCachedQueryBytes(const StlConstHandle& mesh) {
    std::uint64_t bytes = 0;
    ForEachStoredRecord(Present("GetCachedQueryBytes", mesh), [&](auto& property) { bytes += property.RecordBytes(); });
    return bytes;
}

void ReleaseCachedQueryData(const StlConstHandle& mesh) {
    // The records built from the tree go first; each keeps going for whoever still holds it.
    ForEachStoredRecord(Present("ReleaseCachedQueryData", mesh), [](auto& property) { property.ReleaseRecord(); });
}

}  // namespace MeshQueries
