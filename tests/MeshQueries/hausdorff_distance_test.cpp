// The Hausdorff bracket: holds the true value where it is known, meets its tolerance, is realised by
// its witness, and does not depend on the threads.

#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <tbb/info.h>
#include <tbb/task_arena.h>

#include "ComparisonMeshes.h"
#include "MeshQueries/HausdorffDistance.h"
#include "Platform/Mesh/StlHandle.h"

namespace {

using namespace ComparisonMeshes;
using MeshQueries::DirectedHausdorffDistance;
using MeshQueries::GetHausdorffDistance;
using MeshQueries::HausdorffOptions;
using Handle = NoxMesh::StlBase::Handle::StlConstHandle;

struct KnownCase {
    std::string name;
    std::function<Soup()> a, b;
    // h(A, B) and h(B, A) in the host unit; NaN where no closed form is stated (then only the
    // bracket's own consistency is checked).
    std::function<double(const MStlBase&, const MStlBase&)> ab, ba;
};

double Fixed(double v) { return v; }

std::vector<KnownCase> KnownCases() {
    const double nan = std::nan("");
    return {
        // A mesh against itself: every point of A lies on B.
        {"bumpy sphere against itself", [] { return MeshGen::BumpySphere(3000, 20.0f, 7); },
         [] { return MeshGen::BumpySphere(3000, 20.0f, 7); }, [](auto&, auto&) { return Fixed(0.0); },
         [](auto&, auto&) { return Fixed(0.0); }},
        // A box against the same box moved by s along x: the face x = 0 of A is s from B (its points
        // lie outside B, facing B's face x = s), and no point of either is further than s from the
        // other.
        {"box against a shifted box", [] { return Box(10.0f); }, [] { return Box(10.0f, {3.0f, 0.0f, 0.0f}); },
         [](auto&, auto&) { return Fixed(3.0); }, [](auto&, auto&) { return Fixed(3.0); }},
        // A triangle against a point: the farthest corner, and the point's distance to the triangle
        // (it lies 5 above the triangle's inside).
        {"triangle against a point", [] { return Triangles({{{{0, 0, 0}, {4, 0, 0}, {1, 3, 0}}}}); },
         [] { return Triangles({{{{1, 1, 5}, {1, 1, 5}, {1, 1, 5}}}}); },
         [](auto&, auto&) { return std::sqrt(9.0 + 1.0 + 25.0); }, [](auto&, auto&) { return Fixed(5.0); }},
        // An acute triangle against its own three corners: the point farthest from every corner is
        // the circumcentre (2, 1), at the circumradius sqrt(5); it is no corner, midpoint or centre
        // of any piece, so the lower bound only approaches it.
        {"triangle against its corners", [] { return Triangles({{{{0, 0, 0}, {4, 0, 0}, {1, 3, 0}}}}); },
         [] {
             return Triangles({{{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}}, {{{4, 0, 0}, {4, 0, 0}, {4, 0, 0}}},
                               {{{1, 3, 0}, {1, 3, 0}, {1, 3, 0}}}});
         },
         [](auto&, auto&) { return std::sqrt(5.0); }, [](auto&, auto&) { return Fixed(0.0); }},
        // Concentric octahedra (the coarsest tessellated spheres) of radius 10 and 20: the outer one's
        // corners are 10 from the inner one, and every point of the inner one's faces is
        // 10/sqrt(3) from the parallel outer face.
        {"concentric octahedra", [] { return Octahedron(20.0f); }, [] { return Octahedron(10.0f); },
         [](auto&, auto&) { return Fixed(10.0); }, [](auto&, auto&) { return 10.0 / std::sqrt(3.0); }},
        // A bumpy sphere around a convex octahedron: the distance to a convex solid is convex, so on
        // each triangle of the sphere it is largest at a corner.
        {"bumpy sphere around an octahedron", [] { return MeshGen::BumpySphere(2000, 30.0f, 3); },
         [] { return Octahedron(12.0f); }, [](const MStlBase& a, const MStlBase& b) { return LargestVertexDistance(a, b); },
         [nan](auto&, auto&) { return nan; }},
    };
}

double Diagonal(const MStlBase& a, const MStlBase& b) {
    Point3 lo{1e300, 1e300, 1e300}, hi{-1e300, -1e300, -1e300};
    for (const MStlBase* mesh : {&a, &b})
        for (const auto& t : AllTriangles(*mesh))
            for (const Point3& c : t)
                for (int i = 0; i < 3; ++i) lo[i] = std::min(lo[i], c[i] / kIe), hi[i] = std::max(hi[i], c[i] / kIe);
    return std::hypot(hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]);
}

