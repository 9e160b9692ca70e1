// The wide view's box kernel and the order of a node's entries: the AVX-512 forms against the
// portable ones, bit for bit, on random nodes and points near, inside and far from them.

#include <cstring>
#include <random>

#include <gtest/gtest.h>

#include "MeshQueries/detail/kernels/WideViewBoxes.h"
#include "tests/detail/DetailTestSupport.h"

namespace {

using namespace ozbl_detail_test;
using MeshQueries::detail::WideView;

// Each trial makes one random node and one point, runs both kernels at four bounds, then ranks the
// entries that passed. The generator's seed is fixed, so the trial number in a message leads back
// to the failing node.
TEST(WideViewBoxes, WideFormIsThePortableOneBitForBit) {
    if (!MeshQueries::detail::WideBoxDistancesAvailable()) GTEST_SKIP() << "no AVX-512 here";
    std::mt19937_64 rng(11);
    std::uniform_int_distribution<int> byte(0, 255), count(2, 9), origin(-1000000, 1000000);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (int trial = 0; trial < 20000; ++trial) {
        WideView::Node node{};
        node.count = std::uint8_t(count(rng));
        for (int a = 0; a < 3; ++a) {
            node.origin[a] = origin(rng);
            // The extent is drawn below 2^(trial % 33), so the scales run from tiny to large; an
            // exponent of 0 gives rng() % 1, an extent of exactly 0.
            node.scale[a] = WideView::ScaleFor(std::int64_t(rng() % (std::uint64_t{1} << (trial % 33))));
            for (unsigned k = 0; k < WideView::kMaxEntries; ++k) {
                int lo = byte(rng), hi = byte(rng);
                if (lo > hi && trial % 5 != 0) std::swap(lo, hi);  // some inverted, none in a view
                node.lo[a][k] = std::uint8_t(lo);
                node.hi[a][k] = std::uint8_t(hi);
            }
        }
        // From 1 to 2^39. The cycles of 40 and 33 share no factor, so every reach meets every
        // extent limit within 1320 trials.
        const double reach = std::pow(2.0, double(trial % 40));
        Point3 p;
        for (int a = 0; a < 3; ++a) p[a] = node.origin[a] + reach * unit(rng);
        if (trial % 7 == 0) p[trial % 3] = node.origin[trial % 3] + 2.0 * node.scale[trial % 3] * byte(rng);
        const auto local = MeshQueries::detail::MakeWideViewPoint(p, node);
        float portable[16], wide[16];
        const float bounds[] = {0.0f, 1.0f, float(reach * reach), std::numeric_limits<float>::infinity()};
        for (const float bound : bounds) {
            const unsigned a = MeshQueries::detail::WideViewBoxDistancesPortable(local, node, bound, portable);
            const unsigned b = MeshQueries::detail::WideViewBoxDistancesWide(local, node, bound, wide);
            ASSERT_EQ(a, b) << "trial " << trial;
            // Comparing bytes tells 0.0f from -0.0f, which == would not. Entries outside the mask
            // are compared too.
            for (unsigned k = 0; k < node.count; ++k)
                ASSERT_EQ(std::memcmp(&portable[k], &wide[k], sizeof(float)), 0) << "trial " << trial << " entry " << k;
            // The order of the entries that pass: the same ranks, each entry its own place.
            std::uint32_t rankPortable[16], rankWide[16];
            MeshQueries::detail::WideViewEntryRanksPortable(portable, a, rankPortable);
            // Both forms rank the portable distances, so a mismatch here comes from the ranking
            // alone.
            MeshQueries::detail::WideViewEntryRanksWide(portable, a, node.count, rankWide);
            unsigned places = 0;
            for (unsigned k = 0; k < node.count; ++k) {
                if (!((a >> k) & 1u)) continue;
                ASSERT_EQ(rankPortable[k], rankWide[k]) << "trial " << trial << " entry " << k;
                places |= 1u << rankWide[k];
            }
            // With a = 0b1011, ranks 0, 1 and 2 give places 0b111 = (1 << 3) - 1; a repeated rank
            // would leave a gap. An empty mask gives 0 on both sides.
            ASSERT_EQ(places, (1u << __builtin_popcount(a)) - 1u) << "trial " << trial;
        }
    }
}

}  // namespace
