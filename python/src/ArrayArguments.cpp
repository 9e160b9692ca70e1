/*
 * Turns numpy arguments from Python into contiguous buffers and integer rows, and raises an error
 * that names the argument when one cannot be used. Shape and dtype kind are checked first, then
 * the array is cast to a single element type in C order, and the values are checked last. Those
 * value scans run in parallel over raw pointers and report the lowest bad row, so a message does
 * not depend on thread timing. Through pybind11, a wrong type reaches Python as TypeError, a wrong
 * shape or value as ValueError.
 */
#include "python/src/ArrayArguments.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <span>
#include <string_view>
#include <type_traits>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace py = pybind11;

namespace ZorbelPython {

namespace {

// Written as Python writes a tuple, so one dimension of 5 gives "(5,)" and two give "(5, 3)".
std::string Shape(const py::array& a) {
    std::string text = "(";
    for (py::ssize_t d = 0; d < a.ndim(); ++d) text += (d == 0 ? "" : ", ") + std::to_string(a.shape(d));
    return text + (a.ndim() == 1 ? ",)" : ")");
}

// to_chars writes the shortest text that reads back as the same double, at most 24 characters, and
// no terminator, so the end comes from ptr. A float is widened first: 0.1f shows as
// 0.10000000149011612.
std::string Number(double value) {
    char text[32];
    return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

template <class T>
std::string Row(const T* row) {
    return "[" + Number(double(row[0])) + ", " + Number(double(row[1])) + ", " + Number(double(row[2])) + "]";
}

// The argument as a numpy array of shape (n, 3) whose dtype kind is among `kinds`.
py::array CheckedArray(py::handle argument, const char* name, const char* kinds, const char* expected) {
    const py::array a = py::array::ensure(argument);
    if (!a) throw py::type_error(std::string(name) + ": expected an array of " + expected);
    const char kind = a.dtype().kind();
    // The kind is numpy's one-letter class, f for floats, i and u for signed and unsigned
    // integers, so booleans, strings, objects and complex numbers are refused before a forced cast
    // could convert them.
    if (std::string_view(kinds).find(kind) == std::string_view::npos) {
        throw py::type_error(std::string(name) + ": expected an array of " + expected + ", got dtype " +
                             py::str(a.dtype()).cast<std::string>());
    }
    if (a.ndim() != 2 || a.shape(1) != 3)
        throw std::invalid_argument(std::string(name) + ": expected an array of shape (n, 3), got shape " + Shape(a));
    return a;
}

// The first index in [0, n) for which bad(i) holds, or n; in parallel on the caller's arena.
template <class Bad>
std::size_t FirstBad(std::size_t n, const Bad& bad) {
    // Starts at n, the answer when no index is bad, and from then on only goes down.
    std::atomic<std::size_t> first{n};
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, 1 << 14), [&](const tbb::blocked_range<std::size_t>& r) {
        // A chunk that begins at or past a known bad index cannot lower it. A stale value here is
        // too high, which costs a needless scan but never a wrong answer.
        if (r.begin() >= first.load(std::memory_order_relaxed)) return;
        for (std::size_t i = r.begin(); i != r.end(); ++i) {
            if (bad(i)) {
                std::size_t seen = first.load(std::memory_order_relaxed);
                // A failed exchange reloads seen, so the loop ends once i is stored or another
                // thread holds a lower index. If 40000 is stored first, a later 5 replaces it; the
                // other way round, 5 stays.
                while (i < seen && !first.compare_exchange_weak(seen, i, std::memory_order_relaxed)) {
                }
                return;
            }
        }
    });
    return first.load();
}

// round(c * ie), halves away from zero, when it fits in 32 bits.
bool ToInteger(double c, std::int32_t ie, std::int32_t& out) {
    const double v = c * ie;
    // The limits are where rounding away from zero leaves the 32-bit range: 2147483647.4 rounds to
    // 2147483647 and passes, while 2147483647.5 would round to 2147483648. The test must precede
    // the cast, which is undefined for a value out of range.
    if (!(v > -2147483648.5 && v < 2147483647.5)) return false;  // NaN and infinities too
    out = static_cast<std::int32_t>(std::round(v));
    return true;
}

// Checks and copies in one pass: the predicate fills faces[j] as it tests row j. Each row belongs
// to one chunk, so the writes do not collide. The caller must have sized faces to the row count,
// and after a throw its contents are incomplete.
template <class Index>
void ConvertFaces(const py::array& array, std::size_t vertexCount, std::vector<std::array<std::uint32_t, 3>>& faces) {
    const auto* data = static_cast<const Index*>(array.data());
    const std::size_t m = faces.size();
    const auto bad = [&](std::size_t j) {
        for (int k = 0; k < 3; ++k) {
            const Index index = data[3 * j + k];
            if constexpr (std::is_signed_v<Index>) {
                if (index < 0) return true;
            }
            if (static_cast<std::uint64_t>(index) >= vertexCount) return true;
            faces[j][k] = static_cast<std::uint32_t>(index);
        }
        return false;
    };
    const std::size_t first = FirstBad(m, bad);
    if (first != m) {
        // The message reads the source row, because faces[first] was filled only up to its bad
        // index.
        const Index* row = data + 3 * first;
        std::string indices;
        for (int k = 0; k < 3; ++k) indices += (k == 0 ? "[" : ", ") + std::to_string(row[k]);
        throw std::invalid_argument("faces: row " + std::to_string(first) + " " + indices + "] refers to a vertex that " +
                                    "vertices does not have (it has " + std::to_string(vertexCount) + " rows)");
    }
}

}  // namespace

