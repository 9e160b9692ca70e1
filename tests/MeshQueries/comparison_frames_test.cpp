// Comparisons of A with B placed in A's frame by a rigid motion: the motion is validated, an exact
// one answers as the explicitly moved mesh does, bit for bit, and any other keeps the bracket a
// proof in A's frame.

#include <array>
#include <cmath>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ComparisonMeshes.h"
#include "MeshQueries/HausdorffDistance.h"
#include "MeshQueries/MeshVertexTable.h"
#include "MeshQueries/RigidTransform.h"
#include "MeshQueries/SegmentationMetrics.h"
#include "MeshQueries/SurfaceComparison.h"
#include "MeshQueries/SurfaceDistanceStatistics.h"
#include "MeshQueries/VertexDistances.h"
#include "tests/MeshQueries/TestMeshes.h"

namespace {

using namespace ComparisonMeshes;
using MeshQueries::RigidTransform;
using Handle = NoxMesh::StlBase::Handle::StlConstHandle;
using Matrix = std::array<double, 16>;

// A rotation by `angle` about the unit axis `n` (Rodrigues), with `t` after it.
RigidTransform AxisAngle(std::array<double, 3> n, double angle, std::array<double, 3> t) {
    const double c = std::cos(angle), s = std::sin(angle), k = 1.0 - c;
    const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (double& x : n) x /= len;
    const double x = n[0], y = n[1], z = n[2];
    return RigidTransform({{{c + x * x * k, x * y * k - z * s, x * z * k + y * s},
                            {y * x * k + z * s, c + y * y * k, y * z * k - x * s},
                            {z * x * k - y * s, z * y * k + x * s, c + z * z * k}}},
                          t);
}

TEST(RigidTransform, AcceptsRotationsWithinTheToleranceAndRefusesTheRest) {
    const double r = std::sqrt(0.5);
    struct Case {
        std::string name;
        Matrix m;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"identity", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, true},
        {"quarter turn about z with a translation", {0, -1, 0, 5, 1, 0, 0, -2.5, 0, 0, 1, 1e6, 0, 0, 0, 1}, true},
        {"eighth turn about x", {1, 0, 0, 0, 0, r, -r, 0, 0, r, r, 0, 0, 0, 0, 1}, true},
        {"off by 4e-10", {1 + 4e-10, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, true},
        {"scaled by 1 + 1e-8", {1 + 1e-8, 0, 0, 0, 0, 1 + 1e-8, 0, 0, 0, 0, 1 + 1e-8, 0, 0, 0, 0, 1}, false},
        {"scaled by 2", {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1}, false},
        {"reflection", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1}, false},
        {"axes swapped", {0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, false},
        {"shear", {1, 1e-6, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, false},
        {"zero", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, false},
        {"NaN rotation", {std::nan(""), 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, false},
        {"infinite translation", {1, 0, 0, INFINITY, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, false},
        {"projective last row", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1e-12, 1}, false},
        {"last row scaled", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.accepted) {
            const RigidTransform t = RigidTransform::FromRowMajor(c.m);
            EXPECT_EQ(t.GetTranslation(), (std::array<double, 3>{c.m[3], c.m[7], c.m[11]}));
            EXPECT_EQ(t.GetRotation()[1], (std::array<double, 3>{c.m[4], c.m[5], c.m[6]}));
        } else {
            EXPECT_THROW(RigidTransform::FromRowMajor(c.m), std::invalid_argument);
        }
    }
    EXPECT_TRUE(RigidTransform().IsIdentity());
    EXPECT_FALSE(RigidTransform::FromRowMajor(cases[1].m).IsIdentity());
    EXPECT_NO_THROW(AxisAngle({1, 2, 3}, 0.7, {1, 2, 3}));
}

// `mesh` with each vertex moved by `move` and rounded to whole units: the same vertex records
// shared the same way, the triangles in the same order (so its vertex table is `mesh`'s, moved).
std::unique_ptr<MStlBase> Moved(const MStlBase& mesh, const std::function<std::array<double, 3>(const Point3&)>& move) {
    const MeshQueries::MeshVertexTable table = MeshQueries::GetMeshVertexTable(Handle(&mesh));
    auto moved = std::make_unique<MStlBase>(L"moved");
    MStlSurface* surface = moved->AddSurface(L"surface");
    std::vector<MStlVertex*> vertices;
    for (const MStlVertex* v : table.vertices) {
        const auto p = move(MeshQueries::detail::VertexPoint(*v));
        vertices.push_back(moved->AddVertex(static_cast<std::int32_t>(std::lround(p[0])),
                                            static_cast<std::int32_t>(std::lround(p[1])),
                                            static_cast<std::int32_t>(std::lround(p[2]))));
    }
    for (const auto& t : table.triangles) moved->AddTriangle(surface, vertices[t[0]], vertices[t[1]], vertices[t[2]]);
    return moved;
}

void ExpectSameBits(const MeshQueries::DirectedHausdorffDistance& x, const MeshQueries::DirectedHausdorffDistance& y) {
    EXPECT_EQ(x.lower, y.lower);
    EXPECT_EQ(x.upper, y.upper);
    EXPECT_EQ(x.witness, y.witness);
    EXPECT_EQ(x.tolerance, y.tolerance);
}

void ExpectSameBits(const MeshQueries::SurfaceDistanceStatistics& x, const MeshQueries::SurfaceDistanceStatistics& y) {
    EXPECT_EQ(x.mean, y.mean);
    EXPECT_EQ(x.rms, y.rms);
    EXPECT_EQ(x.median, y.median);
    EXPECT_EQ(x.p95, y.p95);
    EXPECT_EQ(x.max, y.max);
    EXPECT_EQ(x.area, y.area);
    EXPECT_EQ(x.samples, y.samples);
}

// A quarter turn about z takes integer corners to integer corners and only swaps and negates x and
// y, which the distance formula sums first: B placed by it is the explicitly turned mesh to the
// last bit. Measured in A's frame, B's side and every distance to A is the explicit comparison's
// bit for bit; A's side is measured against B's own tree, so its bracket only has to agree with
// the explicit one (both hold the same value). Without a translation, A's samples land in B's
// frame exactly too, and so do its statistics. A whole-unit translation keeps B's side exact.
TEST(ComparisonFrames, QuarterTurnAnswersAsTheTurnedMesh) {
    const auto a = ToMesh(MeshGen::BumpySphere(1500, 20.0f, 3));
    const auto b = ToMesh(MeshGen::BumpySphere(1200, 21.0f, 4));
    for (const std::array<double, 3> shift : {std::array<double, 3>{0, 0, 0}, std::array<double, 3>{3, -2, 7.5}}) {
        SCOPED_TRACE(shift[2]);
        const RigidTransform turn({{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}}, shift);
        const auto turned = Moved(*b, [&](const Point3& p) {
            return std::array<double, 3>{-p[1] + shift[0] * kIe, p[0] + shift[1] * kIe, p[2] + shift[2] * kIe};
        });
        MeshQueries::SurfaceComparisonOptions placed, plain;
        placed.bToA = turn;
        placed.tolerance = plain.tolerance = 1e-3;
        placed.samplesPerArea = plain.samplesPerArea = 40.0;
        const auto viaMotion = MeshQueries::CompareSurfaces(Handle(a.get()), Handle(b.get()), placed);
        const auto explicitly = MeshQueries::CompareSurfaces(Handle(a.get()), Handle(turned.get()), plain);

        ExpectSameBits(viaMotion.hausdorff.ba, explicitly.hausdorff.ba);
        ExpectSameBits(viaMotion.ba, explicitly.ba);
        const auto& ab = viaMotion.hausdorff.ab;
        const auto& abExplicit = explicitly.hausdorff.ab;
        EXPECT_EQ(ab.tolerance, abExplicit.tolerance);
        EXPECT_LE(ab.upper - ab.lower, ab.tolerance);
        EXPECT_LE(ab.lower, abExplicit.upper);
        EXPECT_LE(abExplicit.lower, ab.upper);
        if (shift[2] == 0.0) ExpectSameBits(viaMotion.ab, explicitly.ab);

        // Per-vertex distances of A to B placed: A's vertices land in B's frame exactly.
        const MeshQueries::MeshVertexTable table = MeshQueries::GetMeshVertexTable(Handle(a.get()));
        EXPECT_EQ(MeshQueries::GetVertexDistances(table, Handle(b.get()), turn),
                  MeshQueries::GetVertexDistances(table, Handle(turned.get())));
    }
}

// The identity, made from a matrix, takes the way without a motion: the same bits.
TEST(ComparisonFrames, IdentityMatrixAnswersAsNoMotion) {
    const auto a = ToMesh(MeshGen::Bone(500, 60.0f, 1)), b = ToMesh(MeshGen::Bone(400, 60.0f, 2));
    MeshQueries::SegmentationMetricsOptions options, withIdentity;
    withIdentity.comparison.bToA = RigidTransform::FromRowMajor(Matrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    const auto x = MeshQueries::GetSegmentationMetrics(Handle(a.get()), Handle(b.get()), options);
    const auto y = MeshQueries::GetSegmentationMetrics(Handle(a.get()), Handle(b.get()), withIdentity);
    ExpectSameBits(x.comparison.hausdorff.ab, y.comparison.hausdorff.ab);
    ExpectSameBits(x.comparison.hausdorff.ba, y.comparison.hausdorff.ba);
    ExpectSameBits(x.comparison.ab, y.comparison.ab);
    ExpectSameBits(x.comparison.ba, y.comparison.ba);
    EXPECT_EQ(x.hd95Pooled, y.hd95Pooled);
    EXPECT_EQ(x.nsd, y.nsd);
}

// An oblique motion: C is B moved back by T^-1 and rounded to whole units, so that T(C) is B up to
// that rounding, `moved` at most per vertex. Compared with C placed by T, A's figures are those
// against B within `moved`; the brackets hold the exact directed distances to T(C) (sampled
// densely by brute force, with T(C)'s corners in long double), meet their tolerance in A's frame,
// and a rotation orthonormal only within 1e-9 keeps all of that.
TEST(ComparisonFrames, ObliqueMotionKeepsTheBracketAProof) {
    const auto a = ToMesh(MeshGen::Bone(600, 60.0f, 5));
    const Soup soupB = MeshGen::Bone(500, 60.0f, 6);
    const auto b = ToMesh(soupB);
    const RigidTransform exact = AxisAngle({1, 2, 3}, 0.7, {5.5, -3.25, 40.125});
    RigidTransform::Rotation scaled = exact.GetRotation();
    for (auto& row : scaled)
        for (double& x : row) x *= 1.0 + 3e-10;
    for (const RigidTransform& t : {exact, RigidTransform(scaled, exact.GetTranslation())}) {
        const auto& R = t.GetRotation();
        const auto& tr = t.GetTranslation();
        // x = R^T (y - t) per vertex, in long double, for C; T(x) likewise for the oracle.
        auto back = [&](const Point3& y) {
            std::array<double, 3> x;
            for (int i = 0; i < 3; ++i) {
                long double s = 0;
                for (int j = 0; j < 3; ++j) s += (long double)R[j][i] * ((long double)y[j] - (long double)tr[j] * kIe);
                x[i] = static_cast<double>(s);
            }
            return x;
        };
        auto forward = [&](const Point3& x) {
            Point3 y;
            for (int i = 0; i < 3; ++i) {
                long double s = (long double)tr[i] * kIe;
                for (int j = 0; j < 3; ++j) s += (long double)R[i][j] * (long double)x[j];
                y[i] = static_cast<double>(s);
            }
            return y;
        };
        const auto c = Moved(*b, back);
        double moved = 0.0;
        const auto cornersB = AllTriangles(*b), cornersC = AllTriangles(*c);
        for (std::size_t k = 0; k < cornersB.size(); ++k)
            for (int v = 0; v < 3; ++v) {
                const Point3 p = forward(cornersC[k][v]);
                moved = std::max(moved, std::hypot(p[0] - cornersB[k][v][0], p[1] - cornersB[k][v][1], p[2] - cornersB[k][v][2]));
            }
        moved /= kIe;
        ASSERT_LT(moved, 1e-3);

        MeshQueries::HausdorffOptions placed, plain;
        placed.bToA = t;
        placed.tolerance = plain.tolerance = 1e-4;
        const auto h = MeshQueries::GetHausdorffDistance(Handle(a.get()), Handle(c.get()), placed);
        const auto reference = MeshQueries::GetHausdorffDistance(Handle(a.get()), Handle(b.get()), plain);
        for (const auto& [x, y] : {std::pair{h.ab, reference.ab}, std::pair{h.ba, reference.ba}}) {
            EXPECT_LE(x.upper - x.lower, x.tolerance);
            EXPECT_LE(x.lower, y.upper + moved);
            EXPECT_LE(y.lower, x.upper + moved);
        }
        EXPECT_EQ(h.ab.tolerance, 1e-4);
        // The directed call alone brackets the same way, to the bit.
        const auto directed = MeshQueries::GetDirectedHausdorffDistance(Handle(a.get()), Handle(c.get()), placed);
        EXPECT_EQ(directed.lower, h.ab.lower);
        EXPECT_EQ(directed.upper, h.ab.upper);
        EXPECT_EQ(directed.witness, h.ab.witness);

        // T(C) explicitly, in doubles; its brute-force distances from dense points of A, and from
        // dense points of T(C) to A, stay below the upper bounds.
        std::vector<std::array<Point3, 3>> placedC;
        for (const auto& tri : cornersC) placedC.push_back({forward(tri[0]), forward(tri[1]), forward(tri[2])});
        const auto trianglesA = AllTriangles(*a);
        auto nearest = [](const std::vector<std::array<Point3, 3>>& mesh, const Point3& p) {
            double best = INFINITY;
            for (const auto& tri : mesh)
                best = std::min(best, MeshQueries::detail::SquaredDistanceToTriangle(p, tri[0], tri[1], tri[2]));
            return std::sqrt(best) / kIe;
        };
        auto densest = [&](const std::vector<std::array<Point3, 3>>& from, const std::vector<std::array<Point3, 3>>& to) {
            double worst = 0.0;
            for (const auto& tri : from)
                for (int i = 0; i <= 3; ++i)
                    for (int j = 0; i + j <= 3; ++j) {
                        Point3 p;
                        for (int k = 0; k < 3; ++k)
                            p[k] = tri[0][k] + i / 3.0 * (tri[1][k] - tri[0][k]) + j / 3.0 * (tri[2][k] - tri[0][k]);
                        worst = std::max(worst, nearest(to, p));
                    }
            return worst;
        };
        EXPECT_LE(densest(trianglesA, placedC), h.ab.upper);
        EXPECT_LE(densest(placedC, trianglesA), h.ba.upper);

        // The witnesses are in A's frame: A's lies on A, B's on T(C).
        EXPECT_LT(nearest(trianglesA, {h.ab.witness[0] * kIe, h.ab.witness[1] * kIe, h.ab.witness[2] * kIe}), 1e-9);
        EXPECT_LT(nearest(placedC, {h.ba.witness[0] * kIe, h.ba.witness[1] * kIe, h.ba.witness[2] * kIe}), 1e-9);

        // The statistics follow the same geometry: every sampled distance within `moved` of its
        // counterpart's, up to where the sampling itself shifts with the areas.
        const auto s = MeshQueries::GetSurfaceDistanceStatistics(Handle(a.get()), Handle(c.get()), 20.0, t);
        const auto sReference = MeshQueries::GetSurfaceDistanceStatistics(Handle(a.get()), Handle(b.get()), 20.0);
        EXPECT_NEAR(s.mean, sReference.mean, moved + 1e-3);
        EXPECT_NEAR(s.max, sReference.max, moved + 1e-3);
        EXPECT_NEAR(s.area, sReference.area, 1e-9 * sReference.area);
    }
}

}  // namespace
