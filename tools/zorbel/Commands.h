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
    const char* usage;  // the full help text of the command
    int (*run)(const Arguments& arguments);
};

int RunDistance(const Arguments& arguments);
int RunClosest(const Arguments& arguments);
int RunRelink(const Arguments& arguments);
int RunFollow(const Arguments& arguments);
int RunTree(const Arguments& arguments);
int RunDemo(const Arguments& arguments);
int RunCompare(const Arguments& arguments);
int RunSigned(const Arguments& arguments);
int RunInside(const Arguments& arguments);

extern const char kDistanceUsage[];
extern const char kClosestUsage[];
extern const char kRelinkUsage[];
extern const char kFollowUsage[];
extern const char kTreeUsage[];
extern const char kDemoUsage[];
extern const char kCompareUsage[];
extern const char kSignedUsage[];
extern const char kInsideUsage[];

}  // namespace Zorbel
