/*
 * Follows the triangle tree property of a mesh through its life: made by the first query, kept by
 * a wrapper in the mesh's dependency slot, reused, invalidated, rebuilt and destroyed with the
 * mesh. Two ways of invalidating are kept apart: mesh events 0, 8 and 14 free the record, while
 * clearing the Geometry validity field keeps the record for a refill. A build probe counts the
 * builds and can make them fail. Access to the stored wrapper and property is made under the
 * shared mutex, as a reader for lookups and as a writer where a wrapper may be created.
 */
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <tbb/spin_rw_mutex.h>

#include "MeshQueries/GetTriangleTree.h"
#include "Platform/Mesh/MStlBase.h"
#include "Platform/Mesh/ThreadSafePropertyBase.h"
#include "tests/MeshQueries/TestMeshes.h"
#include "tests/MeshQueries/TreeChecks.h"

namespace {

using MeshQueries::TriangleTreeDependencyWrapper;
using MeshQueries::TriangleTreeThreadSafeProperty;
using NoxMesh::StlBase::Handle::StlConstHandle;

// The index can lie past the end of the slot vector, as it does before the first query, so it may
// be used for access only once the vector has grown that far.
std::uint64_t WrapperSlot(const MStlBase& mesh) {
    return NoxMesh::StlBase::Handle::GetDepTypeIndex<TriangleTreeDependencyWrapper>(&mesh);
}

// Returns null while the mesh has no wrapper, and also when the wrapper has no entry yet. The spin
// mutex is not recursive, so a test that already holds it as a writer calls
// FindTriangleTreeProperty directly.
TriangleTreeThreadSafeProperty* StoredProperty(const MStlBase& mesh) {
    tbb::spin_rw_mutex::scoped_lock lock(MeshQueries::ThreadSafePropertyBase::GetSharedMutex(), false);
    return MeshQueries::FindTriangleTreeProperty(&mesh);
}

class TriangleTreeProperty : public ::testing::Test {
protected:
    std::unique_ptr<MStlBase> mesh = ozbl_test::MakeMesh({ozbl_test::RandomTriangles(1500, 100000, 61),
                                                       ozbl_test::RandomTriangles(20, 100000, 62)});
    // Declared after the mesh it is constructed from, so it is destroyed while that mesh still
    // exists.
    ozbl_test::BuildProbe probe{*mesh};

