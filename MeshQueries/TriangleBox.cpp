#include "MeshQueries/TriangleBox.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace MeshQueries {

namespace {

constexpr std::int32_t kLowest = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kHighest = std::numeric_limits<std::int32_t>::max();

// The lower and upper end of one axis of the box of the corners p, q, r, widened by one unit.
void WidenedExtent(std::int32_t p, std::int32_t q, std::int32_t r, int& lower, int& upper) {
    const std::int32_t lo = std::min({p, q, r});
    const std::int32_t hi = std::max({p, q, r});
    lower = lo == kLowest ? lo : lo - 1;
    upper = hi == kHighest ? hi : hi + 1;
}

}  // namespace

NoxSDK::Math::boundingbox<int, 3> GetTriangleBox(const NoxMesh::StlBase::Handle::Triangle& triangle) {
    const MStlVertex& a = triangle->GetVertex(0);
    const MStlVertex& b = triangle->GetVertex(1);
    const MStlVertex& c = triangle->GetVertex(2);
    // Axis by axis in straight-line code: a box is made for every triangle of every build, and a
    // loop choosing the coordinate by its axis cost three times the instructions.
    NoxSDK::Math::boundingbox<int, 3> box;
    WidenedExtent(a.x, b.x, c.x, box.min[0], box.max[0]);
    WidenedExtent(a.y, b.y, c.y, box.min[1], box.max[1]);
    WidenedExtent(a.z, b.z, c.z, box.min[2], box.max[2]);
    return box;
}

}  // namespace MeshQueries
