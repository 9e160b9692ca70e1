#pragma once
// The commands of zorbel. Each takes the arguments after its name, writes its results to standard
// output and returns the exit status. Usage errors leave as UsageError, bad inputs as FileError,
// StlIo::StlImportError or MeshFiles::MeshFileError.

#include <string>
#include <vector>

namespace Zorbel {

using Arguments = std::vector<std::string>;

struct Command {
    const char* name;
    std::string (*usage)();  // the full help text of the command
    int (*run)(const Arguments& arguments);
    // Whether Ctrl-C stops it cleanly (StopOnInterrupt): whole rows only, exit status 130.
    bool stopsOnInterrupt = false;
};

extern const Command kDistanceCommand;
extern const Command kClosestCommand;
extern const Command kRayCommand;
extern const Command kSignedCommand;
extern const Command kInsideCommand;
extern const Command kClassifyCommand;
extern const Command kRelinkCommand;
extern const Command kFollowCommand;
extern const Command kTreeCommand;
extern const Command kCompareCommand;
extern const Command kDemoCommand;

}  // namespace Zorbel
