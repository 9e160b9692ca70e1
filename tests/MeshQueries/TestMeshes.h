#pragma once
// Small meshes, their triangles in mesh order and build counters for the tests of the triangle
// tree property and the point utilities.

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

#include "MeshQueries/MeshTriangles.h"
#include "Platform/Mesh/MStlBase.h"

namespace ozbl_test {

// One triangle: three corners of three integer coordinates each.
using Corners = std::array<std::int32_t, 9>;

// A mesh with one surface per entry of `surfaces` (empty entries give empty surfaces), triangles in
// the given order, every corner its own vertex.
inline std::unique_ptr<MStlBase> MakeMesh(const std::vector<std::vector<Corners>>& surfaces) {
    auto mesh = std::make_unique<MStlBase>(L"test");
    for (const auto& triangles : surfaces) {
        MStlSurface* surface = mesh->AddSurface(L"surface");
        for (const Corners& c : triangles) {
            mesh->AddTriangle(surface, mesh->AddVertex(c[0], c[1], c[2]), mesh->AddVertex(c[3], c[4], c[5]),
                              mesh->AddVertex(c[6], c[7], c[8]));
        }
    }
    return mesh;
}

// The mesh's triangles in mesh order (ForEachMeshTriangle), the order in which a build gathers them.
inline std::vector<NoxMesh::StlBase::Handle::Triangle> MeshTriangles(const MStlBase& mesh) {
    std::vector<NoxMesh::StlBase::Handle::Triangle> triangles;
    MeshQueries::ForEachMeshTriangle(
        mesh, [&](std::uint64_t, const NoxMesh::StlBase::Handle::Triangle& t) { triangles.push_back(t); });
    return triangles;
}

// `count` small random triangles in a cube of side `extent`, in one surface.
inline std::vector<Corners> RandomTriangles(std::size_t count, std::int32_t extent, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::int32_t> position(0, extent);
    std::uniform_int_distribution<std::int32_t> offset(-50, 50);
    std::vector<Corners> triangles(count);
    for (Corners& c : triangles) {
        const std::int32_t x = position(random), y = position(random), z = position(random);
        c = {x, y, z, x + offset(random), y + offset(random), z + offset(random),
             x + offset(random), y + offset(random), z + offset(random)};
    }
    return triangles;
}

// Counts the builds of a mesh's tree: every build reads the mesh's triangle count exactly once.
// `failBuilds` makes the builds throw BuildFailure, `beforeBuild` runs at the start of each build.
struct BuildFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class BuildProbe {
public:
    explicit BuildProbe(const MStlBase& probed) : mesh(probed) {
        mesh.TestHooks().onRead = [this](const char* read) {
            if (std::strcmp(read, "GetNumberOfTriangles") != 0) return;
            builds.fetch_add(1);
            if (beforeBuild) beforeBuild();
            if (failBuilds.load()) throw BuildFailure("the mesh library failed on purpose");
        };
    }
    ~BuildProbe() { mesh.TestHooks().onRead = nullptr; }
    BuildProbe(const BuildProbe&) = delete;
    BuildProbe& operator=(const BuildProbe&) = delete;

    int Builds() const { return builds.load(); }

    std::atomic<bool> failBuilds{false};
    std::function<void()> beforeBuild;

private:
    const MStlBase& mesh;
    std::atomic<int> builds{0};
};

}  // namespace ozbl_test
