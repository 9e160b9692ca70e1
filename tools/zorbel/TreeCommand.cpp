/*
 * Shows the triangle tree of a single mesh, either as one line of JSON or as measured statistics.
 * Run loads the mesh into a scene and picks one of the two paths. Both obtain the tree through
 * GetTriangleTree with the mesh switched to triangle lists, and both visit its nodes with
 * WalkObjectTree. The dump translates the tree's triangle records back to file indices, while the
 * statistics also time distance queries and the building of the sign data. Meshes without
 * triangles are handled before any tree is requested.
 */
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/info.h>
#include <tbb/parallel_for.h>

#include "MeshQueries/GetTriangleTree.h"
#include "MeshQueries/M3DSignRecord.h"
#include "MeshQueries/MeshTriangles.h"
#include "MeshQueries/detail/tree/ObjectTreeWalk.h"
#include "Platform/Mesh/MStlBase.h"
#include "Platform/Mesh/MStlHybrid.h"
#include "Platform/Mesh/StlHandle.h"
#include "Utils/PointUtils.h"
#include "tools/meshgen/MeshGenerators.h"
#include "tools/zorbel/CommonOptions.h"
#include "tools/zorbel/Commands.h"
#include "tools/zorbel/HostScene.h"
#include "tools/zorbel/OptionHelp.h"

