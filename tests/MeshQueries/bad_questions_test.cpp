// One rule for questions that have no answer, in every query on a mesh: a null mesh is
// std::invalid_argument; a mesh without triangles and a position with a coordinate that is not
// finite get the query's "no answer" (an empty optional, false for the inside tests, Undefined for
// the classification), never an exception and never a made-up answer. Each query of the table is
// asked every bad question, in its single and its batch form; a good question on the same mesh
// shows that the query answers at all.

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MeshQueries/ClosestPoint.h"
#include "MeshQueries/ClosestPointAmongMeshes.h"
#include "MeshQueries/InsideTest.h"
#include "MeshQueries/MeshVertexTable.h"
#include "MeshQueries/PointClassification.h"
#include "MeshQueries/QueryCache.h"
#include "MeshQueries/RayCast.h"
#include "MeshQueries/SignedClosestPoints.h"
#include "MeshQueries/SignedDistance.h"
#include "MeshQueries/VertexDistances.h"
#include "Platform/Mesh/MStlBase.h"
#include "tests/detail/sign/SignTestMeshes.h"

namespace {

using namespace MeshQueries;
using NoxMesh::StlBase::Handle::StlConstHandle;
using Position = std::array<float, 3>;
using D3 = std::array<double, 3>;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kFloatInf = std::numeric_limits<float>::infinity();

D3 Widened(const Position& p) { return {double(p[0]), double(p[1]), double(p[2])}; }

// A query asked at one position: whether it answered (anything but its "no answer").
struct Query {
    const char* name;
    std::function<bool(const StlConstHandle&, const Position&)> answers;
};

template <class Result>
bool Answered(const std::optional<Result>& r) {
    return r.has_value();
}

// The queries, the rays twice: with the position as the origin and as the direction (from below
// the unit box, which the good question's direction (0, 0, 0.5) meets).
std::vector<Query> Queries() {
    return {
        {"FindClosestPoint", [](auto& m, auto& p) { return Answered(FindClosestPoint(m, p, kInf)); }},
        {"FindClosestPoints",
         [](auto& m, auto& p) {
             std::vector<std::optional<ClosestPoint>> r(2, ClosestPoint{});
             FindClosestPoints(m, std::vector<Position>{p, p}, kInf, r);
             EXPECT_EQ(r[0].has_value(), r[1].has_value());
             return Answered(r[0]);
         }},
        {"FindClosestPointAmong",
         [](auto& m, auto& p) { return Answered(FindClosestPointAmong(std::vector<StlConstHandle>{m, m}, p, kInf)); }},
        {"FindClosestPointAmongBatch",
         [](auto& m, auto& p) {
             std::vector<std::optional<ClosestMeshPoint>> r(1, ClosestMeshPoint{});
             FindClosestPointAmong(std::vector<StlConstHandle>{m}, std::vector<Position>{p}, kInf, r);
             return Answered(r[0]);
         }},
        {"CastRayFromThePosition", [](auto& m, auto& p) { return Answered(CastRay(m, Widened(p), {0, 0, -1}, kInf)); }},
        {"CastRayAlongThePosition",
         [](auto& m, auto& p) {
             const D3 direction{double(p[0]) - 0.5, double(p[1]) - 0.5, double(p[2])};
             return Answered(CastRay(m, {0.5, 0.5, -1}, direction, kInf));
         }},
        {"CastRays",
         [](auto& m, auto& p) {
             std::vector<std::optional<RayHit>> r(1, RayHit{});
             CastRays(m, std::vector<D3>{Widened(p)}, std::vector<D3>{{0, 0, -1}}, kInf, r);
             return Answered(r[0]);
         }},
        {"GetSignedDistance", [](auto& m, auto& p) { return Answered(GetSignedDistance(m, p, kInf)); }},
        {"GetSignedDistances",
         [](auto& m, auto& p) {
             std::vector<std::optional<double>> r(1, 1.0);
             GetSignedDistances(m, std::vector<Position>{p}, kInf, r);
             return Answered(r[0]);
         }},
        {"GetSignedClosestPoint", [](auto& m, auto& p) { return Answered(GetSignedClosestPoint(m, p, kInf)); }},
        {"GetSignedClosestPoints",
         [](auto& m, auto& p) {
             std::vector<std::optional<SignedClosestPoint>> r(1, SignedClosestPoint{});
             GetSignedClosestPoints(m, std::vector<Position>{p}, kInf, r);
             return Answered(r[0]);
         }},
        // The good question's position is inside: true is its answer, false the "no answer".
        {"IsInside", [](auto& m, auto& p) { return IsInside(m, p); }},
        {"IsInsideByWinding", [](auto& m, auto& p) { return IsInside(m, p, SignMethod::Winding); }},
        {"AreInside",
         [](auto& m, auto& p) {
             bool r[2] = {true, true};
             AreInside(m, std::vector<Position>{p, p}, std::span<bool>(r, 2));
             EXPECT_EQ(r[0], r[1]);
             return r[0];
         }},
        {"ClassifyPoint", [](auto& m, auto& p) { return ClassifyPoint(m, p, 0.01) != Side::Undefined; }},
        {"ClassifyPoints",
         [](auto& m, auto& p) {
             std::vector<Side> r(1, Side::Inside);
             ClassifyPoints(m, std::vector<Position>{p}, 0.01, r);
             return r[0] != Side::Undefined;
         }},
    };
}

class BadQuestions : public ::testing::TestWithParam<Query> {
protected:
    std::unique_ptr<MStlBase> box = ozbl_test::MeshOf(ozbl_test::Box(0, 0, 0, 1000, 1000, 1000));
    MStlBase empty{L"empty"};
    StlConstHandle Box() const { return StlConstHandle(box.get()); }
};

TEST_P(BadQuestions, NullMeshThrowsAndEmptyMeshesAndNonFinitePositionsHaveNoAnswer) {
    const Query& query = GetParam();
    const Position good{0.5f, 0.5f, 0.5f};
    EXPECT_TRUE(query.answers(Box(), good)) << "the good question";

    EXPECT_THROW(query.answers(StlConstHandle(), good), std::invalid_argument);
    empty.AddSurface(L"nothing");
    bool answered = true;
    EXPECT_NO_THROW(answered = query.answers(StlConstHandle(&empty), good));
    EXPECT_FALSE(answered) << "a mesh without triangles";

    for (const Position& bad : {Position{kNaN, 0.5f, 0.5f}, Position{0.5f, kFloatInf, 0.5f},
                                Position{0.5f, 0.5f, -kFloatInf}, Position{kFloatInf, -kFloatInf, kNaN}}) {
        answered = true;
        EXPECT_NO_THROW(answered = query.answers(Box(), bad));
        EXPECT_FALSE(answered) << bad[0] << ' ' << bad[1] << ' ' << bad[2];
    }
    // The bad questions left the mesh as it was.
    EXPECT_TRUE(query.answers(Box(), good));
}

INSTANTIATE_TEST_SUITE_P(EveryPointQuery, BadQuestions, ::testing::ValuesIn(Queries()),
                         [](const ::testing::TestParamInfo<Query>& row) { return std::string(row.param.name); });

// The calls on a whole mesh follow the same rule: a null mesh is an error, a mesh without
// triangles has nothing (no records, no bytes, an empty table).
TEST(BadQuestions, CallsOnAWholeMeshRefuseANullMeshAndHaveNothingForAnEmptyOne) {
    EXPECT_THROW(PrepareMeshQueries(StlConstHandle(), Prepared::All), std::invalid_argument);
    EXPECT_THROW(GetCachedQueryBytes(StlConstHandle()), std::invalid_argument);
    EXPECT_THROW(ReleaseCachedQueryData(StlConstHandle()), std::invalid_argument);
    EXPECT_THROW(GetMeshVertexTable(StlConstHandle()), std::invalid_argument);
    const auto box = ozbl_test::MeshOf(ozbl_test::Box(0, 0, 0, 1000, 1000, 1000));
    EXPECT_THROW(GetVertexDistances(GetMeshVertexTable(StlConstHandle(box.get())), StlConstHandle()),
                 std::invalid_argument);

    // An empty batch asks nothing, but a null mesh is still no mesh.
    const std::vector<Position> none;
    std::vector<std::optional<ClosestPoint>> noClosest;
    std::vector<std::optional<ClosestMeshPoint>> noAmong;
    std::vector<std::optional<RayHit>> noHits;
    std::vector<std::optional<double>> noDistances;
    std::vector<Side> noSides;
    EXPECT_THROW(FindClosestPoints(StlConstHandle(), none, kInf, noClosest), std::invalid_argument);
    EXPECT_THROW(FindClosestPointAmong(std::vector<StlConstHandle>{StlConstHandle(box.get()), StlConstHandle()}, none,
                                       kInf, noAmong),
                 std::invalid_argument);
    EXPECT_THROW(CastRays(StlConstHandle(), std::vector<D3>{}, std::vector<D3>{}, kInf, noHits), std::invalid_argument);
    EXPECT_THROW(GetSignedDistances(StlConstHandle(), none, kInf, noDistances), std::invalid_argument);
    std::vector<std::optional<SignedClosestPoint>> noSigned;
    EXPECT_THROW(GetSignedClosestPoints(StlConstHandle(), none, kInf, noSigned), std::invalid_argument);
    EXPECT_THROW(AreInside(StlConstHandle(), none, std::span<bool>()), std::invalid_argument);
    EXPECT_THROW(ClassifyPoints(StlConstHandle(), none, 0.0, noSides), std::invalid_argument);

    MStlBase empty(L"empty");
    empty.AddSurface(L"nothing");
    const StlConstHandle handle(&empty);
    EXPECT_NO_THROW(PrepareMeshQueries(handle, Prepared::All));
    EXPECT_EQ(GetCachedQueryBytes(handle), 0u);
    EXPECT_NO_THROW(ReleaseCachedQueryData(handle));
    EXPECT_TRUE(GetMeshVertexTable(handle).triangles.empty());
}

}  // namespace
