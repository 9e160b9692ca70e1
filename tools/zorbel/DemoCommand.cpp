/*
 * Walks through the distance, relink, follow and comparison operations on generated meshes, timing
 * the steps and printing the results. Run fills a HostScene with bones and landmarks and records
 * the links before and after the relink; the undo and redo checks compare against these records.
 * The bone table, the soups and the scene's meshes share one index, and so do the positions, the
 * true bones and the scene's points, so each group has to be filled in the same order. The
 * pictures show the relinked state, which is why the follow step is rolled back before they are
 * drawn.
 */
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <tbb/info.h>

#include "MeshQueries/SurfaceComparison.h"
#include "Platform/Host/IHasStlRepresentation.h"
#include "Utils/PointUtils.h"
#include "tools/meshgen/MeshGenerators.h"
#include "tools/zorbel/CommandLine.h"
#include "tools/zorbel/Commands.h"
#include "tools/zorbel/HostScene.h"
#include "tools/zorbel/OptionHelp.h"
#include "tools/zorbel/ComparisonPicture.h"
#include "tools/zorbel/OutlinePicture.h"
#include "tools/zorbel/ShadedPicture.h"

namespace Zorbel {

namespace {

std::string Usage() {
    return std::string(
               "usage: zorbel demo [--svg FILE] [--png FILE]\n"
               "       zorbel\n"
               "\n"
               "A built-in sample that needs no files: four procedural bones of a knee (about 500k triangles,\n"
               "millimetre units) and landmarks near them, some linked to the wrong bone. Runs the three\n"
               "operations, shows what changed and how long each step took, undoes and redoes the relink,\n"
               "compares the femur with a copy of it that carries a bulge, and writes three pictures: a shaded\n"
               "view of the bones from the front, the right and the top with each landmark coloured by the\n"
               "bone it follows (PNG), the femur coloured by its distance to the bulging copy (PNG), and a\n"
               "front view of the bones' outlines with the landmarks (SVG, whose path is the last line).\n"
               "\n") +
           OptionList({{"--svg FILE",
                        "where to write the outline picture; default build/zorbel-demo.svg when ./build\n"
                        "exists, else ./zorbel-demo.svg"},
                       {"--png FILE",
                        "where to write the shaded picture; default the SVG's path ending in .png. The\n"
                        "comparison picture goes beside it, its name ending in -compare.png"}});
}

using Clock = std::chrono::steady_clock;
// Read from the steady clock, so a change of the system time during a step cannot distort the
// figure.
double MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// One row of the sample table. `round` chooses the generator, and `triangles` is what the
// generator is asked for; the counts printed later are taken from the soups themselves.
struct BoneShape {
    const char* name;
    const char* colour;
    std::size_t triangles;
    float size;  // length of a long bone, radius of the kneecap
    // Added to the generated vertices, which moves the bone to its place in the knee.
    std::array<float, 3> centre;
    bool round;
    // How many points to place near this bone. The row order matters as well: the row number is
    // the bone's index in the scene, and the next row is the wrong bone that some landmarks start
    // with.
    std::size_t landmarks;
};

// A right knee seen from the front, in millimetres: x to the side, y forwards, z up.
const BoneShape kBones[] = {
    {"femur", "#4e79a7", 240000, 420.0f, {0.0f, 0.0f, 228.0f}, false, 24},
    {"tibia", "#f28e2b", 180000, 370.0f, {0.0f, 0.0f, -198.0f}, false, 24},
    {"fibula", "#59a14f", 60000, 340.0f, {62.0f, -12.0f, -212.0f}, false, 16},
    {"patella", "#e15759", 20000, 22.0f, {0.0f, 72.0f, 10.0f}, true, 8},
};
// Has to exceed the 4 mm within which landmarks are placed, or some could lose the link to their
// own bone, and to stay below the distance of the two stray landmarks, or these would be relinked
// instead of unlinked.
constexpr float kRelinkBound = 10.0f;  // mm

MeshGen::TriangleSoup MakeBone(const BoneShape& shape, std::uint64_t seed) {
    MeshGen::TriangleSoup soup = shape.round ? MeshGen::BumpySphere(shape.triangles, shape.size, seed)
                                            : MeshGen::Bone(shape.triangles, shape.size, seed);
    // Moved before the soup is turned into a mesh, so that the soup used for landmarks and
    // pictures and the mesh object in the scene have the same coordinates.
    for (auto& v : soup.vertices)
        for (int a = 0; a < 3; ++a) v[a] += shape.centre[a];
    return soup;
}

// The femur with a smooth bulge: vertices near `centre` pushed away from the bone's long axis (the
// z axis through the femur's centre) by up to `height` mm, falling off with distance as a Gaussian
// of width `width` mm.
MeshGen::TriangleSoup WithBulge(const MeshGen::TriangleSoup& soup, const std::array<float, 3>& axis,
                                const std::array<float, 3>& centre, float height, float width) {
    // Changes a copy, since the caller still compares with the original and draws it. The
    // triangles stay as they are; vertices alone move.
    MeshGen::TriangleSoup bulging = soup;
    for (auto& v : bulging.vertices) {
        // The axis runs parallel to z, so x and y give the distance from it and the z of `axis`
        // plays no part.
        const float dx = v[0] - axis[0], dy = v[1] - axis[1];
        const float radial = std::sqrt(dx * dx + dy * dy);
        // A vertex on the axis has no outward direction, and the division below would be by zero.
        // Written as a negation, the test skips a NaN as well.
        if (!(radial > 0.0f)) continue;
        const float ex = v[0] - centre[0], ey = v[1] - centre[1], ez = v[2] - centre[2];
        // With height 2 and width 20, a vertex at the centre moves 2 mm, one 20 mm away 2 *
        // exp(-0.5) = 1.21 mm, and one 40 mm away 2 * exp(-2) = 0.27 mm.
        const float push = height * std::exp(-(ex * ex + ey * ey + ez * ez) / (2.0f * width * width));
        // (dx, dy) / radial has length 1, so the vertex moves outwards by `push`; its height z
        // stays the same.
        v[0] += push * dx / radial;
        v[1] += push * dy / radial;
    }
    return bulging;
}

// Relative to the current directory. The error code overload keeps a failed look at ./build from
// throwing; the picture then goes to the current directory.
std::filesystem::path DefaultPicturePath() {
    std::error_code ec;
    if (std::filesystem::is_directory("build", ec)) return std::filesystem::path("build") / "zorbel-demo.svg";
    return "zorbel-demo.svg";
}

// Runs the steps in a fixed order, as later ones depend on the state earlier ones leave in the
// scene. The yes or NO of the checks is for the reader and does not change the exit code; errors
// leave as exceptions.
int Run(const Arguments& arguments) {
    const ParsedArguments parsed = ParseArguments(arguments, {"--svg", "--png"}, {});
    if (!parsed.positional.empty()) throw UsageError("demo takes no file arguments");
    // Each path defaults from the one before: --svg out/knee.svg gives out/knee.png and
    // out/knee-compare.png. With --png a/b.png the comparison goes to a/b-compare.png, wherever
    // the SVG is.
    const std::filesystem::path picturePath = parsed.Value("--svg") ? std::filesystem::path(*parsed.Value("--svg"))
                                                                    : DefaultPicturePath();
    const std::filesystem::path shadedPath = parsed.Value("--png") ? std::filesystem::path(*parsed.Value("--png"))
                                                                   : std::filesystem::path(picturePath).replace_extension(".png");
    const std::filesystem::path comparisonPath =
        std::filesystem::path(shadedPath).replace_filename(shadedPath.stem().string() + "-compare.png");
    const std::size_t boneCount = std::size(kBones);

    std::printf("ObjectsZorbel.BL demo: a procedural knee, %zu bones, on %d threads\n\n", boneCount,
                tbb::info::default_concurrency());
    // Made before the meshes, because their conversion takes the integer unit from it, and kept to
    // the end of Run, as it holds the objects that the link pointers below refer to.
    HostScene scene(1000);  // 1000 integer units per millimetre

    // Meshes and landmarks. Landmark k of a bone is linked, at the start, to that bone (k % 3 == 0,
    // already right), to the next bone (k % 3 == 1, wrong) or to nothing (k % 3 == 2).
    Clock::time_point start = Clock::now();
    std::vector<MeshGen::TriangleSoup> soups;
    std::vector<int> truth;  // the bone each landmark was placed on, -1 for the stray ones
    std::vector<std::array<float, 3>> positions;
    std::vector<int> initial;
    std::size_t totalTriangles = 0;
    for (std::size_t b = 0; b < boneCount; ++b) {
        // Another seed for each bone, and further on another for each bone's landmarks.
        soups.push_back(MakeBone(kBones[b], 11 + b));
        // The range constructor widens the name character by character, which is enough for the
        // plain ASCII names in the table.
        scene.AddMesh(std::wstring(kBones[b].name, kBones[b].name + std::char_traits<char>::length(kBones[b].name)),
                      MeshGen::ToMesh(soups.back(), scene.Ie()));
        totalTriangles += soups.back().triangles.size();
        const auto near = MeshGen::PointsNearSurface(soups.back(), kBones[b].landmarks, 4.0f, 101 + b);
        for (std::size_t k = 0; k < near.size(); ++k) {
            positions.push_back(near[k]);
            truth.push_back(static_cast<int>(b));
            // For the patella, b = 3, landmark 0 starts at bone 3, landmark 1 at (3 + 1) % 4 = 0,
            // the femur, and landmark 2 at nothing.
            initial.push_back(k % 3 == 0 ? static_cast<int>(b) : k % 3 == 1 ? static_cast<int>((b + 1) % boneCount) : -1);
        }
    }
    // Two landmarks well away from every bone, left linked to the femur.
    for (const std::array<float, 3>& stray : {std::array<float, 3>{-90.0f, 0.0f, 300.0f}, {120.0f, 0.0f, -60.0f}}) {
        positions.push_back(stray);
        // -1 is also what MeshIndexOf gives for no link, so a stray landmark counts as right once
        // it has been unlinked.
        truth.push_back(-1);
        initial.push_back(0);
    }
    for (std::size_t i = 0; i < positions.size(); ++i) {
        // Points are added in the order of `positions`, so index i means the same landmark in the
        // scene, in `truth` and in `initial`.
        UIZorbelPointBase& point = scene.AddPoint(positions[i]);
        if (initial[i] >= 0) point.SetFollowPositionObject(scene.Meshes()[initial[i]]);
    }
    std::printf("meshes (made in %.0f ms, %zu triangles in all)\n", MillisecondsSince(start), totalTriangles);
    for (std::size_t b = 0; b < boneCount; ++b) {
        std::printf("  %zu %-8s %7zu triangles\n", b, kBones[b].name, soups[b].triangles.size());
    }
    std::printf("landmarks: %zu within 4 mm of the bone they were placed on, 2 far from every bone\n",
                positions.size() - 2);
    std::printf("  at the start a third follow their own bone, a third the next bone, a third nothing,\n"
                "  and the far ones the femur\n\n");

    const auto& points = scene.Points();
    const auto& meshes = scene.Meshes();
    // As a bound, infinity lets a query find the nearest triangle however far away it is.
    const double inf = std::numeric_limits<double>::infinity();

    // 1. Distances. The first query on a mesh builds its triangle tree.
    std::printf("1. GetDistanceToStl\n");
    for (std::size_t b = 0; b < boneCount; ++b) {
        // Restarted for each bone, so that every figure holds the building of one tree.
        start = Clock::now();
        const std::optional<double> d = Vantor::Utils::GetDistanceToStl(*points[0], *meshes[b], inf);
        std::printf("   first query on %-8s %7.1f ms (builds the tree); landmark 0 is %.3f mm away\n", kBones[b].name,
                    MillisecondsSince(start), d.value_or(-1.0));
    }
    start = Clock::now();
    // has_value adds 0 or 1 for each pair. The loop above has already queried every mesh, so this
    // time is that of the queries without the building of trees.
    std::size_t within = 0;
    for (const auto* mesh : meshes)
        for (const auto* point : points) within += Vantor::Utils::GetDistanceToStl(*point, *mesh, kRelinkBound).has_value();
    std::printf("   all %zu x %zu pairs within %.0f mm: %.2f ms, %zu pairs found\n\n", points.size(), meshes.size(),
                kRelinkBound, MillisecondsSince(start), within);

    // 2. Relink every landmark to its nearest bone in one undoable step.
    std::vector<NAF::IObject*> before;
    // Links are kept as object pointers and compared by identity; the meshes stay in the scene, so
    // the pointers remain good for the undo check.
    for (const auto* point : points) before.push_back(point->GetFollowPositionObject());
    // A vector of mesh object pointers does not convert to a vector of interface pointers, but its
    // elements do, one by one.
    const std::vector<Vantor::DataPolymorphism::IHasStlRepresentation*> candidates(meshes.begin(), meshes.end());
    start = Clock::now();
    const bool relinked = Vantor::Utils::RelinkToClosestObjects(points, candidates, kRelinkBound);
    // Taken before the new links are read back, so that the figure covers the relink alone.
    const double relinkMs = MillisecondsSince(start);
    std::vector<NAF::IObject*> after;
    for (const auto* point : points) after.push_back(point->GetFollowPositionObject());

    std::size_t unchanged = 0, changed = 0, unlinked = 0, onTheirBone = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        // Each landmark falls into exactly one group. One that had no link and still has none
        // counts as unchanged; one that went from nothing to a bone counts as changed.
        if (before[i] == after[i]) ++unchanged;
        else if (after[i] == nullptr) ++unlinked;
        else ++changed;
        onTheirBone += scene.MeshIndexOf(after[i]) == truth[i];
    }
    std::printf("2. RelinkToClosestObjects(%zu landmarks, %zu bones, %.0f mm): %.2f ms, result %s\n", points.size(),
                meshes.size(), kRelinkBound, relinkMs, relinked ? "true" : "false");
    std::printf("   %zu kept their link, %zu relinked, %zu unlinked (no bone within %.0f mm)\n", unchanged, changed,
                unlinked, kRelinkBound);
    std::printf("   %zu of %zu landmarks now follow the bone they were placed on (the far ones: nothing)\n", onTheirBone,
                points.size());
    // Works because the scene's meshes were added in the order of the bone table. A dash stands
    // for no link.
    auto nameOf = [&](const NAF::IObject* object) {
        const std::int64_t index = scene.MeshIndexOf(object);
        return index < 0 ? "-" : kBones[index].name;
    };
    std::printf("   landmark  before    after\n");
    std::size_t shown = 0;
    for (std::size_t i = 0; i < points.size() && shown < 8; ++i) {
        // The table shows up to 8 landmarks whose link differs; with 50 such landmarks the line
        // after it says that there are 42 more.
        if (before[i] == after[i]) continue;
        std::printf("   %8zu  %-8s  %s\n", i, nameOf(before[i]), nameOf(after[i]));
        ++shown;
    }
    if (changed + unlinked > shown) std::printf("   ... and %zu more\n", changed + unlinked - shown);
    std::printf("\n");

