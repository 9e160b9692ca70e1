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

#include "MeshQueries/TriangleBox.h"
#include "MeshQueries/detail/BoxArray.h"
#include "MeshQueries/detail/TriangleObjectTree.h"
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
    std::vector<Handle> handles;
    std::vector<TriangleBox> boxes;
};

// Generated once per shape and size, then kept for the rest of the run.
inline const TriangleSet& Triangles(Shape shape, std::size_t n) {
    static std::map<std::pair<Shape, std::size_t>, std::unique_ptr<TriangleSet>> cache;
    auto& slot = cache[{shape, n}];
    if (slot) return *slot;
    slot = std::make_unique<TriangleSet>();
    TriangleSet& set = *slot;
    set.soup = shape == Shape::Sphere ? MeshGen::BumpySphere(n, 100.0f, 17) : MeshGen::Bone(n, 300.0f, 17);
    for (const auto& v : set.soup.vertices)
        set.vertices.push_back(MStlVertex{std::int32_t(std::lround(double(v[0]) * kIE)),
                                          std::int32_t(std::lround(double(v[1]) * kIE)),
                                          std::int32_t(std::lround(double(v[2]) * kIE))});
    set.triangles.reserve(set.soup.triangles.size());
    for (const auto& t : set.soup.triangles)
        set.triangles.emplace_back(&set.vertices[t[0]], &set.vertices[t[1]], &set.vertices[t[2]]);
    for (const MStlTriangle& t : set.triangles) {
        set.handles.emplace_back(&t);
        set.boxes.push_back(MeshQueries::GetTriangleBox(set.handles.back()));
    }
    return set;
}

// Bytes the built tree holds: its nodes (compact array or pool pages) and its object array.
inline double TreeBytes(const TriangleObjectTree& tree, std::size_t compactNodes) {
    double bytes = double(tree.objects.capacity() * sizeof(Handle));
    bytes += tree.nodes ? double(compactNodes * sizeof(TriangleObjectTree::Node))
                        : double(tree.nodePool.pages.size() *
                                 MeshQueries::detail::NodePool<TriangleObjectTree::Node>::kPageBytes);
    return bytes;
}

}  // namespace ozbl_bench
