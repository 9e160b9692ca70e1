// The sign record as a mesh property: rebuilt after exactly the edits that rebuild the triangle
// tree, and its answers follow the edit; one build under 16 concurrent first queries; a failed
// build reaches every caller and the next query builds afresh.

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <latch>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <tbb/spin_rw_mutex.h>

#include "MeshQueries/GetTriangleTree.h"
#include "MeshQueries/InsideTest.h"
#include "MeshQueries/M3DSignRecord.h"
#include "MeshQueries/SignedDistance.h"
#include "Platform/Mesh/MStlBase.h"
#include "Platform/Mesh/MUnit.h"
#include "Platform/Mesh/ThreadSafePropertyBase.h"
#include "tests/MeshQueries/TestMeshes.h"
#include "tests/detail/sign/SignTestMeshes.h"
#include "tests/support/RunTogether.h"
#include "tests/support/HostUnitIsIntegerUnit.h"

namespace {

using MeshQueries::SignMethod;
using NoxMesh::StlBase::Handle::StlConstHandle;
using Position = std::array<float, 3>;

// Third argument of the distance queries here. With it they yield a value for each point these
// tests ask about, which Ask relies on when it calls value().
constexpr double kInf = std::numeric_limits<double>::infinity();

// The box [0, 1000]^3 with one vertex record per corner, in two surfaces (bottom, front and left
// sides; top, back and right sides).
struct SharedBox {
    // The raw pointers below come from this mesh, so they may be used only while it lives and
    // until an edit removes what they point to.
    std::unique_ptr<MStlBase> mesh = std::make_unique<MStlBase>(L"box");
    MStlVertex* corner[8];
    MStlSurface* surfaces[2];