    // 3. Undo and redo the relink as the host would.
    auto linksAre = [&](const std::vector<NAF::IObject*>& expected) {
        // `expected` has one entry per point, in the scene's order; the first difference settles
        // the answer.
        for (std::size_t i = 0; i < points.size(); ++i)
            if (points[i]->GetFollowPositionObject() != expected[i]) return false;
        return true;
    };
    // Read before the undo, which takes the step off the list, so that the last name would then be
    // another's. The test for zero keeps the count minus 1 from wrapping around.
    const std::string stepName = scene.Undo().GetUndoCount() > 0
                                     ? scene.Undo().GetUndoName(scene.Undo().GetUndoCount() - 1).toStdString()
                                     : std::string();
    start = Clock::now();
    const bool undone = scene.Undo().Undo();
    const double undoMs = MillisecondsSince(start);
    // Checked before the redo, which sets the links again; the check against `after` follows once
    // the redo is done.
    const bool restored = linksAre(before);
    start = Clock::now();
    const bool redone = scene.Undo().Redo();
    const double redoMs = MillisecondsSince(start);
    std::printf("3. undo \"%s\": %s, %.2f ms, every link as before: %s\n", stepName.c_str(), undone ? "done" : "nothing to undo",
                undoMs, restored ? "yes" : "NO");
    std::printf("   redo: %s, %.2f ms, every link as after the relink: %s\n\n", redone ? "done" : "nothing to redo", redoMs,
                linksAre(after) ? "yes" : "NO");

