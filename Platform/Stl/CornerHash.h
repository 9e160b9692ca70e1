#pragma once
/// @file
/// The hash by which the STL importer finds equal integer corners.

#include <cstddef>
#include <cstdint>

namespace StlIo::detail {

/// A well-mixed hash of an integer corner; every bit of the result depends on every coordinate.
inline std::size_t HashCorner(std::int32_t x, std::int32_t y, std::int32_t z) {
    std::uint64_t h = std::uint64_t(std::uint32_t(x)) * 0x9E3779B97F4A7C15ull;
    h ^= std::uint64_t(std::uint32_t(y)) * 0xC2B2AE3D27D4EB4Full;
    h ^= std::uint64_t(std::uint32_t(z)) * 0x165667B19E3779F9ull;
    h ^= h >> 29;
    return static_cast<std::size_t>(h);
}

}  // namespace StlIo::detail