PointsArgument TakePoints(py::handle points, const char* name) {
    const py::array a = CheckedArray(points, name, "fiu", "real numbers");
    PointsArgument taken;
    taken.array = py::array_t<float, py::array::c_style | py::array::forcecast>::ensure(a);  // a cast or a view, float32 in C order
    if (!taken.array) throw py::type_error(std::string(name) + ": cannot be read as single-precision floats");
    // The points are a view into taken.array, which has to stay alive as long as they are used.
    // Viewing three floats as one point relies on the C order forced above.
    taken.points = {reinterpret_cast<const std::array<float, 3>*>(taken.array.data()), static_cast<std::size_t>(a.shape(0))};
    return taken;
}

// Separate from TakePoints, which does not look at values. A double such as 1e300 has already
// become infinity in the cast to float, so it is reported here too.
void CheckPointsFinite(std::span<const std::array<float, 3>> points, const char* name) {
    const std::size_t first = FirstBad(points.size(), [&](std::size_t i) {
        const auto& p = points[i];
        return !(std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]));
    });
    if (first != points.size()) {
        throw std::invalid_argument(std::string(name) + ": row " + std::to_string(first) + " " + Row(points[first].data()) +
                                    " is not a finite point in single precision");
    }
}

MeshArguments TakeMeshArrays(py::handle vertices, py::handle faces) {
    MeshArguments taken;
    taken.vertices = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(CheckedArray(vertices, "vertices", "fiu", "real numbers"));
    const py::array f = CheckedArray(faces, "faces", "iu", "integers");
    // Only 64-bit unsigned values can exceed the int64 range and would wrap to negative numbers
    // there; every narrower integer type fits in int64.
    if (f.dtype().kind() == 'u' && f.dtype().itemsize() == 8)
        taken.faces = py::array_t<std::uint64_t, py::array::c_style | py::array::forcecast>::ensure(f);
    else
        taken.faces = py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>::ensure(f);
    return taken;
}

void ConvertMeshArrays(const MeshArguments& arrays, std::int32_t ie, std::vector<std::array<std::int32_t, 3>>& rows,
                       std::vector<std::array<std::uint32_t, 3>>& faces) {
    const std::size_t n = static_cast<std::size_t>(arrays.vertices.shape(0));
    const std::size_t m = static_cast<std::size_t>(arrays.faces.shape(0));
    // This bound lets ConvertFaces narrow an accepted index to 32 bits without loss.
    if (n > std::numeric_limits<std::uint32_t>::max())
        throw std::invalid_argument("vertices: more than 4294967295 rows");
    if (m == 0) throw std::invalid_argument("faces: no faces; a mesh needs at least one triangle");
    const double* v = arrays.vertices.data();
    rows.resize(n);
    const std::size_t badVertex = FirstBad(n, [&](std::size_t i) {
        for (int a = 0; a < 3; ++a) {
            if (!ToInteger(v[3 * i + a], ie, rows[i][a])) return true;
        }
        return false;
    });
    // Vertices are judged before faces, so a bad vertex is the one reported when both are wrong.
    // No vertices at all passes here, and then the first face row is refused.
    if (badVertex != n) {
        const double* row = v + 3 * badVertex;
        // Tells the two causes apart: 3e6 at ie=1000 is finite but gives 3e9, beyond 32 bits.
        const bool finite = std::isfinite(row[0]) && std::isfinite(row[1]) && std::isfinite(row[2]);
        throw std::invalid_argument("vertices: row " + std::to_string(badVertex) + " " + Row(row) +
                                    (finite ? " does not fit in 32-bit integer units at ie=" + std::to_string(ie)
                                            : std::string(" is not finite")));
    }
    faces.resize(m);
    if (arrays.faces.dtype().kind() == 'u')
        ConvertFaces<std::uint64_t>(arrays.faces, n, faces);
    else
        ConvertFaces<std::int64_t>(arrays.faces, n, faces);
}

MeshQueries::RigidTransform TakeRigidTransform(py::handle matrix, const char* name) {
    if (matrix.is_none()) return {};
    const py::array a = py::array::ensure(matrix);
    if (!a || std::string_view("fiu").find(a.dtype().kind()) == std::string_view::npos)
        throw py::type_error(std::string(name) + ": expected None or a (4, 4) array of real numbers");
    if (a.ndim() != 2 || a.shape(0) != 4 || a.shape(1) != 4)
        throw std::invalid_argument(std::string(name) + ": expected an array of shape (4, 4), got shape " + Shape(a));
    const auto m = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(a);
    try {
        // The span has a fixed extent of 16, which the shape check above guarantees. A refusal is
        // rethrown with the argument's name in front.
        return MeshQueries::RigidTransform::FromRowMajor(std::span<const double, 16>(m.data(), 16));
    } catch (const std::invalid_argument& e) {
        throw std::invalid_argument(std::string(name) + ": " + e.what());
    }
}

}  // namespace ZorbelPython
