#pragma once
// The steps of a surface comparison over a mesh's vertex table, for callers that run several of
// them on the same meshes and so build each table once.

#include "MeshQueries/HausdorffDistance.h"
#include "MeshQueries/MeshVertexTable.h"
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

// GetSurfaceDistanceStatistics for A given by its table; `samplesPerArea` already checked. A's
// triangles count towards `call`'s progress as they are sampled.
SurfaceDistanceStatistics StatisticsOfTable(const MeshVertexTable& a, const ComparedMesh& b, double samplesPerArea,
                                            CallControl& call);

// Throws std::invalid_argument unless `samplesPerArea` is finite and not negative.
void CheckSamplesPerArea(double samplesPerArea);

}  // namespace MeshQueries::detail
