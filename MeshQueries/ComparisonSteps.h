#pragma once
// The steps of a surface comparison over a mesh's vertex table, for callers that run several of
// them on the same meshes and so build each table once.

#include <vector>

#include "MeshQueries/HausdorffDistance.h"
#include "MeshQueries/MeshVertexTable.h"
#include "MeshQueries/SurfaceComparison.h"
#include "MeshQueries/SurfaceDistanceStatistics.h"
#include "MeshQueries/ComparedMesh.h"
#include "MeshQueries/detail/parallel/CallControl.h"

namespace MeshQueries::detail {

// h(A, B) for A given by its table; `diagonal` (integer unit) is that of the box around both
// meshes, which sets the default tolerance and the rounding allowance.
DirectedHausdorffDistance DirectedHausdorffOfTable(const MeshVertexTable& a, const ComparedMesh& b, double diagonal,
                                                   const HausdorffOptions& options);

// The diagonal of the box around the vertices of both tables, integer unit.
double DiagonalOfBoth(const MeshVertexTable& a, const MeshVertexTable& b);

// One sampled distance (host length unit) and the area it stands for (host area unit).
struct SampledDistance {
    double distance;
    double weight;
    friend bool operator<(const SampledDistance& x, const SampledDistance& y) {
        return x.distance != y.distance ? x.distance < y.distance : x.weight < y.weight;
    }
};

// GetSurfaceDistanceStatistics for A given by its table; `samplesPerArea` already checked. A's
// triangles count towards `call`'s progress as they are sampled. With `sorted`, also hands out
// the samples the statistics come from, in ascending order (weights as the statistics used them:
// equal weights of 1 for a surface without area).
SurfaceDistanceStatistics StatisticsOfTable(const MeshVertexTable& a, const ComparedMesh& b, double samplesPerArea,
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
