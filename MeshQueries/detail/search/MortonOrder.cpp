/*
 * Turns a set of points into an index list that visits neighbours one after another. Both
 * orderings take the bounds of the finite coordinates, scale each axis to its grid, interleave the
 * three cell numbers into one code and sort by code with the index as tie-break. The fine ordering
 * sorts code and index pairs by comparison; the coarse one packs both into a 64-bit key and runs
 * three stable radix passes. A cancelled parallel loop returns with its output half filled, so
 * cancellation is checked before that output is used.
 */
#include "MeshQueries/detail/search/MortonOrder.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_reduce.h>
#include <tbb/parallel_sort.h>

#include "MeshQueries/detail/parallel/CallControl.h"

namespace MeshQueries::detail {

namespace {

// Starts inverted, lo at +inf and hi at -inf, so that the first finite coordinate sets both ends
// and merging an empty Bounds changes nothing. An axis without finite coordinates stays inverted.
template <class T>
struct Bounds {
    std::array<T, 3> lo{std::numeric_limits<T>::infinity(), std::numeric_limits<T>::infinity(),
                        std::numeric_limits<T>::infinity()};
    std::array<T, 3> hi{-std::numeric_limits<T>::infinity(), -std::numeric_limits<T>::infinity(),
                        -std::numeric_limits<T>::infinity()};

    void Add(const std::array<T, 3>& p) {
        for (int a = 0; a < 3; ++a) {
            // Tested per coordinate: a point with a NaN x still widens y and z.
            if (!std::isfinite(p[a])) continue;
            if (p[a] < lo[a]) lo[a] = p[a];
            if (p[a] > hi[a]) hi[a] = p[a];
        }
    }
    void Add(const Bounds& other) {
        for (int a = 0; a < 3; ++a) {
            if (other.lo[a] < lo[a]) lo[a] = other.lo[a];
            if (other.hi[a] > hi[a]) hi[a] = other.hi[a];
        }
    }
};

// The grid cell along one axis, clamped to [0, 2^21 - 1]; NaN goes to 0.
template <class T>
std::uint64_t Cell(T value, T lo, double scale) {
    // Widened before subtracting, so that the difference of two floats is neither rounded to float
    // nor overflows.
    const double q = (static_cast<double>(value) - static_cast<double>(lo)) * scale;
    // Written negated so that NaN lands here too, such as an infinite value times a zero scale.
    if (!(q > 0.0)) return 0;
    // Must precede the cast: converting a double outside the integer's range is undefined. An
    // infinite q ends here as well.
    if (q >= 2097151.0) return 2097151;
    return static_cast<std::uint64_t>(q);
}

// The bounds of the finite coordinates of the points, in parallel.
template <class T>
Bounds<T> BoundsOf(std::span<const std::array<T, 3>> points) {
    const Bounds<T> bounds = tbb::parallel_reduce(
        tbb::blocked_range<std::size_t>(0, points.size()), Bounds<T>{},
        [&](const tbb::blocked_range<std::size_t>& r, Bounds<T> b) {
            for (std::size_t i = r.begin(); i != r.end(); ++i) b.Add(points[i]);
            return b;
        },
        [](Bounds<T> a, const Bounds<T>& b) {
            a.Add(b);
            return a;
        });
    ThrowIfCancelled();
    return bounds;
}

template <class T>
std::vector<std::uint32_t> MortonOrderOf(std::span<const std::array<T, 3>> points) {
    const std::size_t n = points.size();
    const Bounds<T> bounds = BoundsOf(points);
    std::array<double, 3> scale{};
    for (int a = 0; a < 3; ++a) {
        const double extent = static_cast<double>(bounds.hi[a]) - static_cast<double>(bounds.lo[a]);
        // An axis that is flat or has no finite coordinates gets scale 0, which puts every point
        // in cell 0. With lo 0 and hi 10 the scale is 209715.1, so 5 falls in cell 1048575.
        scale[a] = extent > 0.0 ? 2097151.0 / extent : 0.0;
    }

    // Code and index side by side, sorted by code and then by index, so that the order is the same
    // on every run.
    std::vector<std::pair<std::uint64_t, std::uint32_t>> keyed(n);
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n), [&](const tbb::blocked_range<std::size_t>& r) {
        for (std::size_t i = r.begin(); i != r.end(); ++i) {
            const auto& p = points[i];
            // Bits of x, y and z take turns from the lowest up: cells (3, 1, 0) give 9 | 2 | 0 =
            // 11.
            const std::uint64_t code = SpreadBits3(Cell(p[0], bounds.lo[0], scale[0])) |
                                       SpreadBits3(Cell(p[1], bounds.lo[1], scale[1])) << 1 |
                                       SpreadBits3(Cell(p[2], bounds.lo[2], scale[2])) << 2;
            keyed[i] = {code, static_cast<std::uint32_t>(i)};
        }
    });
    ThrowIfCancelled();
    // The sort is not stable; the index in each pair is what settles equal codes.
    tbb::parallel_sort(keyed.begin(), keyed.end());
    ThrowIfCancelled();

    std::vector<std::uint32_t> order(n);
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n), [&](const tbb::blocked_range<std::size_t>& r) {
        for (std::size_t k = r.begin(); k != r.end(); ++k) order[k] = keyed[k].second;
    });
    ThrowIfCancelled();
    return order;
}

