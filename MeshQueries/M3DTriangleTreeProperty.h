#pragma once
// The triangle tree property of a mesh: the cached tree record, its validity bit and the change
// callback that throws the record away when the mesh changes.

#include <cstdint>
#include <memory>

#include "MeshQueries/BuildCheckpoint.h"
#include "MeshQueries/M3DTriangleTree.h"
#include "Platform/Mesh/MStlCallback.h"
#include "Platform/Mesh/MStlValidity.h"
#include "Platform/Mesh/StlHandle.h"

namespace MeshQueries {

// The public base of the triangle tree property, ahead of the mesh library's callback base. It
// holds nothing and no code refers to it by name; it gives the property its virtual destructor,
// the first entry of the property's virtual table.
class M3DTriangleTreePropertyBase {
public:
    virtual ~M3DTriangleTreePropertyBase();

protected:
    M3DTriangleTreePropertyBase() = default;
};

// Created not valid and without a tree record. The validity bit is registered on the mesh's
// geometry field, so the mesh library may clear it on its own (the record is then kept and refilled
// by the next build); events 0, 8 and 14 free the record and clear the bit.
//
// Not synchronised by itself: ThreadSafeProperty runs the builds and publishes their outcome under
// the shared lock. The mesh must not change while a build or a query on it runs.
template <class Handle>
class M3DTriangleTreeProperty : public M3DTriangleTreePropertyBase, private MStlCallback {
public:
    explicit M3DTriangleTreeProperty(const Handle& mesh);
    ~M3DTriangleTreeProperty() override;

    // Brings the tree record up to date with the mesh, creating it when there is none. May throw
    // (also at `checkpoint`); the record then stays, in whatever state the failed build left it,
    // and is refilled next time.
    void BuildTriangleTree(const BuildCheckpoint& checkpoint = {});
    // What ThreadSafeProperty runs as the build task.
    void Build(const BuildCheckpoint& checkpoint) { BuildTriangleTree(checkpoint); }

    bool IsValid() const { return static_cast<bool>(validity); }
    void SetValidated() { validity.SetValidated(); }
    M3DTriangleTree* GetTree() const { return triangleTree.get(); }
    // A share of the record, which keeps it alive after the property lets go of it; null when there
    // is none.
    std::shared_ptr<const M3DTriangleTree> ShareTree() const { return triangleTree; }
    // Lets go of the record and clears the bit, as a change notification does, but hands the record
    // over instead of destroying it: its last share frees it. The caller makes sure no build runs.
    std::shared_ptr<const M3DTriangleTree> TakeRecord();
    // The bytes the record holds (its object array, nodes and side indexes); 0 without one.
    std::uint64_t RecordBytes() const;
    const Handle& GetMesh() const { return mesh; }
    // Which change notifications the property listens to.
    using MStlCallback::IsEventEnabled;

private:
    void OnStlEvent(MStlCallBackEventID event, MStlBase* changedMesh) override;

    Handle mesh;
    MValidityBit validity;
    // Shared with the queries that read it, so that a release while they run leaves them their copy.
    // Its own allocation, apart from the share count, which the queries write.
    std::shared_ptr<M3DTriangleTree> triangleTree;
};

extern template class M3DTriangleTreeProperty<NoxMesh::StlBase::Handle::StlConstHandle>;

}  // namespace MeshQueries
