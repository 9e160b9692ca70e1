#pragma once
// Parsing of zorbel's command lines: options, their values and the positional arguments.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace Zorbel {

// A command line that zorbel cannot run; the tool prints the message and the usage, and exits 2.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ParsedArguments {
    std::map<std::string, std::string> values;  // "--name" -> value
    std::set<std::string> flags;                // "--name" of options without a value
    std::vector<std::string> positional;
    bool help = false;

    bool Has(const std::string& name) const { return values.count(name) != 0 || flags.count(name) != 0; }
    std::optional<std::string> Value(const std::string& name) const;
};

// Options take their value as the next argument or after '=' ("--max 2" or "--max=2"). "--" ends
// the options; "--help" or "-h" anywhere asks for help. An unknown option, a missing value or an
// option given twice is a UsageError.
ParsedArguments ParseArguments(const std::vector<std::string>& arguments, const std::set<std::string>& valued,
                               const std::set<std::string>& flags);

// Integer units per length unit: an integer in [1, 2147483647].
std::int32_t ParseIe(const std::string& text);
// Thread count: an integer in [1, 4096].
int ParseThreads(const std::string& text);
// Any double, including "inf", "-inf" and negative values.
double ParseDouble(const std::string& text, std::string_view what);
// A non-negative index.
std::uint64_t ParseIndex(const std::string& text, std::string_view what);
// "I,J,..." (empty: no index).
std::vector<std::uint64_t> ParseIndexList(const std::string& text, std::string_view what);

// Parses one float field: surrounding blanks are ignored, the rest must parse completely with
// std::strtof and give a finite value.
std::optional<float> ParseFloatField(std::string_view field);
// "x,y,z" with three float fields.
std::optional<std::array<float, 3>> ParsePoint(std::string_view text);
// Parses one double field as ParseFloatField parses a float one, with std::strtod.
std::optional<double> ParseDoubleField(std::string_view field);
// "ox,oy,oz,dx,dy,dz" with six double fields.
std::optional<std::array<double, 6>> ParseRay(std::string_view text);
// A line of a points or rays file: as ParsePoint and ParseRay, but a field may also be a number
// that is not finite ("nan", "inf", "-inf", or beyond the type's range): such a point or ray is
// read, and the queries give it no answer.
std::optional<std::array<float, 3>> ParsePointRecord(std::string_view text);
std::optional<std::array<double, 6>> ParseRayRecord(std::string_view text);

std::string_view Trim(std::string_view text);

}  // namespace Zorbel