    MeshQueries::M3DTriangleTree* Query() { return MeshQueries::GetTriangleTree(StlConstHandle(mesh.get())); }
};

TEST_F(TriangleTreeProperty, TheFirstQueryStoresOneWrapperAndOnePropertyAndBuildsOnce) {
    // The vector must still be too short to contain the slot, which shows that the query is what
    // creates it.
    ASSERT_LT(mesh->GetDependencySlots().size(), WrapperSlot(*mesh) + 1);
    MeshQueries::M3DTriangleTree* record = Query();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(mesh->GetDependencySlots().size(), WrapperSlot(*mesh) + 1);
    // Growing the vector up to the wrapper's slot must leave the slots before it null, so that
    // they still read as unused.
    for (std::uint64_t i = 0; i < WrapperSlot(*mesh); ++i) EXPECT_EQ(mesh->GetDependencySlots()[i], nullptr) << i;
    auto* wrapper = dynamic_cast<TriangleTreeDependencyWrapper*>(mesh->GetDependencySlots()[WrapperSlot(*mesh)]);
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(wrapper->size(), 1u);
    EXPECT_TRUE(wrapper->exist(std::wstring()));
    EXPECT_EQ(wrapper->GetMesh(), mesh.get());
    // The wrapper is the sole owner of the property, and the query leaves no extra reference
    // behind that could keep the property alive after the mesh is gone.
    EXPECT_EQ(wrapper->get(std::wstring()).use_count(), 1);
    EXPECT_EQ(probe.Builds(), 1);
    ozbl_test::ExpectTreeDescribesMesh(*record, *mesh);
}

TEST_F(TriangleTreeProperty, ALaterQueryReusesTheRecordWithoutBuildingOrWriting) {
    MeshQueries::M3DTriangleTree* record = Query();
    const tbb::task_group* group = StoredProperty(*mesh)->GetTaskGroup();

    // Holding the lock as a reader lets only readers in: a query that wanted to write would hang.
    std::future<MeshQueries::M3DTriangleTree*> again;
    {
        // The future is declared outside this block because one from std::async waits in its
        // destructor. If the assertion below fails, the reader lock is released first, and a query
        // stuck on the writer lock can then finish instead of hanging the test.
        tbb::spin_rw_mutex::scoped_lock reader(MeshQueries::ThreadSafePropertyBase::GetSharedMutex(), false);
        again = std::async(std::launch::async, [this] { return Query(); });
        ASSERT_EQ(again.wait_for(std::chrono::seconds(30)), std::future_status::ready)
            << "the query waited for the writer lock";
    }
    EXPECT_EQ(again.get(), record);
    EXPECT_EQ(probe.Builds(), 1);
    EXPECT_EQ(StoredProperty(*mesh)->GetTaskGroup(), group);
}

TEST_F(TriangleTreeProperty, AWrapperWithoutEntryIsReused) {
    {
        // The lock must be given up before the query further down, which needs the same mutex and
        // would otherwise wait for its own thread.
        tbb::spin_rw_mutex::scoped_lock writer(MeshQueries::ThreadSafePropertyBase::GetSharedMutex(), true);
        // The second argument decides what happens when there is no wrapper: false reports null
        // and leaves the slots alone, true creates one. Creation changes the mesh's slot vector,
        // hence the writer lock.
        ASSERT_EQ(MeshQueries::GetDependencyWrapper(mesh.get(), false), nullptr);
        ASSERT_NE(MeshQueries::GetDependencyWrapper(mesh.get(), true), nullptr);
    }
    IStlDependency* wrapper = mesh->GetDependencySlots()[WrapperSlot(*mesh)];
    EXPECT_EQ(StoredProperty(*mesh), nullptr);
    ASSERT_NE(Query(), nullptr);
    EXPECT_EQ(mesh->GetDependencySlots()[WrapperSlot(*mesh)], wrapper);
    EXPECT_NE(StoredProperty(*mesh), nullptr);
}

// A slot taken by another library's dependency is neither overwritten (which would leak that
// dependency and pull it from under its owner) nor used: the query fails and names the slot.
TEST_F(TriangleTreeProperty, ASlotHoldingAnotherTypeOfDependencyIsLeftAloneAndNamed) {
    struct ForeignDependency : IStlDependency {};
    std::vector<IStlDependency*>& slots = mesh->GetDependencySlots();
    // The vector may not reach the slot yet. Added entries are null, and a vector that is already
    // long enough keeps its contents.
    if (slots.size() <= WrapperSlot(*mesh)) slots.resize(WrapperSlot(*mesh) + 1, nullptr);
    IStlDependency* const foreign = new ForeignDependency;  // owned by the mesh from here on
    slots[WrapperSlot(*mesh)] = foreign;
    const std::size_t callbacksBefore = mesh->GetNumberOfCallbacks();
    const std::size_t bitsBefore = mesh->GetValidity().GetField(ValidityField::Geometry).GetNumberOfBits();

    for (int attempt = 0; attempt < 2; ++attempt) {  // the lock is given back: a second query gets as far
        try {
            Query();
            ADD_FAILURE() << "the query used a slot of another type";
        } catch (const std::logic_error& error) {
            // With slot index 3, for example, the message has to contain the text "slot 3".
            EXPECT_NE(std::string(error.what()).find("slot " + std::to_string(WrapperSlot(*mesh))), std::string::npos)
                << error.what();
        }
        EXPECT_EQ(mesh->GetDependencySlots()[WrapperSlot(*mesh)], foreign) << attempt;
    }
    tbb::spin_rw_mutex::scoped_lock writer(MeshQueries::ThreadSafePropertyBase::GetSharedMutex(), true);
    // A foreign object in the slot reads as no wrapper when none is to be created, and it becomes
    // a logic_error once creation is asked for, since the slot cannot be filled.
    EXPECT_EQ(MeshQueries::GetDependencyWrapper(mesh.get(), false), nullptr);
    EXPECT_THROW(MeshQueries::GetDependencyWrapper(mesh.get(), true), std::logic_error);
    EXPECT_EQ(MeshQueries::FindTriangleTreeProperty(mesh.get()), nullptr);
    // The property made for the failed query unhooked itself again.
    EXPECT_EQ(mesh->GetNumberOfCallbacks(), callbacksBefore);
    EXPECT_EQ(mesh->GetValidity().GetField(ValidityField::Geometry).GetNumberOfBits(), bitsBefore);
    EXPECT_EQ(probe.Builds(), 0);
}

// The task group's context is bound under the property's isolated context: cancelling that context
// cancels the build started afterwards (it never runs, and the property stays not valid). Once the
// context is reset, the next query builds as usual.
TEST_F(TriangleTreeProperty, CancellingTheIsolatedContextCancelsTheBuild) {
    // This first query builds once and puts the property on the mesh, so there is a context to
    // cancel and the later counts start from 1.
    Query();
    TriangleTreeThreadSafeProperty* stored = StoredProperty(*mesh);
    stored->GetContext().cancel_group_execution();
    // Without this the property would still be valid, EnsureValidInArena would return at once, and
    // the cancelled context would not be put to the test.
    mesh->InvalidateField(ValidityField::Geometry);
    stored->EnsureValidInArena();
    // A cancelled build does not throw. The property stays invalid, no error is stored and the
    // waiter count falls back to 0, so IsValid is what tells a direct caller that nothing was
    // built.
    EXPECT_FALSE(stored->GetProperty().IsValid());
    EXPECT_EQ(probe.Builds(), 1) << "the build ran under a cancelled context";
    EXPECT_EQ(stored->GetError(), nullptr);
    EXPECT_EQ(stored->GetWaiterCount(), 0u);

    // A cancelled context stays cancelled until it is reset, and a reset is allowed only when no
    // work is running in it. Here EnsureValidInArena has already returned.
    stored->GetContext().reset();
    MeshQueries::M3DTriangleTree* record = Query();
    EXPECT_EQ(probe.Builds(), 2);
    EXPECT_TRUE(stored->GetProperty().IsValid());
    ozbl_test::ExpectTreeDescribesMesh(*record, *mesh);
}

TEST_F(TriangleTreeProperty, ListensToGeometryTopologyAndSurfaceListEventsOnly) {
    Query();
    const auto& property = StoredProperty(*mesh)->GetProperty();
    for (int id = 0; id <= kMaxStlEventId; ++id) {
        // The loop includes kMaxStlEventId itself, and the comparison works both ways: an extra
        // subscription fails the test just as a missing one does.
        EXPECT_EQ(property.IsEventEnabled(static_cast<MStlCallBackEventID>(id)), id == 0 || id == 8 || id == 14) << id;
    }
}

// Edits that raise events 0, 8 or 14 free the record; the next query builds a new one.
TEST_F(TriangleTreeProperty, AChangeOfTheMeshFreesTheRecordAndTheNextQueryBuildsAgain) {
    struct Edit {
        const char* name;
        void (*apply)(MStlBase&);
    };
    const Edit edits[] = {
        {"move a vertex (0)", [](MStlBase& m) {
             auto* e = m.GetSurface(0)->GetFirstTriangle();
             m.MoveVertex(const_cast<MStlVertex*>(e->GetData().GetVertexPtr(0)), 7, 7, 7);
         }},
        {"add a triangle (0, 8)", [](MStlBase& m) {
             m.AddTriangle(m.GetSurface(1), m.AddVertex(0, 0, 0), m.AddVertex(9, 0, 0), m.AddVertex(0, 9, 0));
         }},
        {"remove a triangle (0, 8)", [](MStlBase& m) {
             m.RemoveTriangle(m.GetSurface(1), const_cast<MStlBase::TriangleElement*>(m.GetSurface(1)->GetFirstTriangle()));
         }},
        {"add a surface (14)", [](MStlBase& m) { m.AddSurface(L"new"); }},
    };
    Query();
    // The query above is build 1, and the four edits take the count to 2, 3, 4 and 5. Adding or
    // removing a triangle raises two events but still costs a single rebuild, because building
    // waits for the next query.
    int builds = 1;
    for (const Edit& edit : edits) {
        // This reference is taken before the edit and read after it, which works because the edit
        // frees the record but leaves the property itself in place.
        auto& property = StoredProperty(*mesh)->GetProperty();
        edit.apply(*mesh);
        EXPECT_FALSE(property.IsValid()) << edit.name;
        // The record goes away during the edit and not at the next query, so a record pointer
        // obtained before the edit must not be used after it.
        EXPECT_EQ(property.GetTree(), nullptr) << edit.name;
        MeshQueries::M3DTriangleTree* rebuilt = Query();
        EXPECT_EQ(probe.Builds(), ++builds) << edit.name;
        ozbl_test::ExpectTreeDescribesMesh(*rebuilt, *mesh);
    }
}

TEST_F(TriangleTreeProperty, RenamingAndRecolouringChangeNothing) {
    MeshQueries::M3DTriangleTree* record = Query();
    mesh->SetName(L"renamed");
    mesh->SetSurfaceColour(mesh->GetSurface(0), 0x123456u);
    // Hiding a surface needs no rebuild, because the surface list used for building keeps hidden
    // surfaces and the tree covers their triangles either way.
    mesh->SetSurfaceHidden(mesh->GetSurface(1), true);
    // The property holds its validity bit in the Geometry field, so clearing these two other
    // fields leaves it valid.
    mesh->InvalidateField(ValidityField::Topology);
    mesh->InvalidateField(ValidityField::Appearance);
    EXPECT_TRUE(StoredProperty(*mesh)->GetProperty().IsValid());
    EXPECT_EQ(Query(), record);
    EXPECT_EQ(probe.Builds(), 1);
}

// Clearing the geometry validity field keeps the record: the next query refills that same record.
TEST_F(TriangleTreeProperty, ClearingTheValidityFieldKeepsAndRefillsTheRecord) {
    MeshQueries::M3DTriangleTree* record = Query();
    const tbb::task_group* group = StoredProperty(*mesh)->GetTaskGroup();
    ASSERT_NE(group, nullptr);
    // The first query was build 1, so starting at 2 makes the round number equal to the expected
    // build count.
    for (int round = 2; round <= 3; ++round) {
        mesh->InvalidateField(ValidityField::Geometry);
        EXPECT_FALSE(StoredProperty(*mesh)->GetProperty().IsValid());
        // Between the clearing and the next query the record still exists but is out of date. A
        // non-null tree is therefore no proof of a usable one, and IsValid has to be asked as
        // well.
        EXPECT_EQ(StoredProperty(*mesh)->GetProperty().GetTree(), record);
        EXPECT_EQ(Query(), record);
        EXPECT_EQ(probe.Builds(), round);
        EXPECT_EQ(StoredProperty(*mesh)->GetTaskGroup(), group) << "the task group is made once";
        ozbl_test::ExpectTreeDescribesMesh(*record, *mesh);
    }
}

TEST_F(TriangleTreeProperty, AFailedBuildReachesTheCallerAndTheNextQueryBuildsAgain) {
    probe.failBuilds = true;
    EXPECT_THROW(Query(), ozbl_test::BuildFailure);
    TriangleTreeThreadSafeProperty* stored = StoredProperty(*mesh);
    ASSERT_NE(stored, nullptr) << "the property stays on the mesh";
    EXPECT_FALSE(stored->GetProperty().IsValid());
    // The exception stays stored on the property after it has reached the caller. It does not
    // block later attempts, and a build that succeeds clears it.
    EXPECT_NE(stored->GetError(), nullptr);
    EXPECT_EQ(stored->GetWaiterCount(), 0u);
    EXPECT_THROW(Query(), ozbl_test::BuildFailure);
    EXPECT_EQ(probe.Builds(), 2) << "each query after a failure builds anew";

    probe.failBuilds = false;
    MeshQueries::M3DTriangleTree* record = Query();
    EXPECT_EQ(probe.Builds(), 3);
    EXPECT_EQ(StoredProperty(*mesh), stored);
    EXPECT_TRUE(stored->GetProperty().IsValid());
    EXPECT_EQ(stored->GetError(), nullptr);
    ozbl_test::ExpectTreeDescribesMesh(*record, *mesh);
}

TEST(TriangleTreePropertyLifecycle, ANewPropertyIsNotValidAndLeavesTheMeshCleanlyWhenDestroyed) {
    const auto mesh = ozbl_test::MakeMesh({ozbl_test::RandomTriangles(10, 1000, 71)});
    const std::size_t bitsBefore = mesh->GetValidity().GetField(ValidityField::Geometry).GetNumberOfBits();
    const std::size_t callbacksBefore = mesh->GetNumberOfCallbacks();
    {
        // This property is made directly and is not stored in a dependency slot. Construction adds
        // one bit to the Geometry field and one callback to the mesh, while the arena and the
        // record wait for the first EnsureValidInArena.
        TriangleTreeThreadSafeProperty property{StlConstHandle(mesh.get())};
        EXPECT_FALSE(property.GetProperty().IsValid());
        EXPECT_EQ(property.GetProperty().GetTree(), nullptr);
        EXPECT_EQ(property.GetTaskGroup(), nullptr);
        EXPECT_FALSE(property.IsArenaInitialised());
        EXPECT_EQ(mesh->GetValidity().GetField(ValidityField::Geometry).GetNumberOfBits(), bitsBefore + 1);
        EXPECT_EQ(mesh->GetNumberOfCallbacks(), callbacksBefore + 1);

        ozbl_test::BuildProbe probe(*mesh);
        property.EnsureValidInArena();
        EXPECT_TRUE(property.IsArenaInitialised());
        EXPECT_TRUE(property.GetProperty().IsValid());
        ASSERT_NE(property.GetProperty().GetTree(), nullptr);
        ozbl_test::ExpectTreeDescribesMesh(*property.GetProperty().GetTree(), *mesh);
        property.EnsureValidInArena();  // finds the bit set under the lock and returns
        EXPECT_EQ(probe.Builds(), 1);
    }
    // The mesh outlives this property, so both registrations have to be undone by its destructor;
    // a callback left behind would refer to a destroyed object.
    EXPECT_EQ(mesh->GetValidity().GetField(ValidityField::Geometry).GetNumberOfBits(), bitsBefore);
    EXPECT_EQ(mesh->GetNumberOfCallbacks(), callbacksBefore);
}

// The mesh owns the property: destroying the mesh destroys it, after builds and failed builds alike.
TEST(TriangleTreePropertyLifecycle, AMeshDestroysItsPropertyWithItself) {
    for (const bool fail : {false, true}) {
        auto mesh = ozbl_test::MakeMesh({ozbl_test::RandomTriangles(1200, 10000, 72)});
        std::weak_ptr<TriangleTreeThreadSafeProperty> watch;
        {
            // The probe and the lock taken below both end with this block, before the mesh is
            // destroyed.
            ozbl_test::BuildProbe probe(*mesh);
            probe.failBuilds = fail;
            if (fail) {
                EXPECT_THROW(MeshQueries::GetTriangleTree(StlConstHandle(mesh.get())), ozbl_test::BuildFailure);
            } else {
                MeshQueries::GetTriangleTree(StlConstHandle(mesh.get()));
            }
            tbb::spin_rw_mutex::scoped_lock lock(MeshQueries::ThreadSafePropertyBase::GetSharedMutex(), true);
            // A weak pointer observes the property without owning it, so expiry after the reset
            // shows that the mesh's wrapper held the last reference.
            watch = MeshQueries::GetDependencyWrapper(mesh.get(), false)->get(std::wstring());
        }
        mesh.reset();
        EXPECT_TRUE(watch.expired()) << fail;
    }
}

}  // namespace
