#pragma once
/// @file
/// The layout of a binary STL file: an 80-byte header, a facet count, then 50 bytes per facet.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace StlIo::detail {

inline constexpr std::size_t kBinaryHeaderSize = 80;     ///< the header, bytes
inline constexpr std::size_t kBinaryPrefixSize = 84;     ///< header and facet count, bytes
inline constexpr std::size_t kBinaryFacetSize = 50;      ///< normal, three corners, attribute byte count
inline constexpr std::size_t kBinaryCornersOffset = 12;  ///< where a facet's corners start: after the normal

/// The solid's name: the header up to its first zero byte, without trailing blanks.
inline std::string_view BinarySolidName(const unsigned char* data) {
    const char* header = reinterpret_cast<const char*>(data);
    std::string_view name(header, strnlen(header, kBinaryHeaderSize));
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t' || name.back() == '\r' || name.back() == '\n'))
        name.remove_suffix(1);
    return name;
}

/// The message for a facet whose coordinates cannot be read.
inline std::string BinaryFacetError(const std::string& source, std::uint64_t facet, const char* problem) {
    return source + ": facet " + std::to_string(facet) + ": " + problem;
}

}  // namespace StlIo::detail
