// Failures injected into a build: the n-th allocation failing, for every n up to the number of
// allocations a build makes, and the mesh throwing at its n-th read. Every caller must get the
// exception, nothing may leak, the property must stay not valid, and the next query must build and
// give the right distance.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <latch>
#include <memory>
#include <new>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "MeshQueries/GetTriangleTree.h"
#include "Platform/Host/MeshObject.h"
#include "Platform/Host/UIZorbelPointBase.h"
#include "Platform/Mesh/MStlBase.h"
#include "Platform/Mesh/ThreadSafePropertyBase.h"
#include "Utils/PointUtils.h"
#include "tests/reliability/FailingAllocator.h"
#include "tests/reliability/TestMeshes.h"
#include "tests/support/BruteForceDistance.h"

namespace {

using ozbl_test::GridShape;
namespace alloc = ozbl_test::alloc;

// What the mesh library throws in these tests.
class MeshReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

constexpr std::array<float, 3> kPoint{3.3f, 2.7f, 1.9f};
constexpr double kBound = 5.0;

// oneTBB's threads allocate and free a few records of their own at times of their choosing, so the
// count of live allocations wobbles by a handful. A leak on a failure path grows with the number of
// failures injected; LeakSanitizer (the asan check) catches even a single one at exit.
constexpr std::int64_t kLiveAllocationNoise = 8;

void ExpectNoGrowth(std::int64_t liveBefore, const std::string& what) {
    EXPECT_LE(alloc::LiveAllocations() - liveBefore, kLiveAllocationNoise) << what << ": memory leaked";
}

struct Case {
    const char* name;
    GridShape grid;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// One small mesh built by the serial schedule, one just large enough for the parallel schedule.
const Case kCases[] = {
    {"serial", GridShape{6, 5, 3, 1000, 0, 7}},
    {"parallel", GridShape{25, 20, 2, 1000, 0, 11}},
};

// The property stored on the mesh, or null; looked at while no query runs.
MeshQueries::TriangleTreeThreadSafeProperty* StoredProperty(const MStlBase& mesh) {
    tbb::spin_rw_mutex::scoped_lock lock(MeshQueries::ThreadSafePropertyBase::GetSharedMutex(), false);
    return MeshQueries::FindTriangleTreeProperty(&mesh);
}

// Counts the builds of a mesh: each build asks for the triangle count once.
class BuildCounter {
public:
    explicit BuildCounter(const MStlBase& m) : mesh(m) {
        mesh.TestHooks().onRead = [this](const char* read) {
            if (std::string(read) == "GetNumberOfTriangles") builds.fetch_add(1);
        };
    }
    ~BuildCounter() { mesh.TestHooks().onRead = nullptr; }
    int Builds() const { return builds.load(); }

private:
    const MStlBase& mesh;
    std::atomic<int> builds{0};
};

// After a failed query: the property, if one was stored, is not valid, and the next query builds
// once and gives the right answer.
void ExpectRecovers(const Vantor::MeshObject& object, const UIZorbelPointBase& point, std::optional<double> expected,
                    const std::string& what) {
    const MStlBase& mesh = *object.GetMesh();
    EXPECT_EQ(mesh.GetHybridState(), MStlHybrid::Idle) << what << ": the failed query left the state switched";
    const auto* property = StoredProperty(mesh);
    if (property != nullptr) {
        EXPECT_FALSE(property->GetProperty().IsValid()) << what;
    }
    BuildCounter counter(mesh);
    std::optional<double> again;
    EXPECT_NO_THROW(again = Vantor::Utils::GetDistanceToStl(point, object, kBound)) << what;
    EXPECT_EQ(again, expected) << what;
    EXPECT_EQ(counter.Builds(), 1) << what;
    ASSERT_NE(StoredProperty(mesh), nullptr) << what;
    EXPECT_TRUE(StoredProperty(mesh)->GetProperty().IsValid()) << what;
}

// A query run with one allocation failing: a failure that happened must reach the caller as
// std::bad_alloc, and the mesh then recovers; a run that failed nothing gives the right answer.
void ExpectReportedAndRecovered(const alloc::FailingRun& run, const std::optional<double>& result,
                                const Vantor::MeshObject& object, const UIZorbelPointBase& point,
                                std::optional<double> expected, const std::string& what) {
    EXPECT_EQ(run.threw, run.failed) << what;
    if (!run.threw) {
        EXPECT_EQ(result, expected) << what;
    } else {
        ExpectRecovers(object, point, expected, what);
    }
}

class FaultInjection : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        // One query first, so that what the process sets up once (oneTBB's market, the dependency
        // type index, ...) is not counted as a leak of the first case.
        Vantor::MeshObject warmUp(L"warm-up", ozbl_test::MakeGridMesh(GetParam().grid));
        const UIZorbelPointBase point(L"p", kPoint);
        Vantor::Utils::GetDistanceToStl(point, warmUp, kBound);
    }

