/*
 * Matches triangles by corner coordinates through a sorted list of hashes instead of a hash map.
 * The target's triangles are hashed and sorted in parallel, then each query triangle
 * binary-searches its hash and confirms a candidate by comparing corners. Both sides build their
 * keys with the same functions, which the match relies on. The sorted list is only read during the
 * lookups, so these need no lock.
 */
#include "MeshQueries/detail/compare/TrianglesOnTarget.h"

#include <algorithm>
#include <bit>
#include <utility>

#include <tbb/parallel_for.h>
#include <tbb/parallel_sort.h>

#include "MeshQueries/detail/parallel/CallControl.h"

namespace MeshQueries::detail {
namespace {

// The corners in lexicographic order, so that a triangle's key does not depend on where its corner
// list starts or which way it runs.
using CornerKey = std::array<Point3, 3>;

// Three compare-and-swaps sort the corners: 3, 2, 1 becomes 2, 3, 1, then 2, 1, 3, then 1, 2, 3.
CornerKey KeyOf(Point3 a, Point3 b, Point3 c) {
    if (b < a) std::swap(a, b);
    if (c < b) std::swap(b, c);
    if (b < a) std::swap(a, b);
    return {a, b, c};
}

std::uint64_t HashOf(const CornerKey& key) {
    std::uint64_t h = 0x9e3779b97f4a7c15ull;
    for (const Point3& p : key)
        for (const double x : p) {
            // +0.0: -0 and +0 are the same corner.
            h ^= std::bit_cast<std::uint64_t>(x + 0.0);
            h *= 0xff51afd7ed558ccdull;
            h ^= h >> 32;
        }
    return h;
}

CornerKey KeyOf(const MStlTriangle& t) { return KeyOf(CornerPoint(t, 0), CornerPoint(t, 1), CornerPoint(t, 2)); }

}  // namespace

std::vector<const MStlTriangle*> TrianglesOnTarget(std::span<const Point3> points,
                                            std::span<const std::array<std::uint32_t, 3>> triangles,
                                            const M3DTriangleTree& target) {
    const auto& objects = target.objectTree.objects;
    std::vector<std::pair<std::uint64_t, const MStlTriangle*>> byHash(objects.size());
    tbb::parallel_for(std::size_t{0}, objects.size(), [&](std::size_t i) {
        const MStlTriangle* t = objects[i].triangle;
        // A null triangle gets hash 0, which a real key could also have, so the lookup tests the
        // pointer too.
        byHash[i] = {t == nullptr ? 0 : HashOf(KeyOf(*t)), t};
    });
    // A cancelled loop can return with entries unfilled, so this check must come before the list
    // is used.
    ThrowIfCancelled();
    const auto byFirst = [](const auto& x, const auto& y) { return x.first < y.first; };
    tbb::parallel_sort(byHash.begin(), byHash.end(), byFirst);
    ThrowIfCancelled();

    std::vector<const MStlTriangle*> on(triangles.size(), nullptr);
    tbb::parallel_for(std::size_t{0}, triangles.size(), [&](std::size_t k) {
        const auto& c = triangles[k];
        const CornerKey key = KeyOf(points[c[0]], points[c[1]], points[c[2]]);
        const std::uint64_t hash = HashOf(key);
        auto it = std::lower_bound(byHash.begin(), byHash.end(), std::pair<std::uint64_t, const MStlTriangle*>{hash, nullptr},
                                   byFirst);
        // Different corners can share a hash, so the whole run of equal hashes is tried until the
        // corners agree.
        for (; it != byHash.end() && it->first == hash; ++it)
            if (it->second != nullptr && KeyOf(*it->second) == key) {
                on[k] = it->second;
                break;
            }
    });
    ThrowIfCancelled();
    // None at all, the usual case: an empty answer says so and frees the list.
    if (std::find_if(on.begin(), on.end(), [](const MStlTriangle* t) { return t != nullptr; }) == on.end()) return {};
    return on;
}

}  // namespace MeshQueries::detail
