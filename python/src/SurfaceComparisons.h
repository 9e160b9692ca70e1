#pragma once
// The comparisons of two meshes: the Hausdorff bracket, every figure of `zorbel compare`, and the
// distance of one mesh's vertices to another, with the interpreter lock released.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include <pybind11/numpy.h>
#include <pybind11/pytypes.h>

#include "MeshQueries/HausdorffDistance.h"
#include "python/src/PythonMesh.h"

namespace ZorbelPython {

// GetHausdorffDistance of `a` and `b`, `b` placed in `a`'s frame by `bToA` (TakeRigidTransform). ValueError for meshes of different units, a tolerance that
// is not a positive number, and what the library refuses.
MeshQueries::HausdorffDistance Hausdorff(const PythonMesh& a, const PythonMesh& b, std::optional<double> tolerance,
                                         std::optional<int> threads, pybind11::handle bToA);
// GetSegmentationMetrics as a dict keyed and ordered as `zorbel compare` prints its figures, the
// nsd ones named by the shortest text of their tolerance.
pybind11::dict Compare(const PythonMesh& a, const PythonMesh& b, std::optional<double> tolerance,
                       std::optional<double> samplesPerArea, std::optional<int> threads,
                       const std::vector<double>& nsdTolerances, pybind11::handle bToA);
// GetVertexDistances of `a`'s vertex rows to `b`.
pybind11::array_t<double> VertexDistances(const PythonMesh& a, const PythonMesh& b, std::optional<int> threads);

}  // namespace ZorbelPython