namespace Zorbel {

namespace {

std::string Usage() {
    return std::string(
               "usage: zorbel tree [--ie N] --dump MESH\n"
               "       zorbel tree [--ie N] --stats MESH\n"
               "\n"
               "Builds the mesh's triangle tree through GetTriangleTree.\n"
               "\n") +
           OptionList({{"--dump",
                        "print the tree as one line of JSON:\n"
                        "{\"triangles\":N,\"maxDepth\":D,\"order\":[...],\"nodes\":[...]}\n"
                        "order: the final object array as triangle indices of the file (0-based);\n"
                        "nodes: every node in pre-order (the root, then each child's whole subtree in\n"
                        "block order) as [depth,begin,end,minx,miny,minz,maxx,maxy,maxz,k], k the number\n"
                        "of children (0 for a leaf); boxes in integer units"},
                       {"--stats",
                        "print triangles, nodes, leaves, largest leaf, depth, memory per triangle, build\n"
                        "time and distance queries per second for points near the surface; then whether\n"
                        "the mesh is closed (every edge used by exactly two triangles) and oriented (closed,\n"
                        "the two running each edge in opposite directions), its inward components (closed\n"
                        "surfaces facing inward that lie inside no other; signed distances and inside tests\n"
                        "read each turned around with what it encloses), its boundary, non-manifold and\n"
                        "misoriented edge counts, its degenerate triangles, its thin triangles (an angle\n"
                        "below 0.06 degrees) and folded edges (faces less than 14 degrees apart), on which\n"
                        "signed distances confirm their side by a ray, the sign data's build time and its\n"
                        "memory per triangle"},
                       kIeHelp});
}

using Clock = std::chrono::steady_clock;
using MeshQueries::detail::TriangleBox;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Triangle index in the file for every triangle record: the mesh order, surface by surface and
// each surface's list in order, is the file's order.
std::unordered_map<const MStlTriangle*, std::uint64_t> FileIndices(const MStlBase& mesh) {
    // Keyed by the address of the triangle record, which is what the tree's objects hold. The map
    // is therefore valid only while the mesh keeps its records in place.
    std::unordered_map<const MStlTriangle*, std::uint64_t> indices;
    indices.reserve(mesh.GetNumberOfTriangles());
    MeshQueries::ForEachMeshTriangle(mesh, [&](std::uint64_t index, const NoxMesh::StlBase::Handle::Triangle& t) {
        indices.emplace(t.triangle, index);
    });
    return indices;
}

// One node of the dump: [depth,begin,end,minx,miny,minz,maxx,maxy,maxz,k].
void AppendNode(std::string& out, std::uint64_t depth, std::uint64_t begin, std::uint64_t end, const TriangleBox& box,
                unsigned k) {
    // Large enough for the longest node: three 64-bit numbers of 20 digits, six box values of 11
    // characters, a count of 10, nine commas, two brackets and the terminator make 148 characters.
    char buffer[192];
    std::snprintf(buffer, sizeof buffer, "[%llu,%llu,%llu,%d,%d,%d,%d,%d,%d,%u]", static_cast<unsigned long long>(depth),
                  static_cast<unsigned long long>(begin), static_cast<unsigned long long>(end), box.min[0], box.min[1],
                  box.min[2], box.max[0], box.max[1], box.max[2], k);
    out += buffer;
}

int Dump(MStlBase& mesh) {
    std::string out;
    // A mesh without triangles has no tree to look up (the lookup needs triangles); its dump is the
    // tree a construction over no objects gives: one leaf with the empty box, depth 0.
    if (mesh.GetNumberOfTriangles() == 0) {
        out = "{\"triangles\":0,\"maxDepth\":0,\"order\":[],\"nodes\":[";
        // Depth, range and child count are all 0 here, so a reader of the dump finds a root node
        // for an empty mesh too.
        AppendNode(out, 0, 0, 0, TriangleBox::Empty(), 0);
        out += "]}\n";
        std::fputs(out.c_str(), stdout);
        return 0;
    }
    const auto fileIndex = FileIndices(mesh);
    // The triangle lists must be the mesh's representation while the tree is built and read.
    MStlHybridTemporaryStateSwitch state(&mesh, MStlHybrid::TriangleLists, {});
    const MeshQueries::M3DTriangleTree* tree = MeshQueries::GetTriangleTree(NoxMesh::StlBase::Handle::StlConstHandle(&mesh));
    const auto& objectTree = tree->objectTree;

    // About 48 characters per triangle are set aside for its index and its share of the nodes.
    // This is only an estimate to avoid repeated growth; the string still expands when it is too
    // low.
    out.reserve(objectTree.objects.size() * 48);
    out += "{\"triangles\":" + std::to_string(objectTree.objects.size());
    out += ",\"maxDepth\":" + std::to_string(objectTree.maxDepth);
    out += ",\"order\":[";
    for (std::size_t i = 0; i < objectTree.objects.size(); ++i) {
        const auto found = fileIndex.find(objectTree.objects[i].triangle);
        // A record that the map does not know would mean that tree and mesh disagree, so the dump
        // stops here instead of printing a wrong index. Nothing has been written to standard
        // output yet, because the text is printed in one go at the end.
        if (found == fileIndex.end()) throw std::logic_error("tree holds a triangle that is not in the mesh");
        if (i != 0) out += ',';
        out += std::to_string(found->second);
    }
    out += "],\"nodes\":[";
    // The walk tells its visitor nothing about position in the sequence, so this flag, shared by
    // reference, decides where a comma goes.
    bool first = true;
    MeshQueries::detail::WalkObjectTree(objectTree, [&](std::uint64_t depth, std::uint64_t begin, std::uint64_t end,
                                                        const TriangleBox& box, unsigned k) {
        if (!first) out += ',';
        first = false;
        AppendNode(out, depth, begin, end, box, k);
    });
    out += "]}\n";
    std::fputs(out.c_str(), stdout);
    return 0;
}

// The mesh as a triangle soup in the host's length unit, for the query points of the statistics.
MeshGen::TriangleSoup SoupOf(const MStlBase& mesh, std::int32_t ie) {
    MeshGen::TriangleSoup soup;
    // Vertices are stored as integers with ie units to one host length unit: with ie = 1000, a
    // coordinate of 2500 becomes 2.5.
    const float scale = 1.0f / static_cast<float>(ie);
    MeshQueries::ForEachMeshTriangle(mesh, [&](std::uint64_t, const NoxMesh::StlBase::Handle::Triangle& t) {
        // Each triangle brings its own three vertices, so corners shared in the mesh are repeated
        // in the soup. Triangle 4 starts at base 12 and uses vertices 12, 13 and 14.
        const auto base = static_cast<std::uint32_t>(soup.vertices.size());
        for (int c = 0; c < 3; ++c) {
            const MStlVertex& v = t->GetVertex(c);
            soup.vertices.push_back({static_cast<float>(v.x) * scale, static_cast<float>(v.y) * scale,
                                     static_cast<float>(v.z) * scale});
        }
        soup.triangles.push_back({base, base + 1, base + 2});
    });
    return soup;
}

int Stats(Vantor::MeshObject& object, std::int32_t ie) {
    MStlBase& mesh = *object.GetMesh();
    const std::uint64_t triangles = mesh.GetNumberOfTriangles();
    std::printf("triangles            %llu\n", static_cast<unsigned long long>(triangles));
    // Returning here also protects what follows: the per-triangle figures divide by this count,
    // and the extent below needs at least one vertex.
    if (triangles == 0) {
        std::printf("(a mesh without triangles has no tree)\n");
        return 0;
    }

    // The time taken covers the switch to triangle lists, the tree lookup and the switch back,
    // because the state object is destroyed at the end of the inner block, before the clock is
    // read again.
    const Clock::time_point buildStart = Clock::now();
    const MeshQueries::M3DTriangleTree* tree = nullptr;
    {
        MStlHybridTemporaryStateSwitch state(&mesh, MStlHybrid::TriangleLists, {});
        tree = MeshQueries::GetTriangleTree(NoxMesh::StlBase::Handle::StlConstHandle(&mesh));
    }
    const double buildSeconds = SecondsSince(buildStart);
    const auto& objectTree = tree->objectTree;

    std::uint64_t nodes = 0, leaves = 0, largestLeaf = 0;
    // A node without children is a leaf, and its range in the object array gives its size: begin 8
    // and end 12 make a leaf of 4 triangles. Inner nodes are left out of the maximum, as their
    // ranges span their whole subtree.
    MeshQueries::detail::WalkObjectTree(objectTree, [&](std::uint64_t, std::uint64_t begin, std::uint64_t end,
                                                        const TriangleBox&, unsigned k) {
        ++nodes;
        if (k == 0) {
            ++leaves;
            largestLeaf = std::max(largestLeaf, end - begin);
        }
    });
    // What the tree holds beyond the mesh: the object array, and the node array of a serial build
    // or the node pool's pages of a parallel one (pages are counted whole).
    const auto memory = objectTree.Bytes();
    const std::uint64_t bytes = memory.objects + memory.nodes;

    std::printf("nodes                %llu\n", static_cast<unsigned long long>(nodes));
    std::printf("leaves               %llu\n", static_cast<unsigned long long>(leaves));
    std::printf("largest leaf         %llu triangles\n", static_cast<unsigned long long>(largestLeaf));
    std::printf("depth                %llu\n", static_cast<unsigned long long>(objectTree.maxDepth));
    std::printf("memory per triangle  %.1f bytes (object array and nodes)\n",
                static_cast<double>(bytes) / static_cast<double>(triangles));
    std::printf("build time           %.1f ms (%d threads available)\n", buildSeconds * 1e3,
                tbb::info::default_concurrency());

    // Points near the surface: on random triangles, moved off them by up to 1% of the mesh's size.
    const MeshGen::TriangleSoup soup = SoupOf(mesh, ie);
    // Becomes the longest side of the mesh's bounding box, in host length units. A box of 40 by 25
    // by 10 gives 40, so the points below are moved by at most 0.4.
    float extent = 0.0f;
    for (int a = 0; a < 3; ++a) {
        const auto [lo, hi] = std::minmax_element(soup.vertices.begin(), soup.vertices.end(),
                                                  [a](const auto& p, const auto& q) { return p[a] < q[a]; });
        extent = std::max(extent, (*hi)[a] - (*lo)[a]);
    }
    const std::size_t queryCount = 20000;
    // The lower limit of 0.001 takes over when the extent is below 0.1, so that even a tiny mesh
    // gets points that are off its surface.
    const auto positions = MeshGen::PointsNearSurface(soup, queryCount, std::max(extent * 0.01f, 1e-3f), 7);
    // GetDistanceToStl takes point objects, not bare positions. They are all created before the
    // clock starts, so their cost stays out of the query rates.
    std::vector<std::unique_ptr<UIZorbelPointBase>> points;
    points.reserve(positions.size());
    for (const auto& p : positions) points.push_back(std::make_unique<UIZorbelPointBase>(L"query", p));
    // Without a bound no query can stop early for being too far away, so the rates describe full
    // searches for the closest triangle.
    const double bound = std::numeric_limits<double>::infinity();

    const Clock::time_point serialStart = Clock::now();
    std::size_t found = 0;
    // Adding has_value() counts 1 for each point that got a distance. The same total is printed
    // with the rates, as a check that the queries found something.
    for (const auto& point : points) found += Vantor::Utils::GetDistanceToStl(*point, object, bound).has_value();
    const double serialSeconds = SecondsSince(serialStart);

    const Clock::time_point parallelStart = Clock::now();
    // The same points are measured again, now split over TBB's default threads. The results are
    // dropped, as only the elapsed time matters and a shared counter would need synchronising.
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, points.size()), [&](const tbb::blocked_range<std::size_t>& r) {
        for (std::size_t i = r.begin(); i != r.end(); ++i) Vantor::Utils::GetDistanceToStl(*points[i], object, bound);
    });
    const double parallelSeconds = SecondsSince(parallelStart);