// The witness lies on A (up to the rounding of a centre), and its distance to B is the lower bound.
void ExpectWitnessRealisesLower(const DirectedHausdorffDistance& h, const MStlBase& b) {
    const Point3 w{h.witness[0] * kIe, h.witness[1] * kIe, h.witness[2] * kIe};
    EXPECT_NEAR(BruteForceDistance(ozbl_test::MeshTriangles(b), w), h.lower, 1e-9 * (1.0 + h.lower));
}

TEST(HausdorffDistance, BracketHoldsKnownValuesAndMeetsTolerance) {
    for (const KnownCase& c : KnownCases()) {
        SCOPED_TRACE(c.name);
        const auto a = ToMesh(c.a()), b = ToMesh(c.b());
        for (double tolerance : {0.0, 1e-2, 1e-6}) {
            SCOPED_TRACE(tolerance);
            HausdorffOptions options;
            options.tolerance = tolerance;
            const auto h = GetHausdorffDistance(Handle(a.get()), Handle(b.get()), options);
            // A measured distance may be off by the rounding of the distance formula, which grows
            // with the size of the meshes; far below any tolerance.
            const double slack = 2.4e-7 * Diagonal(*a, *b);
            for (auto [directed, truth, target] : {std::tuple{h.ab, c.ab(*a, *b), b.get()}, std::tuple{h.ba, c.ba(*b, *a), a.get()}}) {
                EXPECT_LE(directed.lower, directed.upper);
                EXPECT_LE(directed.upper - directed.lower, directed.tolerance);
                if (tolerance == 1e-2) {
                    EXPECT_DOUBLE_EQ(directed.tolerance, tolerance);
                } else if (tolerance > 0.0) {
                    EXPECT_GE(directed.tolerance, tolerance);  // raised to the rounding allowance
                }
                if (!std::isnan(truth)) {
                    EXPECT_LE(directed.lower, truth + slack);
                    EXPECT_GE(directed.upper, truth);
                }
                ExpectWitnessRealisesLower(directed, *target);
            }
            EXPECT_EQ(h.lower, std::max(h.ab.lower, h.ba.lower));
            EXPECT_EQ(h.upper, std::max(h.ab.upper, h.ba.upper));
        }
    }
}

TEST(HausdorffDistance, UpperBoundHoldsOverDenseBruteForceSamples) {
    // No closed form here: two different bumpy spheres, two different bones. The points of a regular
    // grid of 15 on every triangle of A, measured against all of B, stay below the upper bound.
    const std::pair<Soup, Soup> pairs[] = {
        {MeshGen::BumpySphere(600, 20.0f, 5), MeshGen::BumpySphere(800, 20.0f, 6)},
        {MeshGen::Bone(700, 80.0f, 7), MeshGen::Bone(600, 80.0f, 8)},
    };
    for (const auto& [soupA, soupB] : pairs) {
        const auto a = ToMesh(soupA), b = ToMesh(soupB);
        HausdorffOptions options;
        options.tolerance = 1e-3;
        const auto h = MeshQueries::GetDirectedHausdorffDistance(Handle(a.get()), Handle(b.get()), options);
        const auto target = ozbl_test::MeshTriangles(*b);
        double sampled = 0.0;
        for (const auto& t : AllTriangles(*a)) {
            for (int i = 0; i <= 4; ++i)
                for (int j = 0; i + j <= 4; ++j) {
                    const double u = i / 4.0, v = j / 4.0;
                    Point3 p;
                    for (int c = 0; c < 3; ++c) p[c] = t[0][c] + u * (t[1][c] - t[0][c]) + v * (t[2][c] - t[0][c]);
                    sampled = std::max(sampled, BruteForceDistance(target, p));
                }
        }
        EXPECT_LE(sampled, h.upper);
        EXPECT_LE(h.upper - h.lower, h.tolerance);
        ExpectWitnessRealisesLower(h, *b);
    }
}