// One pass of the radix sort below: `from` ordered stably by the 10-bit digit at `shift` into
// `to`, block by block in parallel (each block's histogram, then every block's place for every
// digit, then each block scattered), the same on every run.
void RadixPass(const std::vector<std::uint64_t>& from, std::vector<std::uint64_t>& to, int shift,
               std::vector<std::uint32_t>& places) {
    constexpr std::size_t kDigits = 1024, kBlock = std::size_t{1} << 14;
    const std::size_t n = from.size(), blocks = (n + kBlock - 1) / kBlock;
    // Cleared on each pass, because the scatter advances these entries. Row b holds block b's 1024
    // counters, so tasks share none.
    places.assign(blocks * kDigits, 0);
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, blocks, 1), [&](const tbb::blocked_range<std::size_t>& r) {
        for (std::size_t b = r.begin(); b != r.end(); ++b) {
            std::uint32_t* count = &places[b * kDigits];
            for (std::size_t i = b * kBlock, e = std::min(n, i + kBlock); i != e; ++i) ++count[(from[i] >> shift) & 1023];
        }
    });
    ThrowIfCancelled();  // the places below would be wrong, and the scatter could write past the end
    std::uint32_t place = 0;
    // Digits outside, blocks inside: equal digits keep block order, which makes the pass stable.
    // If two blocks count 3 and 2 for digit 0, then 1 and 4 for digit 1, their places are 0 and 3,
    // then 5 and 6.
    for (std::size_t digit = 0; digit < kDigits; ++digit) {
        for (std::size_t b = 0; b < blocks; ++b) {
            const std::uint32_t count = places[b * kDigits + digit];
            places[b * kDigits + digit] = place;
            place += count;
        }
    }
    // The place ranges are disjoint, so blocks write to `to` without locks. `to` must already have
    // the size of `from` and be a different vector.
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, blocks, 1), [&](const tbb::blocked_range<std::size_t>& r) {
        for (std::size_t b = r.begin(); b != r.end(); ++b) {
            std::uint32_t* next = &places[b * kDigits];
            for (std::size_t i = b * kBlock, e = std::min(n, i + kBlock); i != e; ++i)
                to[next[(from[i] >> shift) & 1023]++] = from[i];
        }
    });
    ThrowIfCancelled();
}

template <class T>
std::vector<std::uint32_t> CoarseMortonOrderOf(std::span<const std::array<T, 3>> points) {
    const std::size_t n = points.size();
    const Bounds<T> bounds = BoundsOf(points);
    std::array<double, 3> scale{};
    for (int a = 0; a < 3; ++a) {
        const double extent = static_cast<double>(bounds.hi[a]) - static_cast<double>(bounds.lo[a]);
        scale[a] = extent > 0.0 ? 1023.0 / extent : 0.0;
    }
    // The code above the index: sorting the codes stably from index order sorts by code, then index.
    std::vector<std::uint64_t> keyed(n), other(n);
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n), [&](const tbb::blocked_range<std::size_t>& r) {
        for (std::size_t i = r.begin(); i != r.end(); ++i) {
            const auto& p = points[i];
            std::uint64_t cells[3];
            // Cell clamps to the fine grid's limit, so a +inf coordinate would come back as
            // 2097151; the min brings it to 1023 and keeps the code within 30 bits.
            for (int a = 0; a < 3; ++a) cells[a] = std::min<std::uint64_t>(Cell(p[a], bounds.lo[a], scale[a]), 1023);
            const std::uint64_t code = SpreadBits3(cells[0]) | SpreadBits3(cells[1]) << 1 | SpreadBits3(cells[2]) << 2;
            // The code fills bits 32 to 61 and the index the low 32, so an index of 2^32 or more
            // would spill into the code.
            keyed[i] = code << 32 | i;
        }
    });
    ThrowIfCancelled();
    std::vector<std::uint32_t> places;
    // Least significant digit first, each pass relying on the stability of the one before. The two
    // buffers swap roles, and after three passes the result is in `other`.
    RadixPass(keyed, other, 32, places);
    RadixPass(other, keyed, 42, places);
    RadixPass(keyed, other, 52, places);
    std::vector<std::uint32_t> order(n);
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n), [&](const tbb::blocked_range<std::size_t>& r) {
        // The cast drops the code and leaves the index.
        for (std::size_t k = r.begin(); k != r.end(); ++k) order[k] = static_cast<std::uint32_t>(other[k]);
    });
    ThrowIfCancelled();
    return order;
}

}  // namespace

std::vector<std::uint32_t> MortonOrder(std::span<const std::array<float, 3>> points) { return MortonOrderOf(points); }

std::vector<std::uint32_t> CoarseMortonOrder(std::span<const std::array<float, 3>> points) {
    return CoarseMortonOrderOf(points);
}

std::vector<std::uint32_t> MortonOrder(std::span<const Point3> points) { return MortonOrderOf(points); }

std::vector<std::uint32_t> CoarseMortonOrder(std::span<const Point3> points) { return CoarseMortonOrderOf(points); }

}  // namespace MeshQueries::detail