    // 4. Follow the nearest visible bone, first with every bone shown, then with the nearest hidden.
    const std::size_t probe = kBones[0].landmarks + kBones[1].landmarks + kBones[2].landmarks;  // the first kneecap landmark
    UIZorbelPointBase& point = *points[probe];
    std::printf("4. FindClosestStlAndFollowItsPosition on landmark %zu (within 3 mm)\n", probe);
    // Marks how far to undo later: the steps above this count come from the follows, and the
    // relink below it has to stay.
    const std::size_t stepsAfterRelink = scene.Undo().GetUndoCount();
    for (int round = 0; round < 2; ++round) {
        start = Clock::now();
        const bool result = Vantor::Utils::FindClosestStlAndFollowItsPosition(point);
        const double ms = MillisecondsSince(start);
        // The mesh is read from the point's link, since the result does not tell which one was
        // chosen.
        const std::int64_t followed = scene.MeshIndexOf(point.GetFollowPositionObject());
        std::printf("   %-22s follows %-8s result %s, %.2f ms\n", round == 0 ? "all bones visible:" : "that bone hidden:",
                    followed < 0 ? "nothing" : kBones[followed].name, result ? "true" : "false", ms);
        // Hides the mesh just followed, so the second round has to look past it. If the first
        // round found nothing, there is nothing to hide.
        if (round == 0 && followed >= 0) meshes[followed]->SetVisible(false);
    }
    // Back to the relinked state for the picture: undo exactly the steps the follows recorded.
    while (scene.Undo().GetUndoCount() > stepsAfterRelink) scene.Undo().Undo();
    // The mesh was hidden by a direct call, so it is shown again by one; doing this for all saves
    // remembering which it was.
    for (auto* mesh : meshes) mesh->SetVisible(true);
    std::printf("\n");