    std::unique_ptr<Vantor::MeshObject> MakeObject() const {
        return std::make_unique<Vantor::MeshObject>(L"object", ozbl_test::MakeGridMesh(GetParam().grid));
    }
};

TEST_P(FaultInjection, EveryFailingAllocationOfAFirstQueryIsReportedAndRecovered) {
    const UIZorbelPointBase point(L"p", kPoint);
    std::uint64_t allocations = 0;
    std::optional<double> expected;
    {
        auto object = MakeObject();
        expected = ozbl_test::BruteForceDistanceToStl(*object->GetMesh(), kPoint, kBound);
        ASSERT_TRUE(expected.has_value());
        std::optional<double> first;
        allocations =
            alloc::CountAllocations([&] { first = Vantor::Utils::GetDistanceToStl(point, *object, kBound); });
        ASSERT_EQ(first, expected);
    }
    ASSERT_GT(allocations, 0u);

    std::uint64_t failures = 0;
    const std::int64_t liveBefore = alloc::LiveAllocations();
    for (std::uint64_t n = 1; n <= allocations; ++n) {
        const std::string what = std::string(GetParam().name) + ": allocation " + std::to_string(n) + " of " +
                                 std::to_string(allocations) + " failing";
        {
            auto object = MakeObject();
            std::optional<double> result;
            const alloc::FailingRun run = alloc::RunWithAllocationFailing(
                n, [&] { result = Vantor::Utils::GetDistanceToStl(point, *object, kBound); });
            ExpectReportedAndRecovered(run, result, *object, point, expected, what);
            failures += run.threw;
        }
        if (HasFailure()) break;  // the first failing n tells the story
    }
    ExpectNoGrowth(liveBefore, "failing allocations of a first query");
    EXPECT_GT(failures, allocations / 2) << "too few of the counted allocations could be made to fail";
}

TEST_P(FaultInjection, EveryFailingAllocationOfARebuildIsReportedAndRecovered) {
    const UIZorbelPointBase point(L"p", kPoint);
    auto object = MakeObject();
    MStlBase& mesh = *object->GetMesh();
    const std::optional<double> expected = ozbl_test::BruteForceDistanceToStl(mesh, kPoint, kBound);
    ASSERT_EQ(Vantor::Utils::GetDistanceToStl(point, *object, kBound), expected);

    // The rebuild after the mesh library cleared the validity bit refills the kept record.
    std::uint64_t allocations = 0;
    {
        mesh.InvalidateField(ValidityField::Geometry);
        std::optional<double> rebuilt;
        allocations =
            alloc::CountAllocations([&] { rebuilt = Vantor::Utils::GetDistanceToStl(point, *object, kBound); });
        EXPECT_EQ(rebuilt, expected);
    }
    const std::int64_t liveBefore = alloc::LiveAllocations();
    for (std::uint64_t n = 1; n <= allocations; ++n) {
        const std::string what = std::string(GetParam().name) + ": rebuild allocation " + std::to_string(n) +
                                 " of " + std::to_string(allocations) + " failing";
        mesh.InvalidateField(ValidityField::Geometry);
        std::optional<double> result;
        const alloc::FailingRun run = alloc::RunWithAllocationFailing(
            n, [&] { result = Vantor::Utils::GetDistanceToStl(point, *object, kBound); });
        ExpectReportedAndRecovered(run, result, *object, point, expected, what);
        if (HasFailure()) break;
    }
    // The kept record is refilled in place: rebuilds, failed or not, hold on to no more memory.
    ExpectNoGrowth(liveBefore, "failing allocations of rebuilds");
}

