#pragma once
// Triangle records and their widened boxes for a generated mesh, shared by the engine benchmarks.
// Meshes are millimetre-like (a sphere of radius 100, a bone 300 long) at 1000 integer units per
// millimetre, as in the host.

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "MeshQueries/TriangleBox.h"
#include "MeshQueries/detail/tree/BoxArray.h"
#include "MeshQueries/detail/tree/TriangleObjectTree.h"
#include "Platform/Mesh/MStlTriangle.h"
#include "tools/meshgen/MeshGenerators.h"

namespace ozbl_bench {

using MeshQueries::detail::TriangleBox;
using MeshQueries::detail::TriangleObjectTree;
using Handle = NoxMesh::StlBase::Handle::Triangle;

inline constexpr std::int32_t kIE = 1000;

enum class Shape { Sphere, Bone };

struct TriangleSet {
    MeshGen::TriangleSoup soup;
    std::vector<MStlVertex> vertices;
    std::vector<MStlTriangle> triangles;
    MeshQueries::detail::TriangleHandleArray handles;
    std::vector<TriangleBox> boxes;
};

// The records of a soup at kIE integer units per millimetre, with the triangles' boxes.
inline std::unique_ptr<TriangleSet> MakeTriangleSet(MeshGen::TriangleSoup soup) {
    auto set = std::make_unique<TriangleSet>();
    set->soup = std::move(soup);
    for (const auto& v : set->soup.vertices)
        set->vertices.push_back(MStlVertex{std::int32_t(std::lround(double(v[0]) * kIE)),
                                           std::int32_t(std::lround(double(v[1]) * kIE)),
                                           std::int32_t(std::lround(double(v[2]) * kIE))});
    set->triangles.reserve(set->soup.triangles.size());
    for (const auto& t : set->soup.triangles)
        set->triangles.emplace_back(&set->vertices[t[0]], &set->vertices[t[1]], &set->vertices[t[2]]);
    for (const MStlTriangle& t : set->triangles) {
        set->handles.emplace_back(&t);
        set->boxes.push_back(MeshQueries::GetTriangleBox(set->handles.back()));
    }
    return set;
}

// Generated once per shape and size, then kept for the rest of the run.
inline const TriangleSet& Triangles(Shape shape, std::size_t n) {
    static std::map<std::pair<Shape, std::size_t>, std::unique_ptr<TriangleSet>> cache;
    auto& slot = cache[{shape, n}];
    if (!slot)
        slot = MakeTriangleSet(shape == Shape::Sphere ? MeshGen::BumpySphere(n, 100.0f, 17)
                                                      : MeshGen::Bone(n, 300.0f, 17));
    return *slot;
}

// Bytes of [p, p + bytes) that are resident in memory, counted by whole pages of the system (a
// page shared with a neighbouring allocation counts in full). Memory allocated but never touched is
// not resident.
inline double ResidentBytes(const void* p, std::size_t bytes) {
    if (p == nullptr || bytes == 0) return 0;
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(p) & ~(page - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(p) + bytes + page - 1) & ~(page - 1);
    std::vector<unsigned char> resident((end - begin) / page);
    if (::mincore(reinterpret_cast<void*>(begin), end - begin, resident.data()) != 0) return 0;
    std::size_t pages = 0;
    for (unsigned char r : resident) pages += r & 1;
    return double(pages * page);
}

// The part of the tree's bytes (TriangleObjectTree::Bytes) that is resident: the object array and
// the corner copy, and of the node memory only the pages that the constructions have touched.
inline double ResidentTreeBytes(const TriangleObjectTree& tree) {
    double bytes = ResidentBytes(tree.objects.data(), tree.objects.capacity() * sizeof(Handle)) +
                   ResidentBytes(tree.cornerCopy.Values(), tree.cornerCopy.Bytes());
    if (tree.nodes)
        return bytes + ResidentBytes(tree.nodes.get(), tree.compactNodeCount * sizeof(TriangleObjectTree::Node));
    for (const auto& page : tree.nodePool.pages)
        bytes += ResidentBytes(page.memory.get(), MeshQueries::detail::NodePool<TriangleObjectTree::Node>::kPageBytes);
    return bytes;
}

}  // namespace ozbl_bench
