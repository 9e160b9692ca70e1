#pragma once
/// @file
/// Axis-aligned integer box of the mesh SDK's math module.

#include <cstdint>
#include <limits>

/// The mesh SDK's math module.
namespace NoxSDK::Math {

/// An axis-aligned box: min x, min y, min z, then max x, max y, max z (both inclusive), in the
/// mesh's integer unit for meshes. The empty box has every minimum at the largest value and every
/// maximum at the smallest, so that the union with it changes nothing. A plain value.
template <class T, int N>
struct boundingbox {
    T min[N];  ///< smallest coordinate per axis
    T max[N];  ///< largest coordinate per axis

    /// The empty box.
    static constexpr boundingbox Empty() noexcept {
        boundingbox b{};
        for (int a = 0; a < N; ++a) {
            b.min[a] = std::numeric_limits<T>::max();
            b.max[a] = std::numeric_limits<T>::lowest();
        }
        return b;
    }

    /// Grows this box to contain `other` (smallest minimum and largest maximum per axis).
    constexpr void Add(const boundingbox& other) noexcept {
        for (int a = 0; a < N; ++a) {
            if (other.min[a] < min[a]) min[a] = other.min[a];
            if (other.max[a] > max[a]) max[a] = other.max[a];
        }
    }

    /// Same minima and maxima.
    friend constexpr bool operator==(const boundingbox&, const boundingbox&) = default;
};

static_assert(sizeof(boundingbox<int, 3>) == 24);

}  // namespace NoxSDK::Math