    // Each rate is the number of points divided by the elapsed seconds: 20000 points in 0.5 s
    // print as 40000.
    std::printf("queries per second   %.0f on 1 thread, %.0f on %d threads (%zu points near the surface, "
                "unbounded, %zu found)\n",
                static_cast<double>(points.size()) / serialSeconds, static_cast<double>(points.size()) / parallelSeconds,
                tbb::info::default_concurrency(), points.size(), found);

    // The sign data: topology, pseudonormals and winding number clusters.
    const Clock::time_point signStart = Clock::now();
    // Holds the address of a record that GetSignRecord returns by reference, so nothing is freed
    // here. A pointer is used because the record is fetched inside the inner block but read after
    // it.
    const MeshQueries::M3DSignRecord* record = nullptr;
    {
        // As with the tree, the inner block ends the temporary state before the time is taken, so
        // switching back is part of the sign data's build time.
        MStlHybridTemporaryStateSwitch state(&mesh, MStlHybrid::TriangleLists, {});
        record = &MeshQueries::GetSignRecord(NoxMesh::StlBase::Handle::StlConstHandle(&mesh));
    }
    const double signSeconds = SecondsSince(signStart);
    const MeshQueries::detail::MeshTopology* topology = &record->topology;
    std::printf("closed               %s\n", topology->IsClosed() ? "yes" : "no");
    // Oriented implies closed in this report: a mesh with boundary edges prints no on both lines,
    // and its misoriented edge count has to be read separately below.
    std::printf("oriented             %s\n", topology->IsClosedAndOriented() ? "yes" : "no");
    std::printf("inward components    %llu\n", static_cast<unsigned long long>(record->orientation.inwardComponents));
    std::printf("boundary edges       %llu\n", static_cast<unsigned long long>(topology->boundaryEdges));
    std::printf("non-manifold edges   %llu\n", static_cast<unsigned long long>(topology->nonManifoldEdges));
    std::printf("misoriented edges    %llu\n", static_cast<unsigned long long>(topology->misorientedEdges));
    std::printf("degenerate triangles %llu\n", static_cast<unsigned long long>(topology->degenerateTriangles));
    std::printf("thin triangles       %llu\n", static_cast<unsigned long long>(topology->thinTriangles));
    std::printf("folded edges         %llu\n", static_cast<unsigned long long>(topology->foldedEdges));
    std::printf("sign data build time %.1f ms (topology, pseudonormals, winding number clusters)\n", signSeconds * 1e3);
    std::printf("sign data memory     %.1f bytes per triangle (topology and clusters)\n",
                static_cast<double>(record->Bytes()) / static_cast<double>(triangles));
    return 0;
}

int Run(const Arguments& arguments) {
    const ParsedArguments parsed = ParseArguments(arguments, {"--ie"}, {"--dump", "--stats"});
    const std::int32_t ie = IeOption(parsed);
    const bool dump = parsed.flags.count("--dump") != 0;
    const bool stats = parsed.flags.count("--stats") != 0;
    // The two flags are equal both when neither is given and when both are, so one comparison
    // rejects both cases.
    if (dump == stats) throw UsageError("give exactly one of --dump and --stats");
    // Checked before the scene is created, so a wrong number of meshes is reported without reading
    // a file.
    if (parsed.positional.size() != 1) throw UsageError("give exactly one MESH");

    HostScene scene(ie);
    // The scene owns the loaded object, so it has to stay alive until Dump or Stats has returned.
    Vantor::MeshObject& object = scene.LoadMesh(parsed.positional.front());
    // The dump prints boxes in the mesh's own integer units and so needs no ie; the statistics
    // need it to place their query points in host length units.
    return dump ? Dump(*object.GetMesh()) : Stats(object, ie);
}

}  // namespace

const Command kTreeCommand{"tree", &Usage, &Run};

}  // namespace Zorbel
