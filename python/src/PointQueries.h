#pragma once
// The point queries of zorbel.Mesh: closest points, signed distances, inside tests, answered by the
// library's batch forms with the interpreter lock released.

#include <optional>
#include <string>

#include <pybind11/numpy.h>

#include "python/src/PythonMesh.h"

namespace ZorbelPython {

// One row per query point; NaN, -1 and '' where no triangle lies within the bound.
struct ClosestPointsResult {
    pybind11::array_t<double> distance;      // (n,)
    pybind11::array_t<std::int64_t> triangle;  // (n,)
    pybind11::array_t<double> point;         // (n, 3)
    pybind11::array feature;                 // (n,) of '<U7': the tool's feature names
    pybind11::array_t<double> barycentric;   // (n, 3): u, v, w
    pybind11::array_t<double> normal;        // (n, 3): the triangle's unit normal
};

// The same rows with the signed distance of each point (NaN beyond the bound).
struct SignedClosestPointsResult : ClosestPointsResult {
    pybind11::array_t<double> signedDistance;  // (n,)
};

// ValueError unless `threads` is empty or in [1, kMaxThreads].
void CheckThreads(std::optional<int> threads);

// Builds the mesh's triangle tree and its wide view now (PrepareMeshQueries).
void PrepareQueries(const PythonMesh& mesh, std::optional<int> threads);

ClosestPointsResult ClosestPoints(const PythonMesh& mesh, pybind11::handle points, double maxDistance,
                                  std::optional<int> threads);
SignedClosestPointsResult SignedClosestPoints(const PythonMesh& mesh, pybind11::handle points, const std::string& sign,
                                              double maxDistance, std::optional<int> threads);
pybind11::array_t<double> SignedDistances(const PythonMesh& mesh, pybind11::handle points, const std::string& sign,
                                          double maxDistance, std::optional<int> threads);
pybind11::array_t<bool> Inside(const PythonMesh& mesh, pybind11::handle points, const std::string& sign,
                               std::optional<int> threads);
// One of "outside", "inside", "surface", "undefined" per point ('<U9').
pybind11::array Classify(const PythonMesh& mesh, pybind11::handle points, double tolerance, const std::string& sign,
                         std::optional<int> threads);

}  // namespace ZorbelPython
