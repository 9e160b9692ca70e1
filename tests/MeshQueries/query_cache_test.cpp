// Preparing a mesh's cached records ahead of the first query, their bytes, and releasing them:
// queries after a preparation answer as on a mesh never prepared and build nothing; the bytes
// count what is cached and nothing after a release; a release while other threads query the mesh
// leaves every query its records and every answer right; and a preparation can be cancelled like
// any other call.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/spin_rw_mutex.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include "MeshQueries/ClosestPoint.h"
#include "MeshQueries/GetTriangleTree.h"
#include "MeshQueries/InsideTest.h"
#include "MeshQueries/M3DSignRecord.h"
#include "MeshQueries/M3DTriangleNumbering.h"
#include "MeshQueries/M3DTriangleTree.h"
#include "MeshQueries/PointClassification.h"
#include "MeshQueries/PreparedMesh.h"
#include "MeshQueries/QueryCache.h"
#include "MeshQueries/SignedDistance.h"
#include "MeshQueries/SurfaceComparison.h"
#include "Platform/Host/MeshObject.h"
#include "Platform/Host/UIZorbelPointBase.h"
#include "Platform/Mesh/MStlBase.h"
#include "Platform/Mesh/ThreadSafePropertyBase.h"
#include "Utils/PointUtils.h"
#include "tests/MeshQueries/TestMeshes.h"
#include "tools/meshgen/MeshGenerators.h"

