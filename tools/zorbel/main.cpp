// zorbel: plays the host application on the stand-in platform, so that the library can be tried
// on real mesh files.

#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "MeshQueries/OperationCancelled.h"
#include "Platform/Stl/StlImport.h"
#include "tools/meshfiles/MeshFileError.h"
#include "tools/zorbel/CommandLine.h"
#include "tools/zorbel/Commands.h"
#include "tools/zorbel/FreedMemoryReuse.h"
#include "tools/zorbel/InputFiles.h"
#include "tools/zorbel/Interruption.h"

namespace {

constexpr char kToolUsage[] =
    "usage: zorbel <command> [options]\n"
    "\n"
    "A small host for ObjectsZorbel.BL: loads mesh files (STL, PLY, OBJ, OFF) as visible mesh objects\n"
    "of one document and runs the library's operations on landmark points.\n"
    "\n"
    "commands:\n"
    "  distance   distance from each point to each mesh (CSV)\n"
    "  closest    nearest triangle, point on it and its feature, for each point and mesh (CSV)\n"
    "  ray        first triangle each ray meets, the point and the face hit, for each ray and mesh (CSV)\n"
    "  signed     signed distance from each point to each mesh, negative inside (CSV)\n"
    "  inside     whether each point lies inside each mesh (CSV)\n"
    "  classify   side of each mesh each point lies on: inside, outside or on the surface (CSV)\n"
    "  relink     link points to their nearest meshes in one undoable step (CSV)\n"
    "  follow     link one point to the nearest visible mesh within 3.0\n"
    "  tree       dump a mesh's triangle tree (JSON) or print its statistics\n"
    "  compare    distance between two meshes' surfaces: Hausdorff bracket and statistics\n"
    "  demo       built-in sample on procedural bones; the default without arguments\n"
    "\n"
    "Run 'zorbel <command> --help' for a command's options; '--' ends the options (for file names\n"
    "that start with '-'). Exit status: 0 done, 1 bad input file, 2 bad command line.\n";

const Zorbel::Command* const kCommands[] = {
    &Zorbel::kDistanceCommand, &Zorbel::kClosestCommand, &Zorbel::kRayCommand,
    &Zorbel::kSignedCommand,   &Zorbel::kInsideCommand,  &Zorbel::kClassifyCommand,
    &Zorbel::kRelinkCommand,   &Zorbel::kFollowCommand,  &Zorbel::kTreeCommand,
    &Zorbel::kCompareCommand,  &Zorbel::kDemoCommand,
};

int UsageFailure(const std::string& problem, const std::string& usage) {
    std::fflush(stdout);
    std::fprintf(stderr, "zorbel: %s\n\n%s", problem.c_str(), usage.c_str());
    return 2;
}

int InputFailure(const char* message) {
    std::fflush(stdout);
    std::fprintf(stderr, "zorbel: %s\n", message);
    return 1;
}

// What has been written is whole rows; it goes out before the tool says it stopped.
int InterruptedExit() {
    std::fflush(stdout);
    std::fputs("zorbel: interrupted\n", stderr);
    return Zorbel::kInterruptedStatus;
}

}  // namespace

int main(int argc, char** argv) {
    Zorbel::KeepFreedMemoryForReuse();
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.empty()) arguments.push_back("demo");
    const std::string& name = arguments.front();
    if (name == "--help" || name == "-h" || name == "help") {
        std::fputs(kToolUsage, stdout);
        return 0;
    }
    const Zorbel::Command* command = nullptr;
    for (const Zorbel::Command* c : kCommands) {
        if (name == c->name) command = c;
    }
    if (command == nullptr) return UsageFailure("unknown command '" + name + "'", kToolUsage);

    const Zorbel::Arguments rest(arguments.begin() + 1, arguments.end());
    // Held until the last flush, so that no Ctrl-C cuts a row short on its way out.
    std::optional<Zorbel::StopOnInterrupt> stopOnInterrupt;
    if (command->stopsOnInterrupt) stopOnInterrupt.emplace();
    try {
        for (const std::string& argument : rest) {
            if (argument == "--") break;
            if (argument == "--help" || argument == "-h") {
                std::fputs(command->usage().c_str(), stdout);
                return 0;
            }
        }
        const int status = command->run(rest);
        // A write that failed earlier leaves the stream's error mark even when nothing is left
        // for the flush to write (a long text goes straight to the file, past the buffer).
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) return InputFailure("cannot write to standard output");
        // A Ctrl-C that came after the last step that looked is still a stop asked for.
        return Zorbel::Interrupted() ? InterruptedExit() : status;
    } catch (const MeshQueries::OperationCancelled&) {
        return InterruptedExit();
    } catch (const Zorbel::UsageError& e) {
        return UsageFailure(e.what(), command->usage());
    } catch (const Zorbel::FileError& e) {
        return InputFailure(e.what());
    } catch (const StlIo::StlImportError& e) {
        return InputFailure(e.what());
    } catch (const MeshFiles::MeshFileError& e) {
        return InputFailure(e.what());
    } catch (const std::bad_alloc&) {
        return InputFailure("out of memory");
    } catch (const std::exception& e) {
        return InputFailure((std::string("error: ") + e.what()).c_str());
    }
}
