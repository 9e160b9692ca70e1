// A host that loads ObjectsZorbel.BL at run time, queries one of its meshes, unloads the library and
// goes on using the mesh. The mesh lives in the platform library, outside the loaded one, and keeps
// what the query attached to it (its cached tree, the tree's change callback); this program links
// the platform only and reaches the library through dlopen.

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "MeshQueries/ClosestPoint.h"
#include "Platform/Mesh/MStlBase.h"
#include "Platform/Mesh/MUnit.h"
#include "Platform/Mesh/StlHandle.h"

namespace {

// The float form (the name has a double form beside it).
using FindClosestPointFunction = std::optional<MeshQueries::ClosestPoint> (*)(
    const NoxMesh::StlBase::Handle::StlConstHandle&, const std::array<float, 3>&, double);

// MeshQueries::FindClosestPoint as the library exports it.
constexpr const char* kFindClosestPoint =
    "_ZN11MeshQueries16FindClosestPointERKN7NoxMesh7StlBase6Handle12StlConstImplINS2_13StlBasePolicyEEERKSt5arrayIfLm3EEd";

// A closed cube from 0 to 10 length units on every axis, on one surface, and its corners (corner i
// at 10 on axis a when bit a of i is set).
struct Cube {
    std::unique_ptr<MStlBase> mesh = std::make_unique<MStlBase>(L"cube");
    MStlVertex* corners[8];
    Cube() {
        const std::int32_t s = 10 * MUnit::GetIE();
        for (int i = 0; i < 8; ++i) corners[i] = mesh->AddVertex(i & 1 ? s : 0, i & 2 ? s : 0, i & 4 ? s : 0);
        MStlSurface* surface = mesh->AddSurface(L"faces");
        const int faces[12][3] = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
                                  {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
        for (const auto& f : faces) mesh->AddTriangle(surface, corners[f[0]], corners[f[1]], corners[f[2]]);
    }
};

// The distance from (5, 5, 12) to the mesh, through a library loaded for this one query and unloaded
// again.
double DistanceThroughFreshlyLoadedLibrary(const MStlBase& mesh) {
    void* const library = ::dlopen(OZBL_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        ADD_FAILURE() << "dlopen " << OZBL_LIBRARY_FILE << ": " << ::dlerror();
        return -1;
    }
    const auto findClosestPoint = reinterpret_cast<FindClosestPointFunction>(::dlsym(library, kFindClosestPoint));
    double distance = -1;
    if (findClosestPoint == nullptr) {
        ADD_FAILURE() << "dlsym " << kFindClosestPoint << ": " << ::dlerror();
    } else {
        const std::optional<MeshQueries::ClosestPoint> found =
            findClosestPoint(NoxMesh::StlBase::Handle::StlConstHandle(&mesh), std::array<float, 3>{5, 5, 12}, 100.0);
        if (found) distance = found->distance;
        else ADD_FAILURE() << "no triangle within 100";
    }
    EXPECT_EQ(::dlclose(library), 0) << ::dlerror();
    return distance;
}

// Query, unload, then edit and destroy the mesh: the edit runs the change callback of the tree the
// query cached, and the destruction deletes that tree, both code of the unloaded library. Loaded
// again, the library answers the edited mesh from a fresh tree.
TEST(LibraryUnload, MeshQueriedBeforeUnloadingCanBeEditedAndDestroyedAfter) {
    Cube cube;
    EXPECT_DOUBLE_EQ(DistanceThroughFreshlyLoadedLibrary(*cube.mesh), 2.0);
    // The top face moves up by one length unit.
    const std::int32_t top = 11 * MUnit::GetIE();
    for (int i = 4; i < 8; ++i) cube.mesh->MoveVertex(cube.corners[i], cube.corners[i]->x, cube.corners[i]->y, top);
    EXPECT_DOUBLE_EQ(DistanceThroughFreshlyLoadedLibrary(*cube.mesh), 1.0);
    cube.mesh->MoveVertex(cube.corners[0], 1, 1, 1);
    cube.mesh.reset();
}

}  // namespace