namespace {

using namespace MeshQueries;
using NoxMesh::StlBase::Handle::StlConstHandle;
using Position = std::array<float, 3>;

constexpr std::int32_t kIe = 1000;
constexpr double kInf = std::numeric_limits<double>::infinity();

std::string Bits(double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return std::to_string(bits) + ' ';
}

// Every query kind's answers for the points, bit for bit, as one string.
std::string Answers(const StlConstHandle& mesh, const std::vector<Position>& points) {
    std::string text;
    std::vector<std::optional<ClosestPoint>> closest(points.size());
    FindClosestPoints(mesh, points, 2.0, closest);
    for (const auto& c : closest) text += c ? Bits(c->distance) + std::to_string(c->triangle) + ' ' : "- ";
    std::vector<std::optional<double>> signed_(points.size());
    GetSignedDistances(mesh, points, kInf, signed_);
    for (const auto& d : signed_) text += d ? Bits(*d) : "- ";
    std::unique_ptr<bool[]> inside(new bool[points.size()]);
    AreInside(mesh, points, std::span<bool>(inside.get(), points.size()));
    for (std::size_t i = 0; i < points.size(); ++i) text += inside[i] ? '+' : '.';
    std::vector<Side> sides(points.size());
    ClassifyPoints(mesh, points, 0.05, sides);
    for (const Side s : sides) text += SideName(s);
    return text;
}

template <template <class> class Property>
MeshProperty<Property>* Stored(const MStlBase& mesh) {
    tbb::spin_rw_mutex::scoped_lock lock(ThreadSafePropertyBase::GetSharedMutex(), false);
    return FindMeshProperty<Property>(&mesh);
}

// The records stored on the mesh now, by address (null where there is none).
struct StoredRecords {
    const void* tree;
    const void* numbering;
    const void* sign;
    bool operator==(const StoredRecords&) const = default;
};

StoredRecords RecordsOf(const MStlBase& mesh) {
    auto* tree = Stored<M3DTriangleTreeProperty>(mesh);
    auto* numbering = Stored<M3DTriangleNumberingProperty>(mesh);
    auto* sign = Stored<M3DSignRecordProperty>(mesh);
    return {tree ? tree->GetProperty().GetTree() : nullptr, numbering ? numbering->GetProperty().GetRecord() : nullptr,
            sign ? sign->GetProperty().GetRecord() : nullptr};
}

class QueryCache : public ::testing::Test {
protected:
    MeshGen::TriangleSoup soup = MeshGen::BumpySphere(20000, 10.0f, 5);
    std::unique_ptr<MStlBase> mesh = MeshGen::ToMesh(soup, kIe);
    // Read before any BuildProbe counts the reads of the count.
    std::uint64_t triangles = mesh->GetNumberOfTriangles();
    std::vector<Position> points = [this] {
        std::vector<Position> p = MeshGen::PointsNearSurface(soup, 1500, 1.0f, 6);
        const std::vector<Position> spread = MeshGen::PointsInBox(soup, 500, 7);
        p.insert(p.end(), spread.begin(), spread.end());
        return p;
    }();
    // The answers on a twin of the mesh that was never prepared nor released.
    std::string expected = Answers(StlConstHandle(MeshGen::ToMesh(soup, kIe).get()), points);
    StlConstHandle Handle() const { return StlConstHandle(mesh.get()); }
};

// (The probe counts the builds of every record: each reads the mesh's triangle count once.)
TEST_F(QueryCache, PreparedRecordsServeEveryLaterQueryWithoutABuild) {
    ozbl_test::BuildProbe probe{*mesh};
    EXPECT_EQ(GetCachedQueryBytes(Handle()), 0u) << "never queried";
    PrepareMeshQueries(Handle(), Prepared::Tree);
    EXPECT_EQ(probe.Builds(), 1);
    const std::uint64_t treeBytes = GetCachedQueryBytes(Handle());
    EXPECT_GE(treeBytes, triangles * sizeof(void*)) << "at least the object array";
    EXPECT_EQ(RecordsOf(*mesh).numbering, nullptr);

    PrepareMeshQueries(Handle(), Prepared::Numbering | Prepared::SignRecord);
    const int afterPreparation = probe.Builds();
    EXPECT_EQ(afterPreparation, 2) << "the tree was there; the sign record's build counts";
    const StoredRecords prepared = RecordsOf(*mesh);
    ASSERT_NE(prepared.numbering, nullptr);
    ASSERT_NE(prepared.sign, nullptr);
    EXPECT_GT(GetCachedQueryBytes(Handle()), treeBytes + triangles * sizeof(std::uint32_t) - 1);

    EXPECT_EQ(Answers(Handle(), points), expected);
    EXPECT_EQ(probe.Builds(), afterPreparation) << "a query after the preparation built a record";
    EXPECT_EQ(RecordsOf(*mesh), prepared) << "a query after the preparation rebuilt a record";
    PrepareMeshQueries(Handle(), Prepared::All);
    EXPECT_EQ(RecordsOf(*mesh), prepared) << "preparing what is there builds nothing";

    ReleaseCachedQueryData(Handle());
    EXPECT_EQ(GetCachedQueryBytes(Handle()), 0u);
    EXPECT_EQ(RecordsOf(*mesh), (StoredRecords{nullptr, nullptr, nullptr}));
    ReleaseCachedQueryData(Handle());  // nothing left to release
    EXPECT_EQ(Answers(Handle(), points), expected);
    EXPECT_GT(probe.Builds(), afterPreparation) << "the first queries after a release build again";
    // The rebuilt tree need not take the first one's bytes (a parallel build's node pool counts the
    // pages its threads took), so only what every tree holds is asked for.
    EXPECT_GE(GetCachedQueryBytes(Handle()), triangles * sizeof(void*)) << "the records built again count";

    EXPECT_THROW(PrepareMeshQueries(Handle(), static_cast<Prepared>(16)), std::invalid_argument);
}

// The wide view: built when asked for by name (not by All, not by small batches), counted in the
// tree's bytes, on the tree already there (no rebuild), once however often it is asked for, answering
// exactly as without it; a release drops it with the tree, and the rebuilt tree has none; a batch
// large enough and a comparison build it for themselves.
TEST_F(QueryCache, TheWideViewIsBuiltWhenAskedForOrForALargeBatchAndChangesNoAnswer) {
    const auto viewOn = [](const MStlBase& on) {
        const auto* tree = static_cast<const M3DTriangleTree*>(RecordsOf(on).tree);
        return tree != nullptr ? tree->objectTree.wideView.Get() : nullptr;
    };
    const auto viewOf = [&] { return viewOn(*mesh); };
    // (A library built to give every tree its view, for running all tests through it, has it anyway.)
    const bool everyTree = detail::WideViewInEveryTree();
    PrepareMeshQueries(Handle(), Prepared::All);
    EXPECT_EQ(Answers(Handle(), points), expected);
    if (!everyTree) {
        EXPECT_EQ(viewOf(), nullptr) << "neither All nor a query builds the view";
    }
    const StoredRecords before = RecordsOf(*mesh);
    const std::uint64_t bytesBefore = GetCachedQueryBytes(Handle());

    PrepareMeshQueries(Handle(), Prepared::WideView);
    const detail::WideView* view = viewOf();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(RecordsOf(*mesh), before) << "the view is built on the tree that was there";
    if (!everyTree) {
        EXPECT_EQ(GetCachedQueryBytes(Handle()), bytesBefore + view->Bytes());
    }
    PrepareMeshQueries(Handle(), Prepared::WideView | Prepared::Tree);
    EXPECT_EQ(viewOf(), view) << "asking again builds nothing";
    EXPECT_EQ(Answers(Handle(), points), expected);

    ReleaseCachedQueryData(Handle());
    EXPECT_EQ(Answers(Handle(), points), expected);
    if (!everyTree) {
        EXPECT_EQ(viewOf(), nullptr) << "the rebuilt tree has no view until it is asked for";
    }

    // On a mesh without one, from the start: the tree is built first.
    const std::unique_ptr<MStlBase> fresh = MeshGen::ToMesh(soup, kIe);
    PrepareMeshQueries(StlConstHandle(fresh.get()), Prepared::WideView);
    EXPECT_NE(viewOn(*fresh), nullptr);
    EXPECT_EQ(Answers(StlConstHandle(fresh.get()), points), expected);

    // A batch of 2^15 points on this mesh of 20,000 triangles builds it; one point fewer does not.
    const std::vector<Position> many = MeshGen::PointsNearSurface(soup, detail::kWideViewBatchPoints, 1.0f, 9);
    ASSERT_TRUE(detail::BatchBuildsWideView(many.size(), triangles));
    std::vector<std::optional<ClosestPoint>> found(many.size()), again(many.size());
    ReleaseCachedQueryData(Handle());
    FindClosestPoints(Handle(), std::span(many).first(many.size() - 1), kInf, std::span(found).first(many.size() - 1));
    if (!everyTree) {
        EXPECT_EQ(viewOf(), nullptr);
    }
    FindClosestPoints(Handle(), many, kInf, found);
    EXPECT_NE(viewOf(), nullptr);
    const std::unique_ptr<MStlBase> twin = MeshGen::ToMesh(soup, kIe);
    for (std::size_t i = 0; i < many.size(); i += 97) {
        const std::optional<ClosestPoint> single = FindClosestPoint(StlConstHandle(twin.get()), many[i], kInf);
        ASSERT_TRUE(single && found[i]);
        EXPECT_EQ(single->distance, found[i]->distance) << i;
        EXPECT_EQ(single->triangle, found[i]->triangle) << i;
    }
    ReleaseCachedQueryData(Handle());
    std::vector<std::optional<double>> signedDistances(many.size());
    GetSignedDistances(Handle(), many, kInf, signedDistances);
    EXPECT_NE(viewOf(), nullptr) << "the signed batch";

    // A comparison builds the view of the mesh it measures against.
    const std::unique_ptr<MStlBase> other = MeshGen::ToMesh(MeshGen::BumpySphere(3000, 10.5f, 2), kIe);
    ReleaseCachedQueryData(Handle());
    (void)CompareSurfaces(StlConstHandle(other.get()), Handle());
    EXPECT_NE(viewOf(), nullptr) << "the comparison";
}

// Threads query the mesh while two others build its view at once, again and again, with releases in
// between: a query that read a view being built (which the sanitizers report) or a view published
// before it was whole would answer wrongly; once both builders have returned, the view is there.
TEST_F(QueryCache, TheWideViewIsBuiltWhileOtherThreadsQuery) {
    const std::vector<Position> few(points.begin(), points.begin() + 300);
    const std::string expectedFew = Answers(StlConstHandle(MeshGen::ToMesh(soup, kIe).get()), few);
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0}, rounds{0};
    std::vector<std::thread> queriers;
    for (int t = 0; t < 2; ++t) {
        queriers.emplace_back([&] {
            while (!stop.load()) {
                if (Answers(Handle(), few) != expectedFew) wrong.fetch_add(1);
                rounds.fetch_add(1);
            }
        });
    }
    for (int round = 0; round < 4; ++round) {
        std::thread other([&] { PrepareMeshQueries(Handle(), Prepared::WideView); });
        PrepareMeshQueries(Handle(), Prepared::WideView);
        other.join();
        const auto* tree = static_cast<const M3DTriangleTree*>(RecordsOf(*mesh).tree);
        ASSERT_NE(tree, nullptr);
        ASSERT_NE(tree->objectTree.wideView.Get(), nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ReleaseCachedQueryData(Handle());
    }
    while (rounds.load() < 4) std::this_thread::yield();
    stop = true;
    for (auto& q : queriers) q.join();
    EXPECT_EQ(wrong.load(), 0);
}

// Threads query the mesh, by the batch queries and by the single-point query, while another releases
// its records again and again: a query that had its records freed under it would read freed memory
// (which the sanitizers report) or answer wrongly. The point operation (which holds no share, like
// a change of the mesh a release must not meet it) answers the same before and after releases.
TEST_F(QueryCache, AReleaseWhileOtherThreadsQueryLeavesEveryQueryItsRecords) {
    const std::vector<Position> few(points.begin(), points.begin() + 200);
    const std::string expectedFew = Answers(StlConstHandle(MeshGen::ToMesh(soup, kIe).get()), few);
    Vantor::MeshObject object(L"sphere", MeshGen::ToMesh(soup, kIe));
    const StlConstHandle objectMesh(object.GetMesh());
    std::vector<std::optional<double>> expectedDistances;
    for (std::size_t i = 0; i < 50; ++i) {
        const UIZorbelPointBase point(L"p", points[i]);
        expectedDistances.push_back(Vantor::Utils::GetDistanceToStl(point, object, kInf));
    }

    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0}, releases{0};
    std::thread releaser([&] {
        while (!stop.load()) {
            (void)GetCachedQueryBytes(Handle());  // read while the queries build and the releases drop
            ReleaseCachedQueryData(Handle());
            releases.fetch_add(1);
            std::this_thread::yield();
        }
    });
    std::vector<std::thread> queriers;
    for (int t = 0; t < 3; ++t) {
        queriers.emplace_back([&, t] {
            for (int round = 0; round < 6; ++round) {
                if (t == 0) {
                    if (Answers(Handle(), few) != expectedFew) wrong.fetch_add(1);
                } else {
                    for (std::size_t i = 0; i < expectedDistances.size(); ++i) {
                        if (FindClosestPoint(Handle(), points[i], kInf)->distance != *expectedDistances[i])
                            wrong.fetch_add(1);
                    }
                }
            }
        });
    }
    for (auto& q : queriers) q.join();
    stop = true;
    releaser.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GT(releases.load(), 0);
    EXPECT_EQ(Answers(Handle(), points), expected);
    ReleaseCachedQueryData(objectMesh);
    for (std::size_t i = 0; i < expectedDistances.size(); ++i) {
        const UIZorbelPointBase point(L"p", points[i]);
        EXPECT_EQ(Vantor::Utils::GetDistanceToStl(point, object, kInf), expectedDistances[i]) << i;
    }
}

