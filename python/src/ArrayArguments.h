#pragma once
// The numpy arguments of the package's calls: their shape and type checked and converted while the
// interpreter lock is held, their values checked after it is released.
//
// Problems leave as pybind11::type_error (TypeError: not an array of numbers of the kind asked
// for) or std::invalid_argument (ValueError: the wrong shape, or a value that cannot be used),
// naming the argument and, for a value, its first offending row.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include <pybind11/numpy.h>

#include "MeshQueries/RigidTransform.h"

namespace ZorbelPython {

static_assert(sizeof(std::array<float, 3>) == 3 * sizeof(float) && alignof(std::array<float, 3>) == alignof(float),
              "points are read in place as rows of three floats");

// Query points: an (n, 3) array of real numbers, as single-precision floats (the host's
// positions), read in place when they are that already.
struct PointsArgument {
    pybind11::array_t<float, pybind11::array::c_style | pybind11::array::forcecast> array;
    std::span<const std::array<float, 3>> points;
};

// Needs the interpreter lock. TypeError for an array that is not of real numbers (integers and
// floats are), ValueError for another shape than (n, 3).
PointsArgument TakePoints(pybind11::handle points, const char* name);
// Without the lock: ValueError naming the first row with a coordinate that is not finite as a
// float (NaN, infinity, or beyond the float range).
void CheckPointsFinite(std::span<const std::array<float, 3>> points, const char* name);

// Mesh vertices and faces as given to zorbel.Mesh: (n, 3) real numbers and (m, 3) integers.
struct MeshArguments {
    pybind11::array_t<double, pybind11::array::c_style | pybind11::array::forcecast> vertices;
    pybind11::array faces;  // int64 or uint64, C order
};

// Needs the interpreter lock. TypeError and ValueError as TakePoints, for integers in `faces`.
MeshArguments TakeMeshArrays(pybind11::handle vertices, pybind11::handle faces);
// Without the lock: each vertex coordinate c becomes round(c * ie), halves away from zero, in
// integer units; each face a triple of row indices. ValueError naming the first row of `vertices`
// with a coordinate that is not finite or whose integer does not fit in 32 bits, or of `faces`
// with an index outside the rows of `vertices`, or for no faces.
void ConvertMeshArrays(const MeshArguments& arrays, std::int32_t ie, std::vector<std::array<std::int32_t, 3>>& rows,
                       std::vector<std::array<std::uint32_t, 3>>& faces);

// Where the second mesh stands in the first one's frame: None (the identity) or a (4, 4) array of
// real numbers, a rigid motion in row order (MeshQueries::RigidTransform::FromRowMajor). Needs the
// interpreter lock. TypeError for an array that is not of real numbers, ValueError for another
// shape or a matrix that is not a rigid motion within 1e-9.
MeshQueries::RigidTransform TakeRigidTransform(pybind11::handle matrix, const char* name);

}  // namespace ZorbelPython
