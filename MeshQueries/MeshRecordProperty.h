#pragma once
// A cached record derived from a mesh, kept on the mesh like the triangle tree: created not valid,
// thrown away by the same change notifications, and rebuilt by ThreadSafeProperty's one build.

#include <cstdint>
#include <memory>

#include "MeshQueries/BuildCheckpoint.h"
#include "Platform/Mesh/MStlBase.h"
#include "Platform/Mesh/MStlCallback.h"
#include "Platform/Mesh/MStlValidity.h"

namespace MeshQueries {

// Traits give the record type and how a build fills it:
//   using Record = ...;                                   // default-constructible, with
//                                                         // std::size_t Bytes() const
//   static void Fill(Record& record, const Handle& mesh, const BuildCheckpoint& checkpoint);
//                                                         // may throw; runs without the lock
// The record is refilled in place when it survived an invalidation through the validity registry,
// and made anew after a change notification, exactly as the triangle tree's record.
//
// Not synchronised by itself: ThreadSafeProperty runs the builds and publishes their outcome under
// the shared lock. The mesh must not change while a build or a query on it runs.
template <class Traits, class Handle>
class MeshRecordProperty : private MStlCallback {
public:
    using Record = typename Traits::Record;

    explicit MeshRecordProperty(const Handle& meshHandle)
        : MStlCallback(nullptr), mesh(meshHandle), validity(nullptr, nullptr) {
        // The mesh library treats its registry and callbacks as mutable state of a const mesh.
        MStlBase* target = const_cast<MStlBase*>(mesh.GetStl());
        target->GetValidity().Register(validity, ValidityField::Geometry, nullptr);
        _Initialise(target);
        _EnableEvent(MStlCallBackEventID::GeometryChanged);
        _EnableEvent(MStlCallBackEventID::TopologyChanged);
        _EnableEvent(MStlCallBackEventID::SurfaceListChanged);
        validity.Invalidate();
    }

    void Build(const BuildCheckpoint& checkpoint) {
        // Not make_shared: the share count stays off the record's own cache lines.
        if (!record) record = std::shared_ptr<Record>(std::make_unique<Record>());
        Traits::Fill(*record, mesh, checkpoint);
    }

    bool IsValid() const { return static_cast<bool>(validity); }
    void SetValidated() { validity.SetValidated(); }
    // The record; null before the first build and after a change notification.
    const Record* GetRecord() const { return record.get(); }
    // A share of the record, which keeps it alive after the property lets go of it; null when there
    // is none.
    std::shared_ptr<const Record> ShareRecord() const { return record; }
    // Lets go of the record and clears the bit, as a change notification does, but hands the record
    // over instead of destroying it: its last share frees it. The caller makes sure no build runs.
    std::shared_ptr<const Record> TakeRecord() {
        validity.Invalidate();
        return std::move(record);
    }
    // The bytes the record holds; 0 without one.
    std::uint64_t RecordBytes() const { return record ? record->Bytes() : 0; }
    const Handle& GetMesh() const { return mesh; }
    using MStlCallback::IsEventEnabled;

private:
    void OnStlEvent(MStlCallBackEventID, MStlBase*) override {
        record.reset();
        validity.Invalidate();
    }

    Handle mesh;
    MValidityBit validity;
    // Shared with the queries that read it, so that a release while they run leaves them their copy.
    std::shared_ptr<Record> record;
};

}  // namespace MeshQueries
