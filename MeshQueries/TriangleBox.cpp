#include "MeshQueries/TriangleBox.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace MeshQueries {

namespace {

std::int32_t Coordinate(const MStlVertex& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

}  // namespace

NoxSDK::Math::boundingbox<int, 3> GetTriangleBox(const NoxMesh::StlBase::Handle::Triangle& triangle) {
    constexpr std::int32_t lowest = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t highest = std::numeric_limits<std::int32_t>::max();
    const MStlVertex& a = triangle->GetVertex(0);
    const MStlVertex& b = triangle->GetVertex(1);
    const MStlVertex& c = triangle->GetVertex(2);
    NoxSDK::Math::boundingbox<int, 3> box;
    for (int axis = 0; axis < 3; ++axis) {
        const std::int32_t lo = std::min({Coordinate(a, axis), Coordinate(b, axis), Coordinate(c, axis)});
        const std::int32_t hi = std::max({Coordinate(a, axis), Coordinate(b, axis), Coordinate(c, axis)});
        box.min[axis] = lo == lowest ? lo : lo - 1;
        box.max[axis] = hi == highest ? hi : hi + 1;
    }
    return box;
}

}  // namespace MeshQueries
