/*
 * Relinks points to their closest meshes and reports the links around that change. The scene is
 * loaded with point objects, given its initial links from --follow, and recorded as text; the
 * measuring then fills one entry per point without touching a link, and PerformRelinkDecisions
 * applies the entries. The links are read back from the live objects after the relink and again
 * after an undo. Entries, recorded links and printed rows all share the index order of the scene's
 * points, which must not change in between.
 */
#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>
#include <optional>
#include <vector>

#include "Platform/Host/IHasStlRepresentation.h"
#include "MeshQueries/ClosestPoint.h"
#include "Platform/Mesh/StlHandle.h"
#include "Utils/RelinkDecisions.h"
#include "tools/zorbel/Interruption.h"
#include "tools/zorbel/CommonOptions.h"
#include "tools/zorbel/Commands.h"
#include "tools/zorbel/InputFiles.h"
#include "tools/zorbel/OptionHelp.h"
#include "tools/zorbel/PointMeshRows.h"
#include "tools/zorbel/PointsAndMeshes.h"
#include "tools/zorbel/ThreadLimit.h"

namespace Zorbel {

namespace {

std::string Usage() {
    return std::string(
               "usage: zorbel relink [--ie N] [--max D] [--threads N] --points FILE [--follow FILE] [--undo] MESH...\n"
               "\n"
               "Relinks all points with all meshes as candidates, in argument order, as RelinkToClosestObjects\n"
               "does (the distances measured many points at a time on all cores, the links changed in one\n"
               "undoable transaction).\n"
               "Prints CSV: the header point,before,after and one row per point with the mesh it followed\n"
               "before and after (mesh indices from 0, empty for none), then result,true or result,false.\n"
               "\n") +
           OptionList({kPointsAsForDistanceHelp,
                       {"--follow FILE",
                        "each point's initial link: one line per point, in point order, holding a\n"
                        "mesh index or nothing; lines starting with '#' are skipped. Default: none"},
                       {"--undo", "then undo once and print the links again under the header point,undone"},
                       kMaxHelp, kIeHelp, kThreadsHelp, kMeshesHelp});
}

// RelinkToClosestObjects' measuring on the batch form: candidates outside, points inside, and a
// candidate replaces a point's best only when strictly closer, so the first listed one wins a tie.
// Each point's position is what it gives for the candidate's context, as GetDistanceToStl asks.
std::vector<Vantor::Utils::RelinkEntry> MeasureRelink(HostScene& scene, double bound, std::optional<int> threads) {
    std::vector<Vantor::Utils::RelinkEntry> entries;
    entries.reserve(scene.Points().size());
    for (UIZorbelPointBase* point : scene.Points()) {
        // An entry starts with no mesh at infinite distance, so any finite answer beats it, and a
        // point that no candidate reaches within the bound keeps a null closest.
        entries.push_back({point, nullptr, std::numeric_limits<double>::infinity()});
    }
    // The whole candidate loop runs inside one arena, so the thread limit covers what
    // GetStlRepresentation and the queries do as well.
    RunOnThreads(threads, [&] {
        // Both buffers are reused by every block of every candidate, which saves allocations but
        // means the block callback must not run concurrently with itself. The parallel work
        // belongs inside FindClosestPoints.
        std::vector<std::array<float, 3>> positions;
        std::vector<std::optional<MeshQueries::ClosestPoint>> answers;
        for (Vantor::MeshObject* candidate : scene.Meshes()) {
            // Kept in a local for the whole candidate, because both the mesh handle and the
            // context of each position come from it.
            const Vantor::DataPolymorphism::StlRepresentation representation = candidate->GetStlRepresentation();
            const NoxMesh::StlBase::Handle::StlConstHandle mesh(representation.stl);
            ForEachPointBlock(entries.size(), [&](std::size_t first, std::size_t count) {
                // Resized per block because counts can differ: positions and answers must have
                // equal length, and no entry of a longer earlier block may be left at the end.
                positions.resize(count);
                answers.resize(count);
                for (std::size_t i = 0; i < count; ++i) {
                    positions[i] = entries[first + i].point->GetPosition(representation.context);
                }
                MeshQueries::FindClosestPoints(mesh, positions, bound, answers, StopWhenInterrupted());
                for (std::size_t i = 0; i < count; ++i) {
                    Vantor::Utils::RelinkEntry& entry = entries[first + i];
                    // With distances 2.0, 2.0 and 1.5 to meshes 0, 1 and 2, mesh 0 is taken first,
                    // mesh 1 fails the strict comparison and mesh 2 replaces mesh 0. Using <= here
                    // would let the later mesh win a tie.
                    if (answers[i] && answers[i]->distance < entry.distance) {
                        entry.closest = candidate;
                        entry.distance = answers[i]->distance;
                    }
                }
            });
        }
    });
    return entries;
}

int Run(const Arguments& arguments) {
    const ParsedArguments parsed =
        ParseArguments(arguments, {"--ie", "--max", "--points", "--follow", "--threads"}, {"--undo"});
    const std::optional<int> threads = ThreadsOption(parsed);
    const PointsAndMeshes loaded = LoadPointsAndMeshes(parsed, PointObjects::InDocument);
    // The scene is owned by loaded, so this reference and the point and mesh pointers taken from
    // it are good only while loaded lives.
    HostScene& scene = *loaded.scene;
    const double bound = loaded.bound;
    if (const auto followPath = parsed.Value("--follow")) {
        // The counts of points and meshes are passed along because the links are used below as
        // indices into both lists.
        const auto links = ReadLinksFile(*followPath, scene.Points().size(), scene.Meshes().size());
        for (std::size_t p = 0; p < links.size(); ++p) {
            // A negative link stands for no mesh, and that point is left as it was loaded.
            if (links[p] >= 0) scene.Points()[p]->SetFollowPositionObject(scene.Meshes()[links[p]]);
        }
    }

    // Saved as text before the relink, since the objects themselves show only their current link
    // afterwards.
    std::vector<std::string> before;
    for (const UIZorbelPointBase* point : scene.Points()) before.push_back(scene.MeshField(point->GetFollowPositionObject()));
    std::vector<Vantor::Utils::RelinkEntry> entries = MeasureRelink(scene, bound, threads);
    const bool result = Vantor::Utils::PerformRelinkDecisions(entries);

    std::printf("point,before,after\n");
    for (std::size_t p = 0; p < scene.Points().size(); ++p) {
        std::printf("%zu,%s,%s\n", p, before[p].c_str(),
                    scene.MeshField(scene.Points()[p]->GetFollowPositionObject()).c_str());
    }
    // The outcome is reported only in this row; the command still returns 0 when it is false.
    std::printf("result,%s\n", result ? "true" : "false");
    if (parsed.flags.count("--undo") != 0) {
        // A single undo step is enough because the relink changes all links in one transaction.
        scene.Undo().Undo();
        std::printf("point,undone\n");
        for (std::size_t p = 0; p < scene.Points().size(); ++p) {
            std::printf("%zu,%s\n", p, scene.MeshField(scene.Points()[p]->GetFollowPositionObject()).c_str());
        }
    }
    return 0;
}

}  // namespace

const Command kRelinkCommand{"relink", &Usage, &Run, true};

}  // namespace Zorbel
