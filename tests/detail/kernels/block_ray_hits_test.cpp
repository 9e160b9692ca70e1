// Which boxes of a block a ray meets, tested in wide vector registers against the portable slab
// test, box by box: rays from inside the boxes, from their faces and corners, from far away and
// at the ends of the integer range, along every octant.

#include <climits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "MeshQueries/detail/kernels/BlockBoxDistances.h"
#include "MeshQueries/detail/kernels/BlockRayHits.h"
#include "tests/detail/DetailTestSupport.h"

namespace {

using namespace ozbl_detail_test;

using MeshQueries::detail::RaySlabs;

TEST(BlockRayHits, WideFormMeetsTheBoxesThePortableFormMeets) {
    if (!MeshQueries::detail::WideBoxDistancesAvailable())
        GTEST_SKIP() << "no AVX-512 on this processor, or the build leaves the wide kernels out";
    std::mt19937_64 rng(21);
    std::uniform_int_distribution<int> small(-1000, 1000), any(INT_MIN, INT_MAX), octant(0, 7);
    std::uniform_real_distribution<double> near(-1500.0, 1500.0), far(-3e9, 3e9), length(0.05, 1.0);
    std::size_t met = 0, missed = 0;
    for (int trial = 0; trial < 20000; ++trial) {
        const unsigned count = 2 + trial % 2;
        // Each block in an allocation exactly as long as the block, so that the sanitizers see any
        // read past its end.
        std::vector<Node> nodes(count);
        for (Node& node : nodes) {
            for (int a = 0; a < 3; ++a) {
                int lo = trial % 9 == 0 ? any(rng) : small(rng), hi = trial % 9 == 0 ? any(rng) : small(rng);
                if (lo > hi) std::swap(lo, hi);
                if (trial % 17 == 0) lo = INT_MIN, hi = INT_MAX;
                node.box.min[a] = lo, node.box.max[a] = hi;
            }
            node.startOrCount = count;
            node.children = nullptr;
        }
        RaySlabs ray{};
        const int signs = octant(rng);
        for (int a = 0; a < 3; ++a) {
            const Node& target = nodes[trial % count];
            switch (trial % 5) {
                case 0: ray.origin[a] = near(rng); break;
                case 1: ray.origin[a] = far(rng); break;
                case 2: ray.origin[a] = double(target.box.min[a]); break;  // on a face, edge or corner
                case 3: ray.origin[a] = double(target.box.max[a]); break;
                default: ray.origin[a] = 0.5 * (double(target.box.min[a]) + double(target.box.max[a])); break;
            }
            const double d = length(rng);
            ray.inverse[a] = 1.0 / (signs & (1 << a) ? -d : d);
        }
        MeshQueries::detail::WideRaySlabs wide;
        MeshQueries::detail::MakeWideRaySlabs(ray, wide);
        const unsigned portable = MeshQueries::detail::BlockRayHitsPortable(ray, nodes.data(), count);
        ASSERT_EQ(MeshQueries::detail::BlockRayHitsWide(wide, nodes.data(), count), portable) << "trial " << trial;
        for (unsigned j = 0; j < count; ++j) (portable & (1u << j) ? met : missed) += 1;
    }
    // Both answers must be common for the comparison to mean anything.
    EXPECT_GT(met, 5000u);
    EXPECT_GT(missed, 5000u);
}

}  // namespace
