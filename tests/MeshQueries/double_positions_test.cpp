// Point queries with positions in double: a position that floats hold exactly answers as the float
// form, bit for bit; any other is multiplied by IE in double, once.

#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "ComparisonMeshes.h"
#include "MeshQueries/ClosestPoint.h"
#include "MeshQueries/InsideTest.h"
#include "MeshQueries/IntegerUnit.h"
#include "MeshQueries/SignedClosestPoints.h"
#include "MeshQueries/SignedDistance.h"

namespace {

using namespace ComparisonMeshes;
using Handle = NoxMesh::StlBase::Handle::StlConstHandle;
using MeshQueries::ClosestPoint;
using MeshQueries::SignMethod;
using Double3 = std::array<double, 3>;

void ExpectSame(const std::optional<ClosestPoint>& x, const std::optional<ClosestPoint>& y) {
    ASSERT_EQ(x.has_value(), y.has_value());
    if (!x) return;
    EXPECT_EQ(x->distance, y->distance);
    EXPECT_EQ(x->triangle, y->triangle);
    EXPECT_EQ(x->point, y->point);
    EXPECT_EQ(x->feature, y->feature);
    EXPECT_EQ(x->barycentric, y->barycentric);
    EXPECT_EQ(x->normal, y->normal);
}

void ExpectSame(const std::optional<double>& x, const std::optional<double>& y) {
    ASSERT_EQ(x.has_value(), y.has_value());
    if (!x) return;
    EXPECT_EQ(std::signbit(*x), std::signbit(*y));
    EXPECT_EQ(*x, *y);
}

TEST(DoublePositions, ConversionKeepsFloatsAsTheFloatFormAndMultipliesOthersOnce) {
    const double tenth = static_cast<double>(0.1f);  // 0.100000001490116...
    struct Case {
        Double3 position;
        Double3 expected;  // integer unit at IE = 1000
    };
    const Case cases[] = {
        // All three floats: float products, as the float form (0.1f * 1000.0f rounds to 100).
        {{tenth, 0.5, -0.25}, {100.0, 500.0, -250.0}},
        {{INFINITY, 0.0, 1.0}, {INFINITY, 0.0, 1000.0}},
        // One of them not a float (0.1, or beyond the float range): every coordinate a double
        // product, 1000 * 0.1f giving 100.00000149011612 and not 100.
        {{tenth, 0.1, 0.0}, {1000.0 * tenth, 100.0, 0.0}},
        {{tenth, 0.0, 1e39}, {1000.0 * tenth, 0.0, 1000.0 * 1e39}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MeshQueries::ToIntegerUnitPoint(c.position, 1000), c.expected);
    }
    EXPECT_NE(1000.0 * tenth, 100.0);
    const Double3 nan = MeshQueries::ToIntegerUnitPoint(Double3{std::nan(""), 1.0, 2.0}, 1000);
    EXPECT_TRUE(std::isnan(nan[0]));
    EXPECT_EQ(nan[1], 1000.0);
}

// Every query, single and batch, on a closed mesh and on an open one: the float points given as
// doubles answer alike; doubles that no float holds answer as their single queries, and the
// distance is that of the double product (a point straight above a corner, whose distance is its
// height exactly).
TEST(DoublePositions, FloatsAnswerAsTheFloatFormBitForBit) {
    const Soup sphere = MeshGen::BumpySphere(2000, 20.0f, 9), bone = MeshGen::Bone(800, 60.0f, 4);
    for (const Soup* soup : {&sphere, &bone}) {
        const auto mesh = ToMesh(*soup);
        const Handle handle(mesh.get());
        std::vector<std::array<float, 3>> floats = MeshGen::PointsNearSurface(*soup, 300, 2.0f, 3);
        const auto far = MeshGen::PointsInBox(*soup, 200, 4);
        floats.insert(floats.end(), far.begin(), far.end());
        floats.push_back({std::nanf(""), 0.0f, 0.0f});
        std::vector<Double3> doubles;
        for (const auto& p : floats) doubles.push_back({p[0], p[1], p[2]});
        const SignMethod method = soup == &sphere ? SignMethod::Normal : SignMethod::Winding;

        std::vector<std::optional<ClosestPoint>> closestF(floats.size()), closestD(floats.size());
        MeshQueries::FindClosestPoints(handle, floats, 5.0, closestF);
        MeshQueries::FindClosestPoints(handle, doubles, 5.0, closestD);
        std::vector<std::optional<double>> signedF(floats.size()), signedD(floats.size());
        MeshQueries::GetSignedDistances(handle, floats, 30.0, signedF, method);
        MeshQueries::GetSignedDistances(handle, doubles, 30.0, signedD, method);
        std::vector<char> insideF(floats.size()), insideD(floats.size());
        {
            std::unique_ptr<bool[]> f(new bool[floats.size()]), d(new bool[floats.size()]);
            MeshQueries::AreInside(handle, floats, std::span<bool>(f.get(), floats.size()), method);
            MeshQueries::AreInside(handle, doubles, std::span<bool>(d.get(), floats.size()), method);
            for (std::size_t i = 0; i < floats.size(); ++i) insideF[i] = f[i], insideD[i] = d[i];
        }
        std::vector<std::optional<MeshQueries::SignedClosestPoint>> bothF(floats.size()), bothD(floats.size());
        MeshQueries::GetSignedClosestPoints(handle, floats, 30.0, bothF, method);
        MeshQueries::GetSignedClosestPoints(handle, doubles, 30.0, bothD, method);
        for (std::size_t i = 0; i < floats.size(); ++i) {
            SCOPED_TRACE(i);
            ASSERT_EQ(bothD[i].has_value(), bothF[i].has_value());
            if (bothD[i]) {
                ExpectSame(bothD[i]->signedDistance, bothF[i]->signedDistance);
                ExpectSame(bothD[i]->closest, bothF[i]->closest);
                const auto single = MeshQueries::GetSignedClosestPoint(handle, doubles[i], 30.0, method);
                ASSERT_TRUE(single);
                ExpectSame(single->closest, bothF[i]->closest);
            }
            ExpectSame(closestD[i], closestF[i]);
            ExpectSame(MeshQueries::FindClosestPoint(handle, doubles[i], 5.0), closestF[i]);
            ExpectSame(signedD[i], signedF[i]);
            ExpectSame(MeshQueries::GetSignedDistance(handle, doubles[i], 30.0, method), signedF[i]);
            EXPECT_EQ(insideD[i], insideF[i]);
            EXPECT_EQ(MeshQueries::IsInside(handle, doubles[i], method), MeshQueries::IsInside(handle, floats[i], method));
        }

        // Doubles beyond float precision: the batch answers as the single queries.
        std::mt19937_64 random(8);
        std::uniform_real_distribution<double> nudge(1e-12, 1e-9);
        for (Double3& p : doubles)
            for (double& x : p) x += nudge(random);
        MeshQueries::FindClosestPoints(handle, doubles, 5.0, closestD);
        MeshQueries::GetSignedDistances(handle, doubles, 30.0, signedD, method);
        for (std::size_t i = 0; i < doubles.size(); ++i) {
            SCOPED_TRACE(i);
            ExpectSame(closestD[i], MeshQueries::FindClosestPoint(handle, doubles[i], 5.0));
            ExpectSame(signedD[i], MeshQueries::GetSignedDistance(handle, doubles[i], 30.0, method));
        }
    }

    // Straight above the corner at the origin of one triangle: the distance is the height in
    // integer units, divided by IE; at a float height the float product's, at any other the double
    // product's.
    const auto triangle = ToMesh(Triangles({{{{0, 0, 0}, {4, 0, 0}, {0, 4, 0}}}}));
    for (const double z : {static_cast<double>(0.1f), 0.1 + 0x1p-40, 2.5e-3 + 1e-15, 7.0}) {
        const double units = static_cast<double>(static_cast<float>(z)) == z
                                 ? static_cast<double>(static_cast<float>(z) * 1000.0f)
                                 : 1000.0 * z;
        const auto hit = MeshQueries::FindClosestPoint(Handle(triangle.get()), Double3{0.0, 0.0, z}, 10.0);
        ASSERT_TRUE(hit) << z;
        EXPECT_EQ(hit->distance, units / 1000.0) << z;
    }
}

// The rule for questions without an answer holds for the double forms too: a null mesh is an
// error, a position that is not finite (or that IE takes beyond the doubles) gets no answer.
TEST(DoublePositions, BadQuestionsAsTheFloatForms) {
    const auto mesh = ToMesh(Box(10.0f));
    const Handle handle(mesh.get()), none(nullptr);
    const Double3 fine{1, 2, 3};
    std::vector<Double3> one{fine};
    std::vector<std::optional<ClosestPoint>> closest(1);
    std::vector<std::optional<double>> distances(1);
    bool inside[1];
    EXPECT_THROW(MeshQueries::FindClosestPoint(none, fine, 5.0), std::invalid_argument);
    EXPECT_THROW(MeshQueries::FindClosestPoints(none, one, 5.0, closest), std::invalid_argument);
    EXPECT_THROW(MeshQueries::GetSignedDistance(none, fine, 5.0), std::invalid_argument);
    EXPECT_THROW(MeshQueries::GetSignedDistances(none, one, 5.0, distances), std::invalid_argument);
    EXPECT_THROW(MeshQueries::IsInside(none, fine), std::invalid_argument);
    EXPECT_THROW(MeshQueries::AreInside(none, one, inside), std::invalid_argument);
    EXPECT_THROW(MeshQueries::GetSignedClosestPoint(none, fine, 5.0), std::invalid_argument);
    for (const Double3 bad : {Double3{std::nan(""), 0, 0}, Double3{0, INFINITY, 0}, Double3{0, 0, -1e306}}) {
        EXPECT_FALSE(MeshQueries::FindClosestPoint(handle, bad, INFINITY));
        EXPECT_FALSE(MeshQueries::GetSignedDistance(handle, bad, INFINITY));
        EXPECT_FALSE(MeshQueries::IsInside(handle, bad));
        EXPECT_FALSE(MeshQueries::GetSignedClosestPoint(handle, bad, INFINITY));
    }
}

}  // namespace
