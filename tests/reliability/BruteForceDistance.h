#pragma once
// The answer GetDistanceToStl must give, found by scanning every triangle of a mesh instead of
// searching its tree: the same conversion of point and bound to the integer unit, the same exact
// triangle distance and the same strict test against the bound. The minimum over all triangles does
// not depend on the order of the scan, so tree and scan must agree to the last bit.

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>

#include "MeshQueries/IntegerUnit.h"
#include "MeshQueries/detail/ClosestTriangleSearch.h"
#include "Platform/Mesh/MStlBase.h"
#include "Platform/Mesh/MStlSurface.h"
#include "Platform/Mesh/MUnit.h"

namespace ozbl_test {

inline std::optional<double> BruteForceDistanceToStl(const MStlBase& mesh, const std::array<float, 3>& position,
                                                     double maxDistance) {
    const std::int32_t ie = MUnit::GetIE();
    const double bound = MeshQueries::ToIntegerUnitLength(maxDistance, ie);
    const MeshQueries::detail::Point3 point = MeshQueries::ToIntegerUnitPoint(position, ie);
    double best = bound * bound;
    bool found = false;
    const MStlFeature* feature = mesh.GetFeature();
    const auto end = MStlIteratorFeatureSurfaceConst::End(feature, true);
    for (auto surface = MStlIteratorFeatureSurfaceConst::Begin(feature, true); surface != end; ++surface) {
        for (auto* element = surface->GetFirstTriangle(); element != nullptr; element = element->GetNext()) {
            MeshQueries::detail::Point3 corners[3];
            for (int i = 0; i < 3; ++i) {
                const MStlVertex& v = element->GetData().GetVertex(i);
                corners[i] = {static_cast<double>(v.x), static_cast<double>(v.y), static_cast<double>(v.z)};
            }
            const double d = MeshQueries::detail::SquaredDistanceToTriangle(point, corners[0], corners[1], corners[2]);
            if (best > d) {
                best = d;
                found = true;
            }
        }
    }
    if (!found) return std::nullopt;
    return std::sqrt(best) / static_cast<double>(ie);
}

}  // namespace ozbl_test