TEST(HausdorffDistance, DefaultToleranceIsATenThousandthOfTheDiagonal) {
    // Boxes [0, 10]^3 and [3, 13] x [0, 10]^2: the box around both is 13 x 10 x 10.
    const auto a = ToMesh(Box(10.0f)), b = ToMesh(Box(10.0f, {3.0f, 0.0f, 0.0f}));
    const auto h = GetHausdorffDistance(Handle(a.get()), Handle(b.get()));
    EXPECT_NEAR(h.ab.tolerance, 1e-4 * std::sqrt(169.0 + 100.0 + 100.0), 1e-15);
    EXPECT_EQ(h.ab.tolerance, h.ba.tolerance);
}

TEST(HausdorffDistance, SameResultOnOneTwoAndAllThreads) {
    // Two different bumpy spheres, with a tolerance that makes the bracket split many pieces.
    const auto a = ToMesh(MeshGen::BumpySphere(4000, 20.0f, 1)), b = ToMesh(MeshGen::BumpySphere(5000, 21.0f, 2));
    HausdorffOptions options;
    options.tolerance = 1e-5;
    bool split = false;  // some round left pieces open, so pieces were split
    options.progress = [&](const MeshQueries::HausdorffProgress& p) { split = split || p.openPieces > 0; };
    std::vector<MeshQueries::HausdorffDistance> results;
    for (int threads : {1, 2, tbb::info::default_concurrency()}) {
        tbb::task_arena arena(threads);
        results.push_back(arena.execute([&] { return GetHausdorffDistance(Handle(a.get()), Handle(b.get()), options); }));
    }
    for (const auto& r : results) {
        for (auto [x, y] : {std::pair{r.ab, results[0].ab}, std::pair{r.ba, results[0].ba}}) {
            EXPECT_EQ(x.lower, y.lower);
            EXPECT_EQ(x.upper, y.upper);
            EXPECT_EQ(x.witness, y.witness);
            EXPECT_EQ(x.measuredPoints, y.measuredPoints);
        }
    }
    EXPECT_TRUE(split);
}

TEST(HausdorffDistance, ProgressReportsATighteningBracket) {
    const auto a = ToMesh(MeshGen::BumpySphere(2000, 20.0f, 1)), b = ToMesh(MeshGen::BumpySphere(2000, 20.0f, 2));
    HausdorffOptions options;
    options.tolerance = 1e-5;
    std::vector<MeshQueries::HausdorffProgress> seen;
    options.progress = [&](const MeshQueries::HausdorffProgress& p) { seen.push_back(p); };
    const auto h = MeshQueries::GetDirectedHausdorffDistance(Handle(a.get()), Handle(b.get()), options);
    ASSERT_FALSE(seen.empty());
    for (std::size_t i = 1; i < seen.size(); ++i) {
        EXPECT_GE(seen[i].lower, seen[i - 1].lower);
        EXPECT_LE(seen[i].lower, seen[i].upper);
    }
    EXPECT_EQ(seen.back().lower, h.lower);
    EXPECT_EQ(seen.back().openPieces, 0u);

    // A callback that throws ends the computation with its exception.
    options.progress = [](const MeshQueries::HausdorffProgress&) { throw std::runtime_error("stop"); };
    EXPECT_THROW(MeshQueries::GetDirectedHausdorffDistance(Handle(a.get()), Handle(b.get()), options), std::runtime_error);
}

TEST(HausdorffDistance, RefusesMissingOrEmptyMeshes) {
    const auto box = ToMesh(Box(1.0f));
    MStlBase empty;
    empty.AddSurface(L"nothing");
    for (auto [a, b] : {std::pair{Handle(box.get()), Handle(&empty)}, std::pair{Handle(&empty), Handle(box.get())},
                        std::pair{Handle(box.get()), Handle()}}) {
        EXPECT_THROW(GetHausdorffDistance(a, b), std::invalid_argument);
        EXPECT_THROW(MeshQueries::GetDirectedHausdorffDistance(a, b), std::invalid_argument);
    }
}

}  // namespace
