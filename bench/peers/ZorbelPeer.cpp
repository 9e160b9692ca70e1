/*
 * Answers nearest-triangle queries by two routes over one mesh object: ZorbelIndex searches the
 * tree that Build stored, while ZorbelApiIndex borrows that index's object and calls
 * GetDistanceToStl, converting between integer and host units.
 */
#include "bench/peers/ZorbelPeer.h"

#include <cmath>
#include <optional>

#include "MeshQueries/GetTriangleTree.h"
#include "MeshQueries/M3DTriangleTree.h"
#include "MeshQueries/QueryCache.h"
#include "MeshQueries/detail/search/ClosestTriangleSearch.h"
#include "Platform/Host/MeshObject.h"
#include "Platform/Host/UIZorbelPointBase.h"
#include "Platform/Mesh/MStlBase.h"
#include "Platform/Mesh/MUnit.h"
#include "Platform/Mesh/StlHandle.h"
#include "Utils/PointUtils.h"

namespace PeerBench {

ZorbelIndex::ZorbelIndex(std::unique_ptr<MStlBase> mesh, bool withView)
    : object(std::make_unique<Vantor::MeshObject>(L"peer mesh", std::move(mesh))), wideView(withView) {}

ZorbelIndex::~ZorbelIndex() = default;

void ZorbelIndex::Build() {
    const NoxMesh::StlBase::Handle::StlConstHandle handle(object->GetMesh());
    tree = MeshQueries::GetTriangleTree(handle);
    if (wideView) MeshQueries::PrepareMeshQueries(handle, MeshQueries::Prepared::WideView);
}

double ZorbelIndex::SquaredDistance(const QueryPoint& point, double squaredBound) const {
    // The pointer stays null until Build has run, and the search dereferences it, so Build must
    // come first.
    const auto* built = static_cast<const MeshQueries::M3DTriangleTree*>(tree);
    const MeshQueries::detail::ClosestTriangleResult found =
        MeshQueries::detail::FindClosestTriangle(*built, point.unit, squaredBound);
    return found.best != nullptr ? found.squaredDistance : kNothingFound;
}

double ZorbelApiIndex::SquaredDistance(const QueryPoint& point, double squaredBound) const {
    const double ie = MUnit::GetIE();
    const UIZorbelPointBase landmark(L"", point.host);
    // The bound is a squared integer-unit length, but this call takes a host length: at IE = 1000,
    // 4,000,000 becomes 2000, then 2. An infinite bound stays infinite.
    const std::optional<double> distance =
        Vantor::Utils::GetDistanceToStl(landmark, base.Object(), std::sqrt(squaredBound) / ie);
    if (!distance) return kNothingFound;
    // Back to integer units before squaring: 1.5 becomes 1500, then 2,250,000.
    const double unit = *distance * ie;
    return unit * unit;
}

}  // namespace PeerBench
