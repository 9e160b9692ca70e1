#pragma once
/// @file
/// Names read from STL files (bytes) as the mesh library's wide strings.

#include <string>
#include <string_view>

namespace StlIo::detail {

/// Each byte of `s` as one wide character of the same value.
inline std::wstring Widen(std::string_view s) {
    std::wstring w;
    w.reserve(s.size());
    for (unsigned char c : s) w.push_back(static_cast<wchar_t>(c));
    return w;
}

}  // namespace StlIo::detail
