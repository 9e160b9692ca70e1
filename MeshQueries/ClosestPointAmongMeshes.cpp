#include "MeshQueries/ClosestPointAmongMeshes.h"

#include <algorithm>
#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include "MeshQueries/ClosestPointQuery.h"
#include "MeshQueries/PreparedMesh.h"
#include "MeshQueries/detail/parallel/CallControl.h"
#include "MeshQueries/detail/search/CoherentPointLoop.h"
#include "MeshQueries/detail/search/NearestBoxTree.h"

namespace MeshQueries {

namespace {

using StlConstHandle = NoxMesh::StlBase::Handle::StlConstHandle;

// A squared bound (integer units) above the squared distance of every triangle whose distance, as
// the queries report it (the root of the squared distance, divided by IE), is at most `distance`:
// the square of distance × IE, raised by 2^-30 of itself, far more than the rounding of the root,
// the division and this product can take away.
double SquaredBoundAbove(double distance, double ie) {
    const double length = distance * ie;
    return length * length * (1.0 + 0x1p-30);
}

// The meshes of a call that have triangles, held readable (MeshEntry), in list order.
class SceneEntries {
public:
    // Throws std::invalid_argument for a null mesh in the list, before holding any.
    explicit SceneEntries(std::span<const StlConstHandle> meshes) {
        for (std::size_t m = 0; m < meshes.size(); ++m) {
            if (!meshes[m])
                throw std::invalid_argument("FindClosestPointAmong: no mesh at index " + std::to_string(m));
        }
        for (std::size_t m = 0; m < meshes.size(); ++m) {
            if (!detail::HasTriangles(meshes[m])) continue;
            entries.emplace_back("FindClosestPointAmong", meshes[m]);
            listIndex.push_back(m);
        }
    }

    bool Empty() const { return entries.empty(); }

private:
    friend class PreparedScene;
    std::deque<detail::MeshEntry> entries;
    std::vector<std::size_t> listIndex;  // of each entry, in the caller's list
};

// The held meshes prepared for closest-point queries, with the tree over their boxes.
class PreparedScene {
public:
    // Obtains every mesh's tree and numbering (building them if needed, for `call` when given).
    PreparedScene(const SceneEntries& scene, double maxDistance, detail::CallControl* call)
        : listIndex(scene.listIndex) {
        prepared.reserve(scene.entries.size());
        for (const detail::MeshEntry& entry : scene.entries) {
            prepared.push_back(detail::PrepareClosestPointMesh(entry, maxDistance, call));
        }
        std::vector<detail::TriangleBox> boxes;
        boxes.reserve(prepared.size());
        for (const detail::PreparedClosestPointMesh& mesh : prepared) boxes.push_back(mesh.tree->objectTree.root.box);
        boxTree.emplace(std::move(boxes));
        // A scene of a thousand meshes or more builds its tree in parallel, which a cancellation
        // leaves unfinished.
        if (call != nullptr) detail::ThrowIfCancelled();
    }

    // The nearest mesh for one position. `previous` is the scene mesh and the triangle that answered
    // a nearby position before (scene mesh prepared.size() for none): that mesh's search starts warm
    // from it, which leaves its answer as it is (WarmSquaredBound). Allocates nothing, takes no lock.
    std::optional<ClosestMeshPoint> Query(const std::array<float, 3>& position, std::size_t& previousMesh,
                                          const MStlTriangle*& previousTriangle) const {
        const detail::PreparedClosestPointMesh& first = prepared.front();
        const double ie = static_cast<double>(first.ie);
        const detail::Point3 point = ToIntegerUnitPoint(position, first.ie);
        // A mesh can only win or tie while its box lies closer than this: the bound at first, then
        // just above the best distance.
        double limit = first.squaredBound;
        std::optional<ClosestMeshPoint> best;
        std::size_t bestMesh = prepared.size();
        const MStlTriangle* bestTriangle = nullptr;
        boxTree->VisitNearestFirst(point, limit, [&](std::uint32_t s) {
            const detail::PreparedClosestPointMesh& mesh = prepared[s];
            // Its nearest triangle lies within `limit` if it can win; then a search within the limit
            // finds it, the same as with the whole bound, and otherwise finds nothing.
            double bound = limit;
            if (s == previousMesh) bound = std::min(bound, detail::WarmSquaredBound(mesh, position, previousTriangle));
            const MStlTriangle* found = nullptr;
            const std::optional<ClosestPoint> answer =
                detail::QueryClosestPointWithoutNormal(mesh, position, bound, &found);
            if (!answer) return;
            if (best && !(answer->distance < best->closest.distance ||
                          (answer->distance == best->closest.distance && listIndex[s] < best->mesh))) {
                return;
            }
            best = ClosestMeshPoint{listIndex[s], *answer};
            bestMesh = s;
            bestTriangle = found;
            limit = std::min(limit, SquaredBoundAbove(answer->distance, ie));
        });
        if (best) {
            // The normal of the winner alone.
            detail::FillNormal(best->closest, *bestTriangle);
            previousMesh = bestMesh;
            previousTriangle = bestTriangle;
        }
        return best;
    }

    std::size_t Meshes() const { return prepared.size(); }

private:
    const std::vector<std::size_t>& listIndex;
    std::vector<detail::PreparedClosestPointMesh> prepared;
    std::optional<detail::NearestBoxTree> boxTree;
};

}  // namespace

std::optional<ClosestMeshPoint> FindClosestPointAmong(std::span<const StlConstHandle> meshes,
                                                      const std::array<float, 3>& position, double maxDistance) {
    const SceneEntries entries(meshes);
    if (entries.Empty()) return std::nullopt;
    const PreparedScene scene(entries, maxDistance, nullptr);
    std::size_t previousMesh = scene.Meshes();
    const MStlTriangle* previousTriangle = nullptr;
    return scene.Query(position, previousMesh, previousTriangle);
}

void FindClosestPointAmong(std::span<const StlConstHandle> meshes, std::span<const std::array<float, 3>> positions,
                           double maxDistance, std::span<std::optional<ClosestMeshPoint>> results) {
    FindClosestPointAmong(meshes, positions, maxDistance, results, BatchProgressCallback());
}

void FindClosestPointAmong(std::span<const StlConstHandle> meshes, std::span<const std::array<float, 3>> positions,
                           double maxDistance, std::span<std::optional<ClosestMeshPoint>> results,
                           const BatchProgressCallback& progress) {
    detail::CheckSameLength("FindClosestPointAmong", positions.size(), results.size());
    const SceneEntries entries(meshes);
    if (positions.empty()) return;  // nothing to ask: no tree is built for it
    if (entries.Empty()) {
        std::fill(results.begin(), results.end(), std::nullopt);
        return;
    }
    detail::RunCancellably([&](detail::CallControl& call) {
        call.SetProgress(progress, positions.size());
        const PreparedScene scene(entries, maxDistance, &call);
        // As FindClosestPoints: neighbouring points together, each starting from its predecessor's
        // answer (the loop's own hint names a triangle but not its mesh, so the run keeps both).
        detail::ForEachRunCoherently(
            positions, &call, [&](std::size_t first, std::span<const std::uint32_t> run, detail::WarmStartHint&) {
                std::size_t previousMesh = scene.Meshes();
                const MStlTriangle* previousTriangle = nullptr;
                for (const std::uint32_t k : run) {
                    const std::size_t i = first + k;
                    results[i] = scene.Query(positions[i], previousMesh, previousTriangle);
                }
            });
    });
}

}  // namespace MeshQueries
