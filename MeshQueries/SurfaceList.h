#pragma once
// The surfaces a build of a mesh's triangle tree walks.

#include <vector>

class MStlBase;
class MStlSurface;

namespace MeshQueries {

// The mesh's surfaces that hold at least one triangle, in the order of the feature's surface
// iterator, closed by one null entry (so the list is never empty).
struct SurfaceList {
    std::vector<const MStlSurface*> surfaces;
    const MStlBase* mesh = nullptr;
};

}  // namespace MeshQueries
