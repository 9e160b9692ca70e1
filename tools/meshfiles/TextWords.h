#pragma once
// The words of a line of a text mesh header or body, and the numbers they hold, as the structure
// checks of the PLY and OFF files read them.

#include <cstdint>
#include <string_view>
#include <vector>

namespace MeshFiles {

// The words of `line`, split at spaces, tabs and carriage returns.
std::vector<std::string_view> Words(std::string_view line);

// Whether `word` is a whole unsigned decimal count; stores it in `value`.
bool ParseCount(std::string_view word, std::uint64_t& value);

// Whether `word` is a whole number (a leading '+' allowed; too large or too small still counts).
bool IsNumber(std::string_view word);

}  // namespace MeshFiles
