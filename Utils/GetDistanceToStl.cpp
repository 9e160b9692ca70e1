#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>

#include "MeshQueries/GetTriangleTree.h"
#include "MeshQueries/IntegerUnit.h"
#include "MeshQueries/M3DTriangleTree.h"
#include "MeshQueries/detail/search/ClosestTriangleSearch.h"
#include "Platform/Host/IHasStlRepresentation.h"
#include "Platform/Host/UIZorbelPointBase.h"
#include "Platform/Mesh/MStlBase.h"
#include "Platform/Mesh/MStlHybrid.h"
#include "Platform/Mesh/MUnit.h"
#include "Platform/Mesh/StlHandle.h"
#include "Utils/PointUtils.h"

namespace Vantor::Utils {

std::optional<double> GetDistanceToStl(const UIZorbelPointBase& point,
                                       const Vantor::DataPolymorphism::IHasStlRepresentation& object,
                                       double maxDistance) {
    const Vantor::DataPolymorphism::StlRepresentation representation = object.GetStlRepresentation();
    MStlBase* stl = representation.stl;
    if (stl == nullptr || stl->GetProperties().GetNumTriangles() == 0) return std::nullopt;

    // The triangle lists (hybrid state 0) must be the mesh's current representation while the tree is
    // obtained, perhaps built, and searched. No progress is reported.
    const MStlHybridTemporaryStateSwitch stateSwitch(stl, MStlHybrid::TriangleLists,
                                                     std::shared_ptr<NoxSDK::Common::IProgressDelegate>());

    const std::int32_t ie = MUnit::GetIE();
    const double bound = MeshQueries::ToIntegerUnitLength(maxDistance, ie);

    // The point goes into the integer unit in single precision: the float product is rounded to float
    // and only then widened, so a coordinate of 0.1f becomes exactly 100.0 at IE = 1000.
    const std::array<float, 3> position = point.GetPosition(representation.context);
    const std::array<double, 3> unitPoint = MeshQueries::ToIntegerUnitPoint(position, ie);

    const NoxMesh::StlBase::Handle::StlConstHandle mesh(stl);
    const MeshQueries::M3DTriangleTree* tree = MeshQueries::GetTriangleTree(mesh);

    const MeshQueries::detail::ClosestTriangleQuery query{tree->mesh, unitPoint};
    MeshQueries::detail::ClosestTriangleSearch search{tree->objectTree.objects, &query, bound * bound, nullptr};
    MeshQueries::detail::SearchWholeTree(search, tree->objectTree);

    if (search.best == nullptr) return std::nullopt;
    const double distance = std::sqrt(search.bestSquaredDistance);
    if (!*search.best) return std::nullopt;
    return distance / static_cast<double>(ie);
}

}  // namespace Vantor::Utils
