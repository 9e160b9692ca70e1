#pragma once
// The options part of zorbel's usage texts, and the words for the options that several commands
// share, written once.

#include <initializer_list>
#include <string>
#include <string_view>

namespace Zorbel {

// One option as its usage text lists it: the option as written ("--ie N") and what it does, in
// lines that fit the usage's width once set in the command's column, separated by '\n'.
struct OptionHelp {
    std::string_view name;
    std::string_view text;
};

// The shared options.
inline constexpr OptionHelp kIeHelp{"--ie N", "integer mesh units per length unit, 1 to 2147483647; default 1000"};
inline constexpr OptionHelp kMaxHelp{"--max D",
                                     "the bound, any number, inf or negative (its magnitude counts); default inf"};
inline constexpr OptionHelp kThreadsHelp{"--threads N", "run on at most N threads (1 to 4096); default all cores"};
inline constexpr OptionHelp kPointsHelp{"--points FILE",
                                        "one point x,y,z per line (floats, host length unit); blank lines and lines\n"
                                        "starting with '#' are skipped, a first line x,y,z is a header; a point with a\n"
                                        "coordinate that is not finite (nan, inf) gets empty fields"};
// --points where the usage sends the reader to 'zorbel distance' for the file's form.
inline constexpr OptionHelp kPointsAsForDistanceHelp{"--points FILE",
                                                     "one point x,y,z per line (as for 'zorbel distance')"};
inline constexpr OptionHelp kMeshesHelp{"MESH...", "mesh files: STL (binary or ASCII), PLY, OBJ or OFF, each one visible\nmesh object"};

// The options of a usage text, one after the other: each name after two blanks, padded to the
// longest name's width plus two, then the first line of its text; its further lines start in the
// same column.
std::string OptionList(std::initializer_list<OptionHelp> options);

}  // namespace Zorbel