    SharedBox() {
        // Bits 0, 1 and 2 of the index select x, y and z: corner 5 (binary 101) is (1000, 0, 1000)
        // and corner 7 is the far corner.
        for (int i = 0; i < 8; ++i) corner[i] = mesh->AddVertex(i & 1 ? 1000 : 0, i & 2 ? 1000 : 0, i & 4 ? 1000 : 0);
        surfaces[0] = mesh->AddSurface(L"first");
        surfaces[1] = mesh->AddSurface(L"second");
        // Each quad runs anticlockwise seen from outside, so the normals point outwards: for {0,
        // 2, 3, 1} the edges +y and then +x give -z. The first three quads meet at corner 0, the
        // last three at corner 7.
        const int quads[6][4] = {{0, 2, 3, 1}, {0, 1, 5, 4}, {0, 4, 6, 2}, {4, 5, 7, 6}, {2, 6, 7, 3}, {1, 3, 7, 5}};
        for (int q = 0; q < 6; ++q) {
            MStlSurface* s = surfaces[q < 3 ? 0 : 1];
            // The quad is split along the diagonal from its first corner. Neighbouring triangles
            // share vertex records, so moving one corner moves every triangle on it and leaves the
            // box closed.
            mesh->AddTriangle(s, corner[quads[q][0]], corner[quads[q][1]], corner[quads[q][2]]);
            mesh->AddTriangle(s, corner[quads[q][0]], corner[quads[q][2]], corner[quads[q][3]]);
        }
    }
    StlConstHandle Handle() const { return StlConstHandle(mesh.get()); }
};

class SignRecordProperty : public ozbl_test::HostUnitIsIntegerUnit {};

// What a query answers about one point: its signed distance by the automatic rule (NaN expected:
// any negative value), whether the pseudonormal rule accepts the mesh, and its inside answer.
struct Answer {
    double signedDistance;
    bool normalAccepted;
    bool inside;
};

// The pseudonormal rule is asked only for whether it throws, and its distance is dropped.
// Exceptions other than MeshNotClosedError pass through to the test.
Answer Ask(const StlConstHandle& mesh, const Position& p) {
    Answer a{MeshQueries::GetSignedDistance(mesh, p, kInf).value(), true, MeshQueries::IsInside(mesh, p)};
    try {
        MeshQueries::GetSignedDistance(mesh, p, kInf, SignMethod::Normal);
    } catch (const MeshQueries::MeshNotClosedError&) {
        a.normalAccepted = false;
    }
    return a;
}

TEST_F(SignRecordProperty, RebuiltAfterTheEditsThatRebuildTheTreeAndAnswersFollowThem) {
    struct Case {
        std::string name;
        std::function<void(SharedBox&)> edit;
        // True if the edit must cost two further builds, the tree and the sign record, at the next
        // Ask.
        bool rebuilds;
        Position point;
        Answer before, after;
    };
    // The nearest point of the box is corner 7 for the first, the top face 100 below for the
    // second; the centre is 500 from all six faces, so losing one triangle cannot change its
    // distance.
    const Position beyondCorner{1100, 1100, 1100}, beyondFace{500, 500, 1100}, centre{500, 500, 500};
    const double cornerDistance = std::sqrt(3.0 * 100 * 100);
    // An added triangle on corners 0, 1, 2 lies in the bottom face but crosses its diagonal 0-3:
    // edge 1-2 then has one triangle and edge 0-1 three, so the pseudonormal rule refuses the mesh
    // while the distance stays 500. Removing the first surface leaves the three faces around
    // corner 7, open but still 100 from the point above the top. An empty surface changes no
    // answer, yet still forces a rebuild.
    const std::vector<Case> cases = {
        // Pulling the corner out to (1500,1500,1500) puts the point on its diagonal inside.
        {"move a vertex", [](SharedBox& b) { b.mesh->MoveVertex(b.corner[7], 1500, 1500, 1500); }, true, beyondCorner,
         {cornerDistance, true, false}, {std::nan(""), true, true}},
        {"remove a triangle",
         [](SharedBox& b) {
             auto* first = const_cast<MStlBase::TriangleElement*>(b.surfaces[1]->GetFirstTriangle());
             b.mesh->RemoveTriangle(b.surfaces[1], first);
         },
         true, centre, {-500.0, true, true}, {-500.0, false, true}},
        {"add a triangle", [](SharedBox& b) { b.mesh->AddTriangle(b.surfaces[0], b.corner[0], b.corner[1], b.corner[2]); },
         true, centre, {-500.0, true, true}, {-500.0, false, true}},
        {"remove a surface", [](SharedBox& b) { b.mesh->RemoveSurface(b.surfaces[0]); }, true, beyondFace,
         {100.0, true, false}, {100.0, false, false}},
        {"add a surface", [](SharedBox& b) { b.mesh->AddSurface(L"third"); }, true, centre, {-500.0, true, true},
         {-500.0, true, true}},
        {"invalidate the geometry", [](SharedBox& b) { b.mesh->InvalidateField(ValidityField::Geometry); }, true, centre,
         {-500.0, true, true}, {-500.0, true, true}},
        {"rename", [](SharedBox& b) { b.mesh->SetName(L"renamed"); }, false, centre, {-500.0, true, true},
         {-500.0, true, true}},
        {"recolour a surface", [](SharedBox& b) { b.mesh->SetSurfaceColour(b.surfaces[0], 0xff0000u); }, false, centre,
         {-500.0, true, true}, {-500.0, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh box for each case, so no edit or built record carries over, and the probe is
        // attached before the first query so that it counts both builds.
        SharedBox box;
        ozbl_test::BuildProbe probe(*box.mesh);
        const Answer before = Ask(box.Handle(), c.point);
        EXPECT_EQ(probe.Builds(), 2) << "the tree and the sign record, once each";
        EXPECT_DOUBLE_EQ(before.signedDistance, c.before.signedDistance);
        EXPECT_EQ(before.normalAccepted, c.before.normalAccepted);
        EXPECT_EQ(before.inside, c.before.inside);

        c.edit(box);
        const Answer after = Ask(box.Handle(), c.point);
        EXPECT_EQ(probe.Builds(), c.rebuilds ? 4 : 2);
        // NaN equals nothing, itself included, so this marker needs its own branch.
        if (std::isnan(c.after.signedDistance)) {
            EXPECT_LT(after.signedDistance, 0.0);
        } else {
            EXPECT_DOUBLE_EQ(after.signedDistance, c.after.signedDistance);
        }
        EXPECT_EQ(after.normalAccepted, c.after.normalAccepted);
        EXPECT_EQ(after.inside, c.after.inside);
        Ask(box.Handle(), c.point);
        EXPECT_EQ(probe.Builds(), c.rebuilds ? 4 : 2) << "valid records are not built again";
    }
}

TEST_F(SignRecordProperty, FailedBuildReachesTheCallerAndTheNextQueryBuildsAfresh) {
    SharedBox box;
    ozbl_test::BuildProbe probe(*box.mesh);
    MeshQueries::GetTriangleTree(box.Handle());  // the tree is built; only the sign record fails
    probe.failBuilds = true;
    EXPECT_THROW(MeshQueries::GetSignedDistance(box.Handle(), {500, 500, 500}, kInf), ozbl_test::BuildFailure);
    // A second query while builds still fail must throw too: the first failure may not leave
    // behind a record that passes for valid.
    EXPECT_THROW(MeshQueries::IsInside(box.Handle(), {500, 500, 500}), ozbl_test::BuildFailure);
    probe.failBuilds = false;
    EXPECT_EQ(MeshQueries::GetSignedDistance(box.Handle(), {500, 500, 500}, kInf).value(), -500.0);
}

constexpr int kThreads = 16;
using ozbl_test::RunTogether;


// Returns 0 while the mesh has no sign record property yet, so it can be polled from the start.
// The shared lock, taken for reading, covers only the lookup; the count is read after its release,
// so the property must not be removed meanwhile.
std::uint64_t SignWaiters(const MStlBase& mesh) {
    MeshQueries::MeshProperty<MeshQueries::M3DSignRecordProperty>* property = nullptr;
    {
        tbb::spin_rw_mutex::scoped_lock lock(MeshQueries::ThreadSafePropertyBase::GetSharedMutex(), false);
        property = MeshQueries::FindMeshProperty<MeshQueries::M3DSignRecordProperty>(&mesh);
    }
    return property == nullptr ? 0 : property->GetWaiterCount();
}

TEST_F(SignRecordProperty, SixteenConcurrentFirstQueriesShareOneBuild) {
    const ozbl_test::TriangleList sphere = ozbl_test::Sphere(20000);
    const std::vector<Position> points = {{0, 0, 0}, {12000, 0, 0}, {3000, -4000, 5000}, {0, 0, -7000}};

    // A fresh mesh: both properties are built once, whoever asks first.
    {
        const auto mesh = ozbl_test::MeshOf(sphere);
        ozbl_test::BuildProbe probe(*mesh);
        std::vector<std::optional<double>> answers(kThreads);
        // Elements of char rather than bool: vector<bool> packs bits, and threads writing
        // neighbouring slots would race.
        std::vector<char> inside(kThreads);
        RunTogether(kThreads, [&](int i) {
            const Position& p = points[static_cast<std::size_t>(i) % points.size()];
            answers[i] = MeshQueries::GetSignedDistance(StlConstHandle(mesh.get()), p, kInf);
            inside[i] = MeshQueries::IsInside(StlConstHandle(mesh.get()), p);
        });
        EXPECT_EQ(probe.Builds(), 2);
        for (int i = 0; i < kThreads; ++i) {
            const Position& p = points[static_cast<std::size_t>(i) % points.size()];
            EXPECT_EQ(answers[i], MeshQueries::GetSignedDistance(StlConstHandle(mesh.get()), p, kInf));
            // Only point 1 lies outside, so threads 1, 5, 9 and 13 expect false.
            EXPECT_EQ(inside[i] != 0, i % 4 != 1);
        }
    }

    // The tree built beforehand and the sign record's build held until all 16 wait for it: every
    // caller joins that one build.
    {
        const auto mesh = ozbl_test::MeshOf(sphere);
        // Built before the probe is attached, so the count below and the hook concern the sign
        // record alone.
        MeshQueries::GetTriangleTree(StlConstHandle(mesh.get()));
        ozbl_test::BuildProbe probe(*mesh);
        // Written by whichever thread runs the build and read by the test thread.
        std::atomic<std::uint64_t> seen{0};
        probe.beforeBuild = [&] {
            // The deadline turns a caller that never joins into a failed check on seen instead of
            // a hang.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (SignWaiters(*mesh) < kThreads && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
            // Read again because the loop may have ended on the deadline. The expected 16 equals
            // the number of callers, so the one that started the build counts as a waiter too.
            seen = SignWaiters(*mesh);
        };
        std::vector<const MeshQueries::M3DSignRecord*> records(kThreads);
        RunTogether(kThreads, [&](int i) { records[i] = &MeshQueries::GetSignRecord(StlConstHandle(mesh.get())); });
        EXPECT_EQ(probe.Builds(), 1);
        EXPECT_EQ(seen.load(), std::uint64_t{kThreads});
        // Equal addresses show that the callers got the same record, not equal copies.
        for (const auto* record : records) EXPECT_EQ(record, records[0]);
        EXPECT_TRUE(records[0]->topology.IsClosedAndOriented());
    }
}

}  // namespace
