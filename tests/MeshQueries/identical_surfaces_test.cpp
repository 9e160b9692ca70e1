// Identical surfaces compare to exactly 0: a triangle with the same integer corners as one of the
// other mesh lies in it, whatever the corner or triangle order; one unit off keeps the certified
// bracket with its rounding allowance.

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ComparisonMeshes.h"
#include "MeshQueries/RigidTransform.h"
#include "MeshQueries/SegmentationMetrics.h"
#include "tests/MeshQueries/TestMeshes.h"

namespace {

using namespace ComparisonMeshes;
using Handle = NoxMesh::StlBase::Handle::StlConstHandle;
using ozbl_test::Corners;

std::vector<Corners> CornersOf(const MStlBase& mesh) {
    std::vector<Corners> out;
    for (const auto& t : AllTriangles(mesh)) {
        Corners c;
        for (int k = 0; k < 9; ++k) c[k] = static_cast<std::int32_t>(t[k / 3][k % 3]);
        out.push_back(c);
    }
    return out;
}

// Corner k of a triangle's corner list as a triple.
std::array<std::int32_t, 3> Corner(const Corners& c, int k) { return {c[3 * k], c[3 * k + 1], c[3 * k + 2]}; }

Corners FromCorners(const std::array<std::int32_t, 3>& p, const std::array<std::int32_t, 3>& q,
                    const std::array<std::int32_t, 3>& r) {
    return {p[0], p[1], p[2], q[0], q[1], q[2], r[0], r[1], r[2]};
}

void ExpectEveryFigureZero(const MeshQueries::SegmentationMetrics& m) {
    const auto& c = m.comparison;
    for (const double x : {c.hausdorff.lower, c.hausdorff.upper, c.hausdorff.ab.lower, c.hausdorff.ab.upper,
                           c.hausdorff.ba.lower, c.hausdorff.ba.upper, c.ab.mean, c.ba.mean, c.meanSymmetric, c.ab.rms,
                           c.ba.rms, c.ab.median, c.ba.median, c.ab.p95, c.ba.p95, c.ab.max, c.ba.max, m.hd95Pooled,
                           m.hd95Max, m.masd})
        EXPECT_EQ(x, 0.0);
    for (const double nsd : m.nsd) EXPECT_EQ(nsd, 1.0);
}

TEST(IdenticalSurfaces, CompareToExactlyZeroInAnyOrder) {
    const auto bone = ToMesh(MeshGen::Bone(3000, 80.0f, 11));
    const std::vector<Corners> corners = CornersOf(*bone);
    std::mt19937 random(5);
    struct Case {
        std::string name;
        std::function<std::vector<Corners>()> copy;
    };
    const std::vector<Case> cases = {
        {"the same list", [&] { return corners; }},
        {"triangles shuffled",
         [&] {
             auto c = corners;
             std::shuffle(c.begin(), c.end(), random);
             return c;
         }},
        {"corners rotated and triangles reversed",
         [&] {
             std::vector<Corners> c;
             for (std::size_t i = 0; i < corners.size(); ++i) {
                 const Corners& t = corners[corners.size() - 1 - i];
                 c.push_back(i % 2 ? FromCorners(Corner(t, 1), Corner(t, 2), Corner(t, 0))
                                   : FromCorners(Corner(t, 2), Corner(t, 0), Corner(t, 1)));
             }
             return c;
         }},
        {"every triangle turned around",
         [&] {
             std::vector<Corners> c;
             for (const Corners& t : corners) c.push_back(FromCorners(Corner(t, 0), Corner(t, 2), Corner(t, 1)));
             return c;
         }},
        {"split over two surfaces",
         [&] { return std::vector<Corners>(corners.begin(), corners.begin() + corners.size() / 2); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Corners> copyCorners = c.copy();
        const auto copy = c.name == "split over two surfaces"
                              ? ozbl_test::MakeMesh({copyCorners, std::vector<Corners>(corners.begin() + corners.size() / 2,
                                                                                       corners.end())})
                              : ozbl_test::MakeMesh({copyCorners});
        for (const auto& [a, b] : {std::pair{bone.get(), copy.get()}, std::pair{copy.get(), bone.get()}}) {
            MeshQueries::SegmentationMetricsOptions options;
            options.nsdTolerances = {0.0, 1.0};
            ExpectEveryFigureZero(MeshQueries::GetSegmentationMetrics(Handle(a), Handle(b), options));
        }
    }
    // A copy turned by a quarter turn about z and placed back by the motion: its corners land on
    // the original's exactly.
    std::vector<Corners> turned;
    for (const Corners& t : corners) {
        Corners u = t;
        for (int k = 0; k < 3; ++k) u[3 * k] = t[3 * k + 1], u[3 * k + 1] = -t[3 * k];
        turned.push_back(u);
    }
    const auto turnedMesh = ozbl_test::MakeMesh({turned});
    MeshQueries::SegmentationMetricsOptions back;
    back.comparison.bToA = MeshQueries::RigidTransform({{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}}, {0, 0, 0});
    ExpectEveryFigureZero(MeshQueries::GetSegmentationMetrics(Handle(bone.get()), Handle(turnedMesh.get()), back));
}

// One vertex of a box's corner lifted one unit (1e-3) out along x: the triangles around it differ,
// the rest are the box's own. The bracket holds the true distance (that of the lifted corner) with
// the allowance on top, and nothing identical hides the difference.
TEST(IdenticalSurfaces, OneUnitOffKeepsTheCertifiedBracket) {
    const auto box = ToMesh(Box(10.0f));
    std::vector<Corners> lifted = CornersOf(*box);
    for (Corners& t : lifted)
        for (int k = 0; k < 3; ++k)
            if (t[3 * k] == 10000 && t[3 * k + 1] == 10000 && t[3 * k + 2] == 10000) t[3 * k] = 10001;
    const auto other = ozbl_test::MakeMesh({lifted});
    const auto m = MeshQueries::GetSegmentationMetrics(Handle(other.get()), Handle(box.get()));
    const auto& h = m.comparison.hausdorff;
    EXPECT_GT(h.ab.lower, 0.0);
    EXPECT_LE(h.ab.lower, 1e-3 + 1e-12);
    EXPECT_GE(h.ab.upper, 1e-3);
    // The allowance, 2.4e-7 of the diagonal (about 17.3), stays in the upper bound.
    EXPECT_GE(h.ab.upper * h.ab.upper, 1e-6 + std::pow(2.38e-7 * std::sqrt(300.0), 2.0));
    EXPECT_GT(h.ba.upper, 0.0);
    EXPECT_GT(m.comparison.ab.max, 0.0);
}

}  // namespace
