#pragma once
// The steps of a surface comparison over a mesh's vertex table, for callers that run several of
// them on the same meshes and so build each table once.

#include <vector>

#include "MeshQueries/HausdorffDistance.h"
#include "MeshQueries/MeshVertexTable.h"
#include "MeshQueries/SurfaceComparison.h"
#include "MeshQueries/SurfaceDistanceStatistics.h"
#include "MeshQueries/ComparedMesh.h"
#include "MeshQueries/RigidTransform.h"
#include "MeshQueries/detail/compare/FramePlacement.h"
#include "MeshQueries/detail/compare/VertexMeshView.h"
#include "MeshQueries/detail/geometry/Point3.h"
#include "MeshQueries/detail/parallel/CallControl.h"

namespace MeshQueries::detail {

// A's surface, given by its table, placed in B's frame to be measured against B: its vertices
// there (integer unit), how they got there, and which of its triangles B holds too.
struct PlacedSurface {
    const MeshVertexTable* table;
    std::vector<Point3> points;  // the table's vertices, placed
    FramePlacement placement;
    // Bound on how far a placed point lies from its true image (FramePlacement::Slack).
    double slack = 0.0;
    // Per triangle, B's triangle with the same corners, or null; empty unless the placement is
    // exact (only integer corners that meet to the bit count as the same).
    std::vector<const MStlTriangle*> onTarget;

    VertexMeshView View() const { return {points, table->triangles, onTarget}; }
};

// Places `table`'s vertices by `placement` and finds its triangles that `target` holds too.
PlacedSurface PlaceSurface(const MeshVertexTable& table, const FramePlacement& placement, const M3DTriangleTree& target);

// h(A, B) for A placed in B's frame; `diagonal` (integer unit) is that of the box around both
// meshes (DiagonalOfBoth), which sets the default tolerance and the rounding allowance. The bounds
// are those of A's frame, the placement's rounding accounted for; so is the witness.
DirectedHausdorffDistance DirectedHausdorffOfTable(const PlacedSurface& a, const ComparedMesh& b, double diagonal,
                                                   const HausdorffOptions& options);

// The larger diagonal of the boxes around both meshes' vertices in A's frame (A's and B's placed
// there) and in B's (A's placed there and B's), integer unit; without a motion the box's diagonal.
double DiagonalOfBoth(const MeshVertexTable& a, const MeshVertexTable& b, const RigidTransform& bToA);

// One sampled distance (host length unit) and the area it stands for (host area unit).
struct SampledDistance {
    double distance;
    double weight;
    friend bool operator<(const SampledDistance& x, const SampledDistance& y) {
        return x.distance != y.distance ? x.distance < y.distance : x.weight < y.weight;
    }
};

// GetSurfaceDistanceStatistics for A given by its table, placed; `samplesPerArea` already checked. A's
// triangles count towards `call`'s progress as they are sampled. With `sorted`, also hands out
// the samples the statistics come from, in ascending order (weights as the statistics used them:
// equal weights of 1 for a surface without area).
// A sample on a triangle that B holds too is at distance 0, unmeasured.
SurfaceDistanceStatistics StatisticsOfTable(const PlacedSurface& a, const ComparedMesh& b, double samplesPerArea,
                                            CallControl& call, std::vector<SampledDistance>* sorted = nullptr);

// The weighted quantile of ascending samples: the first distance at which the running weight
// reaches q of the total (both summed in order).
double QuantileOfSorted(const std::vector<SampledDistance>& sorted, double q);

// CompareSurfaces, also handing out each direction's sorted samples where asked (null: not).
SurfaceComparison CompareSurfacesKeepingSamples(const NoxMesh::StlBase::Handle::StlConstHandle& a,
                                                const NoxMesh::StlBase::Handle::StlConstHandle& b,
                                                const SurfaceComparisonOptions& options,
                                                std::vector<SampledDistance>* sortedAB, std::vector<SampledDistance>* sortedBA);

// Throws std::invalid_argument unless `samplesPerArea` is finite and not negative.
void CheckSamplesPerArea(double samplesPerArea);

}  // namespace MeshQueries::detail
