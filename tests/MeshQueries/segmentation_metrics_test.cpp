// The segmentation metrics against known values: a uniform offset, concentric boxes (where the two
// 95th percentile Hausdorff distances differ), shifted and identical copies.

#include <cmath>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include "ComparisonMeshes.h"
#include "MeshQueries/SegmentationMetrics.h"

namespace {

using namespace ComparisonMeshes;
using MeshQueries::GetSegmentationMetrics;
using MeshQueries::SegmentationMetrics;
using MeshQueries::SegmentationMetricsOptions;
using Handle = NoxMesh::StlBase::Handle::StlConstHandle;

SegmentationMetrics Metrics(const MStlBase& a, const MStlBase& b, std::vector<double> tolerances,
                            double samplesPerArea = 0.0) {
    SegmentationMetricsOptions options;
    options.nsdTolerances = std::move(tolerances);
    options.comparison.samplesPerArea = samplesPerArea;
    return GetSegmentationMetrics(Handle(&a), Handle(&b), options);
}

// The square [0, 4]^2 at height z, two triangles.
Soup Square(float z) {
    return Triangles({{{{0, 0, z}, {4, 0, z}, {4, 4, z}}}, {{{0, 0, z}, {4, 4, z}, {0, 4, z}}}});
}

// Two equal squares 3 apart: every distance either way is 3, so both HD95 and the MASD are 3 and
// the NSD steps from 0 to 1 at T = 3. The distance of a point inside a triangle carries the
// rounding of the distance formula, so "at" is taken a hair above 3.
TEST(SegmentationMetrics, UniformOffsetStepsTheNsdAtTheOffset) {
    const auto low = ToMesh(Square(0)), high = ToMesh(Square(3));
    const SegmentationMetrics m = Metrics(*low, *high, {0.0, 1.5, 2.999, 3.0 + 1e-9, 3.5, 100.0});
    EXPECT_NEAR(m.hd95Pooled, 3.0, 1e-9);
    EXPECT_NEAR(m.hd95Max, 3.0, 1e-9);
    EXPECT_NEAR(m.masd, 3.0, 1e-9);
    const std::vector<double> want = {0.0, 0.0, 0.0, 1.0, 1.0, 1.0};
    ASSERT_EQ(m.nsd.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(m.nsd[i], want[i]) << "tolerance " << i;
}

// The box [1, 3]^3 inside [0, 4]^3. Each point of the inner box is 1 from the outer one. A point of
// an outer face at (u, v) in [0, 4]^2 is sqrt(1 + du^2 + dv^2) from the inner box, du and dv its
// distances outside [1, 3]: an outer face has area 4 at distance 1, four strips 2 x 1 at
// sqrt(1 + u^2), four unit corners at sqrt(1 + u^2 + v^2). Of the total area 24 + 96, the inner
// box's 24 all lie at distance 1, so the pooled 95th percentile is the outer box's 93.75th, below its
// 95th (hd95_max): the two definitions differ. The within-T area of an outer face for
// s = sqrt(T^2 - 1) in [1, sqrt 2] is 4 + 8 + 4 (sqrt(s^2 - 1) + s^2 (pi/4 - acos(1/s))).
TEST(SegmentationMetrics, ConcentricBoxesSeparateTheTwoHd95) {
    const auto inner = ToMesh(Box(2, {1, 1, 1})), outer = ToMesh(Box(4));
    auto withinPerFace = [](double t) {
        const double s = std::sqrt(t * t - 1);
        if (s <= 1) return 4 + 8 * s + M_PI * s * s;
        return 12 + 4 * (std::sqrt(s * s - 1) + s * s * (M_PI / 4 - std::acos(1 / s)));
    };
    for (const bool swapped : {false, true}) {
        const SegmentationMetrics m =
            swapped ? Metrics(*outer, *inner, {0.5, 1.1, 1.3, 1.8}) : Metrics(*inner, *outer, {0.5, 1.1, 1.3, 1.8});
        const double meanOuter = 1.1440941061665106;  // the integral above over 16, by quadrature
        EXPECT_NEAR(m.masd, (1.0 + meanOuter) / 2, 1e-4) << swapped;
        EXPECT_NEAR(m.comparison.meanSymmetric, (24 * 1.0 + 96 * meanOuter) / 120, 1e-4) << swapped;
        EXPECT_NEAR(m.hd95Max, 1.4216894616735933, 2e-3) << swapped;     // withinPerFace = 15.2
        EXPECT_NEAR(m.hd95Pooled, 1.4072060269367705, 2e-3) << swapped;  // withinPerFace = 15
        EXPECT_GT(m.hd95Max - m.hd95Pooled, 0.01) << swapped;
        const double tolerances[] = {0.5, 1.1, 1.3, 1.8};
        for (int i = 0; i < 4; ++i) {
            const double t = tolerances[i];
            const double want = t < 1 ? 0.0 : t >= std::sqrt(3.0) ? 1.0 : (24 + 6 * withinPerFace(t)) / 120;
            // The samples' cells straddle the curves at distance T (length about 130 over the outer
            // box, cells about 0.014 wide): the sampled area is off by well under 1%.
            EXPECT_NEAR(m.nsd[i], want, 3e-3) << "T " << t << " swapped " << swapped;
        }
    }
}

// A box against itself: every distance is 0 up to the rounding of the distance formula (a few 1e-8
// here), so every metric is 0 to that and the NSD is 1 at any tolerance above it. A copy shifted by 1 along x, which it overlaps half way: the faces
// x = 0 of one and x = 3 of the other lie 1 from the other box; the rest of the points of the faces
// y, z = const lie within 1 too, so the NSD is 1 from T = 1 on.
TEST(SegmentationMetrics, IdenticalAndShiftedCopies) {
    const auto box = ToMesh(Box(2)), same = ToMesh(Box(2)), shifted = ToMesh(Box(2, {1, 0, 0}));
    const SegmentationMetrics self = Metrics(*box, *same, {1e-6, 1.0});
    EXPECT_NEAR(self.hd95Pooled, 0.0, 1e-7);
    EXPECT_NEAR(self.hd95Max, 0.0, 1e-7);
    EXPECT_NEAR(self.masd, 0.0, 1e-7);
    EXPECT_EQ(self.nsd[0], 1.0);
    EXPECT_EQ(self.nsd[1], 1.0);

    const SegmentationMetrics m = Metrics(*box, *shifted, {0.25, 1.0 + 1e-9, 2.0});
    EXPECT_NEAR(m.hd95Max, 1.0, 1e-9);
    EXPECT_EQ(m.nsd[1], 1.0);
    EXPECT_EQ(m.nsd[2], 1.0);
    // Within 0.25: the four side faces (area 4 each) are 0 from the other box over their overlap
    // [1, 2] and within 0.25 for a further 0.25 outside it, the inner end faces (x = 2 of A inside
    // B, x = 1 of B inside A) within 0.25 of a face of the other on a border strip of width 0.25,
    // and the outer end faces never: 2 * (4 * 2 * 1.25 + (4 - 1.5 * 1.5)) / 48.
    EXPECT_NEAR(m.nsd[0], 2 * (4 * 2 * 1.25 + (4 - 1.5 * 1.5)) / 48, 1e-3);
}

// Concentric spheres of radii 10 and 12 as fine polyhedra: every distance either way is 2 up to the
// polyhedra's sagitta (r (1 - cos(pi / 96)) < 7e-3 for 96 segments at r = 12, the same order across
// rings), so all of the metrics are 2 to that and the NSD steps from 0 to 1 across it.
TEST(SegmentationMetrics, ConcentricSpheres) {
    const auto inner = ToMesh(MeshGen::PoleSphere(96, 48, 10)), outer = ToMesh(MeshGen::PoleSphere(96, 48, 12));
    const SegmentationMetrics m = Metrics(*inner, *outer, {1.95, 2.05});
    for (const double figure : {m.hd95Pooled, m.hd95Max, m.masd, m.comparison.meanSymmetric, m.comparison.hausdorff.upper})
        EXPECT_NEAR(figure, 2.0, 0.02);
    EXPECT_EQ(m.nsd[0], 0.0);
    EXPECT_EQ(m.nsd[1], 1.0);
}

TEST(SegmentationMetrics, SameOnOneAndAllThreadsAndRefusesBadTolerances) {
    const auto inner = ToMesh(Box(2, {1, 1, 1})), outer = ToMesh(Octahedron(5));
    const SegmentationMetrics all = Metrics(*inner, *outer, {0.5, 1, 2}, 50.0);
    tbb::task_arena one(1);
    const SegmentationMetrics single = one.execute([&] { return Metrics(*inner, *outer, {0.5, 1, 2}, 50.0); });
    EXPECT_EQ(all.hd95Pooled, single.hd95Pooled);
    EXPECT_EQ(all.masd, single.masd);
    EXPECT_EQ(all.nsd, single.nsd);
    for (const double bad : {-1.0, double(NAN), double(INFINITY)})
        EXPECT_THROW(Metrics(*inner, *outer, {1.0, bad}), std::invalid_argument) << bad;
    EXPECT_TRUE(Metrics(*inner, *outer, {}).nsd.empty());
}

}  // namespace