    std::vector<PictureMesh> pictureMeshes;
    // Each entry points into `soups`, so that vector must neither grow nor go away before the last
    // picture is written.
    for (std::size_t b = 0; b < boneCount; ++b) pictureMeshes.push_back({kBones[b].name, kBones[b].colour, &soups[b]});
    std::vector<PictureLandmark> landmarks;
    for (std::size_t i = 0; i < points.size(); ++i) {
        // The link becomes an index into `pictureMeshes`, which has the scene's order; -1 marks a
        // landmark that follows nothing.
        landmarks.push_back({positions[i], static_cast<int>(scene.MeshIndexOf(points[i]->GetFollowPositionObject()))});
    }
    // Gives the absolute path, so that the file can be found from any directory, or the path as it
    // was given if that cannot be formed.
    auto displayed = [](const std::filesystem::path& path) {
        std::error_code error;
        const std::filesystem::path absolute = std::filesystem::absolute(path, error);
        return (error ? path : absolute).string();
    };

    // 5. The femur against a copy of itself with a bulge of 2 mm: the Hausdorff distance lies in a
    // proven bracket a micrometre wide just under 2 mm, its witness on the femur under the bulge's
    // top.
    const MeshGen::TriangleSoup& femur = soups[0];
    const std::array<float, 3> femurAxis = kBones[0].centre;
    // That is (16, 0, 318): 16 mm to the side of the femur's axis and 90 mm above its centre.
    const std::array<float, 3> bulgeCentre{femurAxis[0] + 16.0f, femurAxis[1], femurAxis[2] + 90.0f};
    const MeshGen::TriangleSoup bulging = WithBulge(femur, femurAxis, bulgeCentre, 2.0f, 20.0f);
    const auto bulgingMesh = MeshGen::ToMesh(bulging, scene.Ie());
    // The second handle is made from a raw pointer; `bulgingMesh` holds the mesh until Run ends,
    // beyond the last use of the handle.
    const NoxMesh::StlBase::Handle::StlConstHandle femurHandle(meshes[0]->GetMesh()), bulgingHandle(bulgingMesh.get());
    start = Clock::now();
    MeshQueries::SurfaceComparisonOptions compareOptions;
    compareOptions.tolerance = 0.001;  // mm: a bracket a micrometre wide
    // The femur is A and the copy is B, so `ab` below means femur to copy and `ba` copy to femur.
    const MeshQueries::SurfaceComparison comparison = MeshQueries::CompareSurfaces(femurHandle, bulgingHandle, compareOptions);
    const double compareMs = MillisecondsSince(start);
    const auto& h = comparison.hausdorff;
    std::printf("5. CompareSurfaces(femur, femur with a 2 mm bulge, within 0.001 mm): %.0f ms\n", compareMs);
    std::printf("   Hausdorff distance between %.6f and %.6f mm, its witness on the femur at (%.2f, %.2f, %.2f)\n",
                h.lower, h.upper, h.ab.witness[0], h.ab.witness[1], h.ab.witness[2]);
    // The two directions may differ, and the Hausdorff distance is the larger of them, so both are
    // shown.
    std::printf("   femur to copy %.6f to %.6f mm, copy to femur %.6f to %.6f mm\n", h.ab.lower, h.ab.upper, h.ba.lower,
                h.ba.upper);
    std::printf("   mean distance %.4f mm (both ways), 95%% of the femur within %.4f mm, rms %.4f mm\n\n",
                comparison.meanSymmetric, comparison.ab.p95, comparison.ab.rms);