// A preparation is a call like the others: a cancelled caller's preparation throws and keeps
// nothing it had not finished, a progress Stop during the first build stops that build (the only
// caller waiting for it), and the callback is told the records built.
TEST_F(QueryCache, APreparationCanBeCancelledAndTellsItsProgress) {
    ozbl_test::BuildProbe probe{*mesh};
    tbb::task_group_context cancelled;
    cancelled.cancel_group_execution();
    bool threw = false;
    tbb::parallel_for(
        tbb::blocked_range<int>(0, 1, 1),
        [&](const tbb::blocked_range<int>&) {
            try {
                PrepareMeshQueries(Handle(), Prepared::All);
            } catch (const OperationCancelled&) {
                threw = true;
            }
        },
        tbb::simple_partitioner(), cancelled);
    // A cancelled group runs no task at all, so the call was not even made; make it inside a task
    // whose group is cancelled once the call has started instead.
    if (!threw) {
        tbb::task_group_context group;
        std::atomic<bool> caught{false};
        tbb::parallel_for(
            tbb::blocked_range<int>(0, 1, 1),
            [&](const tbb::blocked_range<int>&) {
                group.cancel_group_execution();
                try {
                    PrepareMeshQueries(Handle(), Prepared::All);
                } catch (const OperationCancelled&) {
                    caught = true;
                }
            },
            tbb::simple_partitioner(), group);
        threw = caught.load();
    }
    EXPECT_TRUE(threw);
    EXPECT_EQ(GetCachedQueryBytes(Handle()), 0u) << "a cancelled preparation built a record";

    tbb::task_arena one(1);
    one.execute([&] {
        int asked = 0;
        const BatchProgressCallback stopAtOnce = [&](const BatchProgress&) {
            ++asked;
            return ProgressAnswer::Stop;
        };
        EXPECT_THROW(PrepareMeshQueries(Handle(), Prepared::Tree, stopAtOnce), OperationCancelled);
        EXPECT_GT(asked, 0);
    });
    // The stopped build's record stays, not valid, for the next build to refill.
    ASSERT_NE(Stored<M3DTriangleTreeProperty>(*mesh), nullptr);
    EXPECT_FALSE(Stored<M3DTriangleTreeProperty>(*mesh)->GetProperty().IsValid()) << "a stopped build published its record";
    const int stoppedBuilds = probe.Builds();
    EXPECT_EQ(stoppedBuilds, 1);

    std::vector<BatchProgress> told;
    PrepareMeshQueries(Handle(), Prepared::All, [&](const BatchProgress& p) { told.push_back(p); });
    const int builds = probe.Builds();
    EXPECT_GT(builds, stoppedBuilds);
    ASSERT_FALSE(told.empty());
    for (const BatchProgress& p : told) EXPECT_EQ(p.total, 3u);
    for (std::size_t k = 1; k < told.size(); ++k) EXPECT_GE(told[k].done, told[k - 1].done);
    EXPECT_GT(GetCachedQueryBytes(Handle()), 0u);
    EXPECT_EQ(Answers(Handle(), points), expected);
    EXPECT_EQ(probe.Builds(), builds) << "a query after the preparation built a record";
}

}  // namespace
