// What outlives a mesh, what dies with it, and process-wide state of the stand-in mesh library.

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "Platform/Mesh/MStlBase.h"
#include "Platform/Mesh/MUnit.h"
#include "Platform/Mesh/StlHandle.h"
#include "Platform/Mesh/ThreadSafePropertyBase.h"

namespace {

using NoxMesh::StlBase::Handle::GetDepTypeIndex;
using NoxMesh::StlBase::Handle::StlBasePolicy;
using NoxMesh::StlBase::Handle::StlConstDependencyWrapper;

// Checks the lifetime rules between a mesh and what hangs on it: dependencies in its slots die
// with it, while callbacks, validity bits and handles may die before or after it. Two small probes
// make this visible, one registering itself as a callback when built, the other adding a validity
// bit and counting its own deletion. The HybridSwitch tests nest, race and fail a scoped state
// switch and expect the mesh back in its earlier state. The Unit test changes process-wide state
// and so has to put it back.
class Listener : public MStlCallback {
public:
    explicit Listener(MStlBase* m) : MStlCallback(m) { _EnableEvent(MStlCallBackEventID::GeometryChanged); }
};

// A dependency that owns a callback and a validity bit of its mesh, as a cache property would, and
// says when it is deleted.
struct CacheLike : IStlDependency {
    // The bit is built attached to no field; the body then ties it to the Geometry field.
    CacheLike(MStlBase* mesh, int& deleted) : listener(mesh), bit(nullptr, nullptr), deletedCount(deleted) {
        mesh->GetValidity().Register(bit, ValidityField::Geometry, nullptr);
    }
    ~CacheLike() override { ++deletedCount; }
    Listener listener;
    MValidityBit bit;
    // Refers to the test's counter, which must outlive the mesh because the destructor writes to
    // it while the mesh is being destroyed.
    int& deletedCount;
};

TEST(MeshLifetime, DependenciesAreDeletedWithTheirMesh) {
    int deleted = 0;
    auto mesh = std::make_unique<MStlBase>();
    auto& slots = mesh->GetDependencySlots();
    // Slots 0 and 2 stay null, so the mesh's cleanup has to cope with gaps between dependencies.
    slots.resize(4, nullptr);
    // The slots own these raw pointers: nothing in the test deletes them.
    slots[1] = new CacheLike(mesh.get(), deleted);
    slots[3] = new CacheLike(mesh.get(), deleted);
    auto* wrapper = new StlConstDependencyWrapper<std::shared_ptr<int>, StlBasePolicy>(mesh.get());
    wrapper->put(L"", std::make_shared<int>(5));
    // A weak pointer does not keep the value alive, so its expiry later shows that the wrapper was
    // destroyed along with what it stored.
    std::weak_ptr<int> stored = wrapper->get(L"");
    slots.push_back(wrapper);
    // One callback comes from each CacheLike's listener; the wrapper adds none.
    EXPECT_EQ(mesh->GetNumberOfCallbacks(), 2u);
    mesh.reset();
    EXPECT_EQ(deleted, 2);
    EXPECT_TRUE(stored.expired());
}

TEST(MeshLifetime, CallbacksAndBitsOutlivingTheirMeshAreDetached) {
    auto mesh = std::make_unique<MStlBase>();
    Listener listener(mesh.get());
    MValidityBit bit(nullptr, nullptr);
    mesh->GetValidity().Register(bit, ValidityField::Geometry, nullptr);
    // The handle's record outlives the mesh, and its object pointer turns null instead of
    // dangling.
    MStlHandle handle = mesh->GetHandle();
    ASSERT_EQ(handle.GetRecord()->object, mesh.get());
    mesh.reset();
    EXPECT_EQ(listener.GetAttachedMesh(), nullptr);
    EXPECT_EQ(handle.GetRecord()->object, nullptr);
    // A detached bit still works on its own, with no field behind it.
    bit.SetValidated();
    EXPECT_TRUE(bit);
    // Destroying the listener and the bit now must not touch the dead mesh (ASan would tell).
}

TEST(MeshLifetime, CallbacksAndBitsDestroyedFirstUnregister) {
    MStlBase mesh;
    {
        Listener listener(&mesh);
        // Attached through the constructor here, where the tests above use Register; both ways
        // must unregister on destruction.
        MValidityBit bit(&mesh.GetValidity().GetField(ValidityField::Topology), L"t");
        EXPECT_EQ(mesh.GetNumberOfCallbacks(), 1u);
        EXPECT_EQ(mesh.GetValidity().GetField(ValidityField::Topology).GetNumberOfBits(), 1u);
    }
    EXPECT_EQ(mesh.GetNumberOfCallbacks(), 0u);
    EXPECT_EQ(mesh.GetValidity().GetField(ValidityField::Topology).GetNumberOfBits(), 0u);
    mesh.AddSurface(L"s");  // would reach freed records otherwise
}

// Constructed before the first mesh registers, so destroyed at exit after everything the registry
// made for itself: the mesh's destructor still reaches its record (the sanitizer builds catch a
// record freed under it).
std::unique_ptr<MStlBase> gMeshKeptUntilExit;

// The expectations only cover normal use. The destruction order is exercised at process exit,
// after this test has already been reported.
TEST(MeshLifetime, AMeshWithStaticStorageMayOutliveTheRegistrysStaticDestruction) {
    gMeshKeptUntilExit = std::make_unique<MStlBase>(L"kept until exit");
    gMeshKeptUntilExit->AddVertex(1, 2, 3);
    const NoxMesh::StlBase::Handle::StlConstHandle handle(gMeshKeptUntilExit.get());
    EXPECT_EQ(handle.GetStl(), gMeshKeptUntilExit.get());
}

TEST(MeshLifetime, WrapperMapsNames) {
    MStlBase mesh;
    StlConstDependencyWrapper<int, StlBasePolicy> w(&mesh);
    EXPECT_FALSE(w.exist(L""));
    EXPECT_THROW(w.get(L""), std::out_of_range);
    w.put(L"", 1);
    // A second put under the same name replaces the value: 1 becomes 2 and the size stays 1.
    w.put(L"", 2);
    EXPECT_TRUE(w.exist(L""));
    EXPECT_EQ(w.get(L""), 2);
    EXPECT_EQ(w.size(), 1u);
}

TEST(MeshLifetime, DependencyTypeIndicesAreStableAndDistinct) {
    struct A {};
    struct B {};
    MStlBase mesh;
    const auto a = GetDepTypeIndex<A>(&mesh);
    // The index depends on the type alone, so a null mesh gives the same answer as a real one.
    const auto b = GetDepTypeIndex<B>(nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(GetDepTypeIndex<A>(nullptr), a);
    // Looking up by the type's name must reach the same index as the template.
    EXPECT_EQ(NoxMesh::StlBase::Handle::detail::DependencyTypeIndex(typeid(B).name()), b);
}

TEST(MeshLifetime, SharedMutexIsOneObject) {
    // With a separate mutex per call, lockers would not exclude each other.
    EXPECT_EQ(&MeshQueries::ThreadSafePropertyBase::GetSharedMutex(),
              &MeshQueries::ThreadSafePropertyBase::GetSharedMutex());
}

TEST(HybridSwitch, RestoresTheStateBeforeTheFirstSwitch) {
    MStlBase mesh;
    ASSERT_EQ(mesh.GetHybridState(), MStlHybrid::Idle);
    {
        MStlHybridTemporaryStateSwitch outer(&mesh, MStlHybrid::TriangleLists, nullptr);
        {
            // Asking for the state already held is allowed, and leaving this inner scope must not
            // restore Idle while the outer switch lives.
            MStlHybridTemporaryStateSwitch inner(&mesh, MStlHybrid::TriangleLists, nullptr);
            EXPECT_EQ(mesh.GetHybridState(), MStlHybrid::TriangleLists);
        }
        EXPECT_EQ(mesh.GetHybridState(), MStlHybrid::TriangleLists);
        // A different state is refused while a switch is held, and the refusal must leave the held
        // state alone.
        EXPECT_THROW(MStlHybridTemporaryStateSwitch(&mesh, MStlHybrid::Idle, nullptr), std::logic_error);
        EXPECT_EQ(mesh.GetHybridState(), MStlHybrid::TriangleLists);
    }
    EXPECT_EQ(mesh.GetHybridState(), MStlHybrid::Idle);
    EXPECT_THROW(MStlHybridTemporaryStateSwitch(nullptr, MStlHybrid::TriangleLists, nullptr), std::invalid_argument);
}

TEST(HybridSwitch, ManyThreadsHoldingTheSameStateRestoreOnce) {
    MStlBase mesh;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                MStlHybridTemporaryStateSwitch s(&mesh, MStlHybrid::TriangleLists, nullptr);
                // An exception leaving a thread's function calls std::terminate, so a lost state
                // ends the whole test process instead of failing one expectation.
                if (mesh.GetHybridState() != MStlHybrid::TriangleLists) throw std::logic_error("state lost");
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(mesh.GetHybridState(), MStlHybrid::Idle);
}

TEST(HybridSwitch, AThrowingProgressDelegateLeavesTheMeshFree) {
    struct Throwing : NoxSDK::Common::IProgressDelegate {
        void Progress(double) override { throw std::runtime_error("cancelled"); }
    };
    MStlBase mesh;
    // The constructor throws, so the switch's destructor never runs; the constructor itself has to
    // undo the state change.
    EXPECT_THROW(MStlHybridTemporaryStateSwitch(&mesh, MStlHybrid::TriangleLists, std::make_shared<Throwing>()),
                 std::runtime_error);
    EXPECT_EQ(mesh.GetHybridState(), MStlHybrid::Idle);
    // Were the failed switch still counted, this one (another state) would be refused.
    EXPECT_NO_THROW(MStlHybridTemporaryStateSwitch(&mesh, MStlHybrid::Idle, nullptr));
}

TEST(Unit, DefaultsAndRejectsNonPositive) {
    // Holds only if nothing earlier in the process left another unit set.
    EXPECT_EQ(MUnit::GetIE(), 1000);
    EXPECT_THROW(MUnit::SetIE(0), std::invalid_argument);
    EXPECT_THROW(MUnit::SetIE(-5), std::invalid_argument);
    MUnit::SetIE(250);
    EXPECT_EQ(MUnit::GetIE(), 250);
    // Restores the default for later tests. The checks above are EXPECT, not ASSERT, so a failed
    // one still reaches this line.
    MUnit::SetIE(1000);
}

}  // namespace