    start = Clock::now();
    WriteShadedPicture(shadedPath, pictureMeshes, landmarks, "ZORBEL DEMO: LANDMARKS BY THE BONE THEY FOLLOW");
    std::printf("shaded picture (front, right and top views, landmarks coloured by the bone they follow), %.0f ms:\n%s\n",
                MillisecondsSince(start), displayed(shadedPath).c_str());
    start = Clock::now();
    // The handles go in the same order as into CompareSurfaces, because the picture draws A and
    // marks the A-to-B witness.
    WriteComparisonPicture(comparisonPath, femurHandle, bulgingHandle, comparison, "THE FEMUR", "ITS COPY WITH A BULGE");
    std::printf("comparison picture (the femur coloured by its distance to the copy), %.0f ms:\n%s\n",
                MillisecondsSince(start), displayed(comparisonPath).c_str());

    // Written last, since the usage text promises that the path of the SVG is the last line
    // printed.
    start = Clock::now();
    WriteOutlinePicture(picturePath, pictureMeshes, landmarks, 1.0f, "zorbel demo: landmarks after the relink");
    std::printf("picture (front view, landmarks coloured by the bone they follow), %.0f ms:\n%s\n", MillisecondsSince(start),
                displayed(picturePath).c_str());
    return 0;
}

}  // namespace

const Command kDemoCommand{"demo", &Usage, &Run};

}  // namespace Zorbel