TEST_P(FaultInjection, EveryFailingReadOfTheMeshIsReportedAndRecovered) {
    const UIZorbelPointBase point(L"p", kPoint);
    int reads = 0;
    {
        auto object = MakeObject();
        object->GetMesh()->TestHooks().onRead = [&](const char*) { ++reads; };
        Vantor::Utils::GetDistanceToStl(point, *object, kBound);
        object->GetMesh()->TestHooks().onRead = nullptr;
    }
    ASSERT_GE(reads, 2) << "a build reads the count and at least one surface's list";

    const std::int64_t liveBefore = alloc::LiveAllocations();
    for (int n = 1; n <= reads; ++n) {
        const std::string what = std::string(GetParam().name) + ": mesh read " + std::to_string(n) + " of " +
                                 std::to_string(reads) + " failing";
        {
            auto object = MakeObject();
            const MStlBase& mesh = *object->GetMesh();
            const std::optional<double> expected = ozbl_test::BruteForceDistanceToStl(mesh, kPoint, kBound);
            int seen = 0;
            mesh.TestHooks().onRead = [&](const char* read) {
                if (++seen == n) throw MeshReadError(std::string("mesh failed at ") + read);
            };
            EXPECT_THROW(Vantor::Utils::GetDistanceToStl(point, *object, kBound), MeshReadError) << what;
            mesh.TestHooks().onRead = nullptr;
            ExpectRecovers(*object, point, expected, what);
        }
        if (HasFailure()) break;
    }
    ExpectNoGrowth(liveBefore, "failing reads of the mesh");
}

// Callers that query a mesh at once, while its build keeps failing: every one of them gets the
// mesh's exception with its own type, whether it started the build or waited for it.
TEST_P(FaultInjection, EveryConcurrentCallerGetsTheBuildError) {
    constexpr int kCallers = 8;
    const UIZorbelPointBase point(L"p", kPoint);
    const std::int64_t liveBefore = alloc::LiveAllocations();
    {
        auto object = MakeObject();
        const MStlBase& mesh = *object->GetMesh();
        const std::optional<double> expected = ozbl_test::BruteForceDistanceToStl(mesh, kPoint, kBound);
        for (int round = 0; round < 3; ++round) {
            mesh.TestHooks().onRead = [](const char*) { throw MeshReadError("mesh unreadable"); };
            std::atomic<int> gotError{0};
            std::atomic<int> gotOther{0};
            std::latch start(kCallers);
            std::vector<std::thread> callers;
            for (int i = 0; i < kCallers; ++i) {
                callers.emplace_back([&] {
                    start.arrive_and_wait();
                    try {
                        Vantor::Utils::GetDistanceToStl(point, *object, kBound);
                        gotOther.fetch_add(1);
                    } catch (const MeshReadError&) {
                        gotError.fetch_add(1);
                    } catch (...) {
                        gotOther.fetch_add(1);
                    }
                });
            }
            for (std::thread& t : callers) t.join();
            mesh.TestHooks().onRead = nullptr;
            EXPECT_EQ(gotError.load(), kCallers) << "round " << round;
            EXPECT_EQ(gotOther.load(), 0) << "round " << round;
            ExpectRecovers(*object, point, expected, "round " + std::to_string(round));
            object->GetMesh()->InvalidateField(ValidityField::Geometry);
        }
    }
    ExpectNoGrowth(liveBefore, "failing concurrent builds");
}

// A mesh whose reported triangle count disagrees with its lists must not make the build read past
// the end of the lists: the query fails with an exception or answers as for the triangles it has.
TEST_P(FaultInjection, AMeshMiscountingItsTrianglesNeverReadsPastItsLists) {
    const UIZorbelPointBase point(L"p", kPoint);
    for (const std::int64_t delta : {1, 7, 10001}) {
        auto object = MakeObject();
        MStlBase& mesh = *object->GetMesh();
        const std::optional<double> expected = ozbl_test::BruteForceDistanceToStl(mesh, kPoint, kBound);
        mesh.TestHooks().reportedTriangleCount = mesh.GetProperties().GetNumTriangles() + delta;
        try {
            EXPECT_EQ(Vantor::Utils::GetDistanceToStl(point, *object, kBound), expected) << "count +" << delta;
        } catch (const std::exception&) {
            // A clear failure is as good as stopping at the end of the lists.
        }
        mesh.TestHooks().reportedTriangleCount.reset();
        mesh.InvalidateField(ValidityField::Geometry);
        EXPECT_EQ(Vantor::Utils::GetDistanceToStl(point, *object, kBound), expected) << "count +" << delta;
    }
}

INSTANTIATE_TEST_SUITE_P(Schedules, FaultInjection, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

}  // namespace
