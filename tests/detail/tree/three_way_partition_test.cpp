// The parallel three-way partition ends in exactly the arrangement of the serial swaps: every box
// and object at the same position, the same fences and the same group boxes, on every sequence of
// groups (exhaustively for short ranges, and structured and random sequences for long ones). The
// packed box unions agree with the portable loops.

#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include "MeshQueries/detail/tree/ThreeWayPartition.h"
#include "Platform/Mesh/BoundingBox.h"

namespace {

using Box = NoxSDK::Math::boundingbox<int, 3>;
using MeshQueries::detail::PartitionInParallel;
using MeshQueries::detail::PartitionSerially;

enum G : int { L = 0, M = 1, U = 2 };

constexpr int kMid = 12345;

// A box of group g about kMid on `axis`, with sizes and the other coordinates varying with `seed`,
// so that the group boxes depend on which boxes land in which group.
Box BoxOfGroup(int g, int axis, std::uint32_t seed) {
    const int r = static_cast<int>(seed % 1000);
    int lo = 0;
    int hi = 0;
    if (g == L) {
        lo = kMid - 20 - r;
        hi = kMid - 1 - r % 7;
    } else if (g == M) {
        lo = kMid - r % 9;
        hi = kMid + r % 5;
    } else {
        lo = kMid + 1 + r % 7;
        hi = kMid + 20 + r;
    }
    Box box{};
    for (int a = 0; a < 3; ++a) {
        const int other = static_cast<int>((seed * 2654435761u) >> (8 + 4 * a)) % 100000 - 50000;
        box.min[a] = a == axis ? lo : other;
        box.max[a] = a == axis ? hi : other + r;
    }
    return box;
}

// Partitions the same input serially and in parallel, the range [margin, margin + n) lying inside a
// larger array, and expects everything to agree, the boxes and objects outside the range included.
template <class Object>
void ExpectSameAsSerial(const std::vector<int>& groups, int axis, std::uint32_t block, const std::string& what) {
    constexpr std::uint32_t kMargin = 3;
    const std::uint32_t n = static_cast<std::uint32_t>(groups.size());
    std::vector<Box> boxes(n + 2 * kMargin);
    std::vector<Object> objects(n + 2 * kMargin);
    for (std::uint32_t p = 0; p < boxes.size(); ++p) {
        const bool inside = p >= kMargin && p < kMargin + n;
        boxes[p] = BoxOfGroup(inside ? groups[p - kMargin] : U, axis, p * 7919u + 13);
        objects[p] = static_cast<Object>(p + 1000);
    }
    std::vector<Box> serialBoxes = boxes;
    std::vector<Object> serialObjects = objects;
    const auto expected = PartitionSerially(serialBoxes.data(), serialObjects.data(), kMargin, kMargin + n, axis, kMid);
    const MeshQueries::detail::ThreeWayPartitionWorkspace<Box, Object> workspace(boxes.size());
    ASSERT_TRUE(workspace.Valid());
    const auto actual =
        PartitionInParallel(boxes.data(), objects.data(), kMargin, kMargin + n, axis, kMid, workspace, block);

    ASSERT_EQ(actual.lo, expected.lo) << what;
    ASSERT_EQ(actual.hi, expected.hi) << what;
    for (int g = 0; g < 3; ++g) EXPECT_EQ(actual.groupBox[g], expected.groupBox[g]) << what << ", group " << g;
    for (std::size_t p = 0; p < boxes.size(); ++p) {
        ASSERT_EQ(objects[p], serialObjects[p]) << what << ", position " << p;
        ASSERT_EQ(boxes[p], serialBoxes[p]) << what << ", position " << p;
    }
}

std::string Name(const std::vector<int>& groups) {
    std::string s;
    for (int g : groups) s += "LMU"[g];
    return s;
}

// Every sequence of groups up to seven boxes, with blocks of one word.
TEST(ThreeWayPartition, EveryShortSequenceOfGroups) {
    for (std::uint32_t n = 0; n <= 7; ++n) {
        std::uint32_t patterns = 1;
        for (std::uint32_t i = 0; i < n; ++i) patterns *= 3;
        for (std::uint32_t code = 0; code < patterns; ++code) {
            std::vector<int> groups(n);
            for (std::uint32_t i = 0, c = code; i < n; ++i, c /= 3) groups[i] = static_cast<int>(c % 3);
            ExpectSameAsSerial<std::uint32_t>(groups, static_cast<int>(code % 3), 64, Name(groups));
            if (HasFatalFailure()) return;
        }
    }
}

// Sequences with structure: uniform, alternating, sorted either way, long runs, one middle box
// rotated through many lower ones, and middle boxes spread thinly or in clusters.
TEST(ThreeWayPartition, StructuredSequences) {
    struct Pattern {
        const char* name;
        std::function<int(std::uint32_t i, std::uint32_t n)> group;
    };
    const Pattern patterns[] = {
        {"all lower", [](std::uint32_t, std::uint32_t) { return int(L); }},
        {"all middle", [](std::uint32_t, std::uint32_t) { return int(M); }},
        {"all upper", [](std::uint32_t, std::uint32_t) { return int(U); }},
        {"lower upper alternating", [](std::uint32_t i, std::uint32_t) { return i % 2 ? int(U) : int(L); }},
        {"upper lower alternating", [](std::uint32_t i, std::uint32_t) { return i % 2 ? int(L) : int(U); }},
        {"lower middle upper repeated", [](std::uint32_t i, std::uint32_t) { return int(i % 3); }},
        {"upper middle lower repeated", [](std::uint32_t i, std::uint32_t) { return 2 - int(i % 3); }},
        {"middle lower alternating", [](std::uint32_t i, std::uint32_t) { return i % 2 ? int(L) : int(M); }},
        {"sorted", [](std::uint32_t i, std::uint32_t n) { return int(3 * std::uint64_t{i} / n); }},
        {"sorted backwards", [](std::uint32_t i, std::uint32_t n) { return 2 - int(3 * std::uint64_t{i} / n); }},
        {"upper half then lower half", [](std::uint32_t i, std::uint32_t n) { return 2 * i < n ? int(U) : int(L); }},
        {"one middle box then lower", [](std::uint32_t i, std::uint32_t) { return i == 0 ? int(M) : int(L); }},
        {"one middle box in upper and lower",
         [](std::uint32_t i, std::uint32_t n) { return i == n / 3 ? int(M) : (i % 3 == 1 ? int(U) : int(L)); }},
        {"a middle box every 97", [](std::uint32_t i, std::uint32_t) { return i % 97 == 5 ? int(M) : int(i % 2 * 2); }},
        {"middle clusters", [](std::uint32_t i, std::uint32_t) { return (i / 50) % 7 == 3 ? int(M) : int(L); }},
        {"runs of growing length", [](std::uint32_t i, std::uint32_t) {
             std::uint32_t run = 1;
             while (i >= run) i -= run++;
             return int(run % 3);
         }},
    };
    for (const std::uint32_t n : {1u, 2u, 63u, 64u, 65u, 129u, 1000u, 5000u, 40000u}) {
        for (const Pattern& pattern : patterns) {
            std::vector<int> groups(n);
            for (std::uint32_t i = 0; i < n; ++i) groups[i] = pattern.group(i, n);
            for (const std::uint32_t block : {64u, 320u, 0u}) {
                const std::string what = std::string(pattern.name) + ", n " + std::to_string(n) + ", block " +
                                         std::to_string(block);
                ExpectSameAsSerial<std::uint32_t>(groups, static_cast<int>(n % 3), block, what);
                if (HasFatalFailure()) return;
            }
        }
    }
}

// Random sequences with the groups in many proportions, 8-byte objects, on 1 to 4 threads.
TEST(ThreeWayPartition, RandomSequences) {
    const double mixes[][3] = {{1, 1, 1}, {49, 2, 49}, {1, 8, 1}, {90, 5, 5}, {5, 5, 90},
                               {1, 0, 1}, {0, 1, 1}, {1, 1, 0}, {1000, 1, 1000}};
    std::mt19937 rng(20261223);
    for (const int threads : {1, 4}) {
        tbb::task_arena arena(threads);
        for (const std::uint32_t n : {100u, 3000u, 50000u}) {
            for (const auto& mix : mixes) {
                std::discrete_distribution<int> pick({mix[0], mix[1], mix[2]});
                std::vector<int> groups(n);
                for (int& g : groups) g = pick(rng);
                for (const std::uint32_t block : {64u, 0u}) {
                    const std::string what = "mix " + std::to_string(mix[0]) + ":" + std::to_string(mix[1]) + ":" +
                                             std::to_string(mix[2]) + ", n " + std::to_string(n) + ", block " +
                                             std::to_string(block) + ", threads " + std::to_string(threads);
                    arena.execute([&] {
                        ExpectSameAsSerial<std::uint64_t>(groups, static_cast<int>(rng() % 3), block, what);
                    });
                    if (HasFatalFailure()) return;
                }
            }
        }
    }
}

// The serial partition and the parallel one's classifying step with packed unions against their
// portable loops, on boxes of any coordinates:
// the ends of the integer range, inverted boxes (minimum above maximum), split values at the ends of
// the range, every axis, empty groups, and a range inside a larger array.
TEST(ThreeWayPartition, PackedUnionsAgreeWithPortableLoop) {
#if defined(OZBL_PACKED_BOX_UNIONS)
    if (!MeshQueries::detail::three_way_partition_detail::PackedBoxUnionsAvailable())
        GTEST_SKIP() << "no packed 32-bit minima and maxima on this processor, or the build leaves the wide "
                        "kernels out";
    constexpr int kLowest = std::numeric_limits<int>::lowest();
    constexpr int kHighest = std::numeric_limits<int>::max();
    const int specials[] = {kLowest, kLowest + 1, -1, 0, 1, kHighest - 1, kHighest};
    std::mt19937 rng(20261224);
    const auto coordinate = [&] {
        return rng() % 4 == 0 ? specials[rng() % 7] : static_cast<int>(rng() % 2001) - 1000;
    };
    constexpr std::uint32_t kMargin = 5;
    for (const std::uint32_t n : {0u, 1u, 2u, 3u, 17u, 1000u}) {
        for (const int mid : {kLowest, -3, 0, 7, kHighest}) {
            for (int axis = 0; axis < 3; ++axis) {
                std::vector<Box> boxes(n + 2 * kMargin);
                for (Box& box : boxes) {
                    for (int a = 0; a < 3; ++a) {
                        box.min[a] = coordinate();
                        box.max[a] = rng() % 8 == 0 ? coordinate() : std::max(box.min[a], coordinate());
                    }
                }
                std::vector<std::uint64_t> objects(boxes.size());
                for (std::size_t p = 0; p < objects.size(); ++p) objects[p] = p * 31 + 7;
                // Step 1 of the parallel form on the whole array.
                const std::uint32_t all = static_cast<std::uint32_t>(boxes.size());
                std::vector<std::uint8_t> portableGroups(all);
                std::vector<std::uint8_t> packedGroups(all);
                std::uint32_t portableCounts[3];
                std::uint32_t packedCounts[3];
                Box portableUnions[3];
                Box packedUnions[3];
                MeshQueries::detail::ClassifyBlockPortable(boxes.data(), portableGroups.data(), 0, all, axis, mid,
                                                           portableCounts, portableUnions);
                MeshQueries::detail::ClassifyBlockPacked(boxes.data(), packedGroups.data(), 0, all, axis, mid,
                                                         packedCounts, packedUnions);
                EXPECT_EQ(packedGroups, portableGroups);
                for (int g = 0; g < 3; ++g) {
                    EXPECT_EQ(packedCounts[g], portableCounts[g]) << "group " << g;
                    EXPECT_EQ(packedUnions[g], portableUnions[g]) << "group " << g;
                }
                std::vector<Box> portableBoxes = boxes;
                std::vector<std::uint64_t> portableObjects = objects;
                const auto expected = MeshQueries::detail::PartitionSeriallyPortable(
                    portableBoxes.data(), portableObjects.data(), kMargin, kMargin + n, axis, mid);
                const auto actual = MeshQueries::detail::PartitionSeriallyPacked(boxes.data(), objects.data(), kMargin,
                                                                                 kMargin + n, axis, mid);
                const std::string what =
                    "n " + std::to_string(n) + ", mid " + std::to_string(mid) + ", axis " + std::to_string(axis);
                ASSERT_EQ(actual.lo, expected.lo) << what;
                ASSERT_EQ(actual.hi, expected.hi) << what;
                for (int g = 0; g < 3; ++g) EXPECT_EQ(actual.groupBox[g], expected.groupBox[g]) << what << ", group " << g;
                EXPECT_EQ(boxes, portableBoxes) << what;
                EXPECT_EQ(objects, portableObjects) << what;
            }
        }
    }
#else
    GTEST_SKIP() << "packed unions are not compiled in";
#endif
}

}  // namespace
