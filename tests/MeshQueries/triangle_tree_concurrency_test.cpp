/*
 * Runs many threads against GetTriangleTree and checks that callers of one mesh share a single
 * build, its record or its exception. A BuildProbe attached to the mesh counts builds, can make
 * them fail and runs a hook before each one. The hook holds the first build open while the
 * property stored on the mesh counts its waiters, which makes the overlap of callers certain
 * instead of a matter of timing. Probe settings are made before the threads start, and results are
 * compared after RunTogether returns.
 */
#include <atomic>
#include <chrono>
#include <exception>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <tbb/spin_rw_mutex.h>

#include "MeshQueries/GetTriangleTree.h"
#include "Platform/Mesh/MStlBase.h"
#include "Platform/Mesh/ThreadSafePropertyBase.h"
#include "tests/MeshQueries/TestMeshes.h"
#include "tests/MeshQueries/TreeChecks.h"
#include "tests/support/RunTogether.h"

namespace {

using MeshQueries::M3DTriangleTree;
using MeshQueries::TriangleTreeDependencyWrapper;
using MeshQueries::TriangleTreeThreadSafeProperty;
using NoxMesh::StlBase::Handle::StlConstHandle;

constexpr int kThreads = 16;
using ozbl_test::RunTogether;


// Takes the shared mutex as a reader (the false argument) just for the lookup. The returned
// pointer is used after the lock is released, so the mesh has to outlive that use. The result can
// be null, which is why one test asserts on it.
TriangleTreeThreadSafeProperty* StoredProperty(const MStlBase& mesh) {
    tbb::spin_rw_mutex::scoped_lock lock(MeshQueries::ThreadSafePropertyBase::GetSharedMutex(), false);
    return MeshQueries::FindTriangleTreeProperty(&mesh);
}

// Holds the first build until `expected` callers wait for it, so that every one of them joins this
// build rather than arriving after it. Gives up after 20 seconds (the test then fails on the count).
void HoldFirstBuildUntilWaiting(ozbl_test::BuildProbe& probe, const MStlBase& mesh, std::uint64_t expected,
                                std::atomic<std::uint64_t>& seen) {
    // An atomic cannot be copied, so the flag sits behind a shared_ptr and copies of the lambda
    // share it. The mesh and the counter are captured by reference and must outlive the hook.
    probe.beforeBuild = [&mesh, expected, &seen, held = std::make_shared<std::atomic<bool>>(false)] {
        // The exchange returns the previous value: false for the first build, which goes on to
        // wait, and true for later ones, which pass straight through.
        if (held->exchange(true)) return;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        TriangleTreeThreadSafeProperty* property = StoredProperty(mesh);
        while (property->GetWaiterCount() < expected && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        // Stored on timeout too, so a missing caller shows up as 15 instead of 16 rather than as a
        // hang.
        seen = property->GetWaiterCount();
    };
}

class TriangleTreeConcurrency : public ::testing::Test {
protected:
    std::unique_ptr<MStlBase> mesh = ozbl_test::MakeMesh({ozbl_test::RandomTriangles(20000, 1 << 20, 81),
                                                       ozbl_test::RandomTriangles(3000, 1 << 20, 82)});
    // Declared after the mesh because members are constructed in declaration order and destroyed
    // in reverse: the probe needs a live mesh at both ends.
    ozbl_test::BuildProbe probe{*mesh};
    std::atomic<std::uint64_t> waitersSeen{0};
};

TEST_F(TriangleTreeConcurrency, ThreadsQueryingAFreshMeshShareOnePropertyAndOneBuild) {
    // The expected count is the full 16, so the caller that triggers the build counts as a waiter
    // as well.
    HoldFirstBuildUntilWaiting(probe, *mesh, kThreads, waitersSeen);
    std::vector<M3DTriangleTree*> records(kThreads, nullptr);
    // Each thread writes only its own slot of a vector sized beforehand, so the slots need no
    // lock.
    RunTogether(kThreads, [&](int i) { records[i] = MeshQueries::GetTriangleTree(StlConstHandle(mesh.get())); });

    EXPECT_EQ(probe.Builds(), 1);
    EXPECT_EQ(waitersSeen.load(), std::uint64_t{kThreads}) << "every caller joined the one build";
    ASSERT_NE(records[0], nullptr);
    for (M3DTriangleTree* record : records) EXPECT_EQ(record, records[0]);
    const auto index = NoxMesh::StlBase::Handle::GetDepTypeIndex<TriangleTreeDependencyWrapper>(mesh.get());
    // The slot list has grown just far enough to hold this type's index; index 0 would mean one
    // slot.
    ASSERT_EQ(mesh->GetDependencySlots().size(), index + 1);
    auto* wrapper = dynamic_cast<TriangleTreeDependencyWrapper*>(mesh->GetDependencySlots()[index]);
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(wrapper->size(), 1u);
    EXPECT_EQ(mesh->GetNumberOfCallbacks(), 1u) << "one property was ever attached";
    EXPECT_EQ(StoredProperty(*mesh)->GetWaiterCount(), 0u);
    ozbl_test::ExpectTreeDescribesMesh(*records[0], *mesh);
}

// Every caller that waited for a failing build receives its exception, with its own type.
TEST_F(TriangleTreeConcurrency, AFailingBuildReachesEveryWaiter) {
    probe.failBuilds = true;
    HoldFirstBuildUntilWaiting(probe, *mesh, kThreads, waitersSeen);
    std::atomic<int> failures{0};
    RunTogether(kThreads, [&](int) {
        try {
            MeshQueries::GetTriangleTree(StlConstHandle(mesh.get()));
        } catch (const ozbl_test::BuildFailure&) {
            // Only this exact type is counted. A normal return or any other exception leaves the
            // total below 16, and the catch-all keeps such an exception from escaping the thread.
            failures.fetch_add(1);
        } catch (...) {
        }
    });
    EXPECT_EQ(failures.load(), kThreads);
    EXPECT_EQ(probe.Builds(), 1);
    EXPECT_EQ(waitersSeen.load(), std::uint64_t{kThreads});
    TriangleTreeThreadSafeProperty* property = StoredProperty(*mesh);
    ASSERT_NE(property, nullptr);
    // A failed build leaves the property attached to the mesh but invalid, and the retry below
    // makes this same object valid.
    EXPECT_FALSE(property->GetProperty().IsValid());
    EXPECT_EQ(property->GetWaiterCount(), 0u);

    probe.failBuilds = false;
    probe.beforeBuild = nullptr;
    // The failure is not remembered: the next call builds again, bringing the count to 2, and
    // clears the stored error.
    M3DTriangleTree* record = MeshQueries::GetTriangleTree(StlConstHandle(mesh.get()));
    EXPECT_EQ(probe.Builds(), 2);
    EXPECT_TRUE(property->GetProperty().IsValid());
    EXPECT_EQ(property->GetError(), nullptr);
    ozbl_test::ExpectTreeDescribesMesh(*record, *mesh);
}

// Threads spread over several meshes, in rounds separated by invalidations: one build per mesh and
// round, every thread of a mesh gets that round's record.
TEST(TriangleTreeConcurrencyManyMeshes, EachMeshBuildsOncePerRound) {
    constexpr int kMeshes = 4;
    std::vector<std::unique_ptr<MStlBase>> meshes;
    std::vector<std::unique_ptr<ozbl_test::BuildProbe>> probes;
    for (int m = 0; m < kMeshes; ++m) {
        // The meshes get 500, 2000, 3500 and 5000 triangles, so their builds differ in length.
        meshes.push_back(ozbl_test::MakeMesh({ozbl_test::RandomTriangles(500 + 1500 * m, 1 << 18, 90 + m)}));
        probes.push_back(std::make_unique<ozbl_test::BuildProbe>(*meshes.back()));
    }
    for (int round = 1; round <= 3; ++round) {
        std::vector<M3DTriangleTree*> records(kThreads, nullptr);
        RunTogether(kThreads, [&](int i) {
            for (int repeat = 0; repeat < 20; ++repeat) {
                // Threads 0, 4, 8 and 12 share mesh 0, and so on, giving four threads per mesh.
                M3DTriangleTree* record = MeshQueries::GetTriangleTree(StlConstHandle(meshes[i % kMeshes].get()));
                // A mismatch is sticky: once the slot is null, the next non-null record differs
                // from it and sets it to null again, so the assertion below sees it.
                if (repeat > 0 && record != records[i]) records[i] = nullptr;  // the record must not change
                else records[i] = record;
            }
        });
        for (int i = 0; i < kThreads; ++i) {
            ASSERT_NE(records[i], nullptr) << i;
            // Threads 0 to 3 serve as the reference for their meshes; thread 9 is compared with
            // thread 1.
            EXPECT_EQ(records[i], records[i % kMeshes]) << i;
        }
        for (int m = 0; m < kMeshes; ++m) {
            // The probe's count runs on across rounds, so round 2 expects 2 in total.
            EXPECT_EQ(probes[m]->Builds(), round) << m;
            ozbl_test::ExpectTreeDescribesMesh(*records[m], *meshes[m]);
            // Invalidation forces the next round to rebuild, and it comes after the tree check
            // because that check needs the current record.
            meshes[m]->InvalidateField(ValidityField::Geometry);
        }
    }
    probes.clear();
}

}  // namespace
