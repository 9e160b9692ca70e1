// The extension module zorbel._zorbel: meshes from numpy arrays and mesh files, and the library's
// queries and comparisons on them. zorbel/__init__.py shows it as the package zorbel.

#include <tbb/task_arena.h>  // before any Qt header, whose `emit` macro it cannot take

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include "python/src/ArrayArguments.h"
#include "python/src/ErrorClasses.h"
#include "python/src/PointQueries.h"
#include "python/src/PythonMesh.h"
#include "python/src/SurfaceComparisons.h"

namespace py = pybind11;
using namespace py::literals;
using ZorbelPython::PythonMesh;

namespace {

// The default max_distance: every finite distance is strictly smaller, so the bound leaves no
// triangle out.
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Takes 64 bits so that a value such as 3000000000 reaches the check and gets a ValueError naming
// ie; with a 32-bit parameter pybind11 would refuse the call with a general TypeError. Zero must
// not pass, since the vertices are divided by ie when shown and UnitScope uses 0 for a unit not
// yet set.
std::int32_t Unit(std::int64_t ie) {
    if (ie < 1 || ie > std::numeric_limits<std::int32_t>::max())
        throw std::invalid_argument("ie: expected 1 to 2147483647 integer units per length unit, got " + std::to_string(ie));
    return static_cast<std::int32_t>(ie);
}

// The constructor behind Mesh(vertices, faces, ie), in two phases: what touches the Python
// arguments happens first, with the interpreter lock held; the conversion and the building of the
// mesh follow without it, so that other Python threads can run. If the second phase throws, the
// lock is taken back before pybind11 turns the exception into a Python error.
std::unique_ptr<PythonMesh> MakeMesh(py::handle vertices, py::handle faces, std::int64_t ie) {
    const std::int32_t unit = Unit(ie);
    // Declared before the release below, so it is destroyed after the lock has been taken back, as
    // anything that may hold a Python reference must be. Keep this order.
    const ZorbelPython::MeshArguments arrays = ZorbelPython::TakeMeshArrays(vertices, faces);
    py::gil_scoped_release released;
    std::vector<std::array<std::int32_t, 3>> rows;
    std::vector<std::array<std::uint32_t, 3>> triangles;
    // FromRows takes the face indices as already checked, so a bad index or coordinate has to be
    // refused before that call.
    ZorbelPython::ConvertMeshArrays(arrays, unit, rows, triangles);
    return PythonMesh::FromRows(rows, std::move(triangles), unit);
}

// The vertices property: row i is record i of the mesh's table, the numbering that Faces refers
// to. Each access builds a new array, so changing the result leaves the mesh as it was, and code
// that needs many rows should keep the array rather than read the property each time.
py::array_t<double> Vertices(const PythonMesh& mesh) {
    // A pointer, because the reference is obtained inside the block and used after it. It stays
    // valid as long as the mesh lives, as Rows() returns a member that is filled once.
    const std::vector<const MStlVertex*>* rows = nullptr;
    {
        // The first use may build the table while other callers wait for it. Waiting with the
        // interpreter lock held would stop the other Python threads, so the lock is dropped for
        // this call alone and is back before numpy is used.
        py::gil_scoped_release released;
        rows = &mesh.Rows();
    }
    py::array_t<double> result({static_cast<py::ssize_t>(rows->size()), py::ssize_t{3}});
    double* out = result.mutable_data();
    // A double on purpose: 1500 integer units at ie=1000 must give 1.5, where dividing integers
    // would give 1. The value shown is the held one, so an input of 1.23456 comes back as 1.235.
    const double ie = mesh.Ie();
    for (std::size_t i = 0; i < rows->size(); ++i) {
        const MStlVertex& v = *(*rows)[i];
        out[3 * i] = v.x / ie, out[3 * i + 1] = v.y / ie, out[3 * i + 2] = v.z / ie;
    }
    return result;
}

// The faces property, the counterpart of Vertices: the same release of the lock around the first
// use, the same new array on each access. Corner k of triangle j lands at 3j + k, so the corners
// keep their order and with it the triangle's outward side.
py::array_t<std::int64_t> Faces(const PythonMesh& mesh) {
    const std::vector<std::array<std::uint32_t, 3>>* faces = nullptr;
    {
        py::gil_scoped_release released;
        faces = &mesh.Faces();
    }
    // int64 holds every 32-bit unsigned index unchanged, even 4294967295, which a signed 32-bit
    // element could not.
    py::array_t<std::int64_t> result({static_cast<py::ssize_t>(faces->size()), py::ssize_t{3}});
    std::int64_t* out = result.mutable_data();
    for (std::size_t j = 0; j < faces->size(); ++j)
        for (int k = 0; k < 3; ++k) out[3 * j + k] = (*faces)[j][k];
    return result;
}

// The text behind repr(mesh), such as zorbel.Mesh(12 triangles, ie=1000, from 'box.stl'). It reads
// only the count, unit and source, so printing a mesh does not set off the building of the vertex
// table.
std::string Describe(const PythonMesh& mesh) {
    std::string text = "zorbel.Mesh(" + std::to_string(mesh.TriangleCount()) + " triangles, ie=" + std::to_string(mesh.Ie());
    // Python's own repr quotes and escapes the path, so a quote or a newline in it cannot garble
    // the text.
    if (!mesh.Source().empty()) text += ", from " + py::repr(py::str(mesh.Source())).cast<std::string>();
    return text + ")";
}

// Copies the three coordinates into a new numpy array at each access, so writing to the array
// leaves the result object unchanged.
py::array_t<double> Witness(const MeshQueries::DirectedHausdorffDistance& d) {
    py::array_t<double> w(3);
    for (int a = 0; a < 3; ++a) w.mutable_data()[a] = d.witness[a];
    return w;
}

}  // namespace

// Runs when Python imports _zorbel. The order of registration matters: pybind11 needs a base class
// registered before a class derived from it, and it writes the Python names of parameter and
// return types into the signatures only for types registered by then. The result classes therefore
// come before Mesh, and Mesh before the two functions that take meshes.
PYBIND11_MODULE(_zorbel, m) {
    m.doc() = "The extension module behind the zorbel package; import zorbel instead.";
    ZorbelPython::RegisterErrors(m);

    // No constructor is bound for this or the other result classes, so Python code gets them only
    // from queries and comparisons, and def_readonly keeps it from replacing their attributes.
    py::class_<ZorbelPython::ClosestPointsResult>(m, "ClosestPoints", R"doc(
The answers of Mesh.closest_points, one row per query point, as numpy arrays.

distance  (n,) float64: the distance to the mesh, in the length unit; NaN where no triangle lies
          strictly within max_distance.
triangle  (n,) int64: the nearest triangle's index in the mesh (a row of Mesh.faces; for a file, its
          facet's position, polygons counted as the triangles they are split into); -1 beyond.
point     (n, 3) float64: the nearest point on that triangle; NaN beyond.
feature   (n,) '<U7': where that point lies, as `zorbel closest` names it: 'face', 'edge01',
          'edge12', 'edge20', 'vertex0', 'vertex1' or 'vertex2' (the triangle's own corners); ''
          beyond.
barycentric  (n, 3) float64: (u, v, w), the weights of the triangle's corners that give point
          (u + v + w = 1 within 2**-50; exactly 1 and 0 at a corner, exactly 0 for the corner
          opposite an edge), as `zorbel closest --barycentric` prints them; NaN beyond.
normal    (n, 3) float64: the triangle's unit normal by the right-hand rule over its corners (from
          the exact integer cross product; exactly 0 for a degenerate triangle), as `zorbel closest
          --normal` prints it; NaN beyond.
)doc")
        .def_readonly("distance", &ZorbelPython::ClosestPointsResult::distance)
        .def_readonly("triangle", &ZorbelPython::ClosestPointsResult::triangle)
        .def_readonly("point", &ZorbelPython::ClosestPointsResult::point)
        .def_readonly("feature", &ZorbelPython::ClosestPointsResult::feature)
        .def_readonly("barycentric", &ZorbelPython::ClosestPointsResult::barycentric)
        .def_readonly("normal", &ZorbelPython::ClosestPointsResult::normal)
        .def("__len__", [](const ZorbelPython::ClosestPointsResult& r) { return r.distance.size(); })
        .def("__repr__", [](const ZorbelPython::ClosestPointsResult& r) {
            // distance has one element per point, so its size is the number of points; point has
            // three per query, so for 2 points its size would be 6.
            return "zorbel.ClosestPoints(" + std::to_string(r.distance.size()) + " points)";
        });

    // The base named in the template arguments makes this a Python subclass: the six arrays and
    // __len__ come from ClosestPoints, and isinstance holds for both. Only the signed array and a
    // repr of its own are added.
    py::class_<ZorbelPython::SignedClosestPointsResult, ZorbelPython::ClosestPointsResult>(m, "SignedClosestPoints", R"doc(
The answers of Mesh.signed_closest_points: a ClosestPoints with the signed distance of each point.

signed_distance  (n,) float64: Mesh.signed_distance's answer, to the last bit (its magnitude is
                 distance); NaN beyond the bound.
)doc")
        .def_readonly("signed_distance", &ZorbelPython::SignedClosestPointsResult::signedDistance)
        .def("__repr__", [](const ZorbelPython::SignedClosestPointsResult& r) {
            return "zorbel.SignedClosestPoints(" + std::to_string(r.distance.size()) + " points)";
        });

    py::class_<MeshQueries::DirectedHausdorffDistance>(m, "DirectedHausdorff", R"doc(
The directed Hausdorff distance from A to B (the largest distance of a point of A to B), bracketed.

lower            the distance of `witness` to B: the directed distance is at least this.
upper            a proven bound: the directed distance is at most this (it carries an allowance for
                 the rounding of the distances it rests on).
witness          (3,) float64: the point of A whose distance to B is `lower`.
tolerance        the gap asked for, after defaults: upper - lower <= tolerance.
measured_points  how many points of A were measured against B.
)doc")
        .def_readonly("lower", &MeshQueries::DirectedHausdorffDistance::lower)
        .def_readonly("upper", &MeshQueries::DirectedHausdorffDistance::upper)
        .def_property_readonly("witness", &Witness)
        .def_readonly("tolerance", &MeshQueries::DirectedHausdorffDistance::tolerance)
        .def_readonly("measured_points", &MeshQueries::DirectedHausdorffDistance::measuredPoints)
        .def("__repr__", [](const MeshQueries::DirectedHausdorffDistance& d) {
            // Python's repr of a float is the shortest text that reads back exactly.
            // std::to_string would print six decimals and show 1.5e-07 as 0.000000.
            return "zorbel.DirectedHausdorff(lower=" + py::repr(py::float_(d.lower)).cast<std::string>() +
                   ", upper=" + py::repr(py::float_(d.upper)).cast<std::string>() + ")";
        });

    // ab and ba are handed out as references into this object, and pybind11 keeps it alive while
    // Python holds one of them, so h.ab stays usable after h itself is dropped.
    py::class_<MeshQueries::HausdorffDistance>(m, "Hausdorff", R"doc(
The symmetric Hausdorff distance between A and B, bracketed, with both directions.

lower, upper  the symmetric distance lies between these: the larger of the directions' bounds.
ab, ba        the directed brackets (DirectedHausdorff) from A to B and from B to A, each with the
              witness that realises its lower bound.
)doc")
        .def_readonly("lower", &MeshQueries::HausdorffDistance::lower)
        .def_readonly("upper", &MeshQueries::HausdorffDistance::upper)
        .def_readonly("ab", &MeshQueries::HausdorffDistance::ab)
        .def_readonly("ba", &MeshQueries::HausdorffDistance::ba)
        .def("__repr__", [](const MeshQueries::HausdorffDistance& h) {
            return "zorbel.Hausdorff(lower=" + py::repr(py::float_(h.lower)).cast<std::string>() +
                   ", upper=" + py::repr(py::float_(h.upper)).cast<std::string>() + ")";
        });

    // The unique_ptr holder matches what MakeMesh and PythonMesh::Load return, so ownership passes
    // to the Python object without a copy of the mesh. No setters are bound: queries from several
    // threads rely on the mesh staying as it was made, and its vertex table is filled once, under
    // a once_flag.
    py::class_<PythonMesh, std::unique_ptr<PythonMesh>>(m, "Mesh", R"doc(
A triangle mesh, with the triangle tree and the other records its queries need, built on first use
and kept for the mesh's life. A mesh never changes: any number of threads may query it at once.

Coordinates are held as integers, `ie` integer units per length unit: each coordinate c becomes
round(c * ie), halves away from zero, as the library's hosts store them. Query points are single-
precision floats in the length unit; distances come back in the length unit.

Mesh(vertices, faces, ie=1000)
    vertices  (n, 3) array of real numbers (length unit).
    faces     (m, 3) array of integers, row indices into vertices, at least one row. Triangle j is
              faces[j]; its corners' order sets its outward side (right-hand rule).
    TypeError for arrays of the wrong kind; ValueError for the wrong shape, a vertex coordinate
    that is not finite or does not fit in 32-bit integer units at `ie`, or a face index outside
    the vertices, the message naming the argument and its first offending row.

The library's work runs with the interpreter lock released, on all cores unless `threads` limits
it; every answer is the same to the last bit whatever the threads. Ctrl-C during a query or a
comparison stops it within moments with KeyboardInterrupt (from the main thread, which runs the
signal handlers), and the mesh stays usable; a call cancelled by anything else raises
OperationCancelled (a RuntimeError). Neither gives part of an answer.
)doc")
        .def(py::init(&MakeMesh), "vertices"_a, "faces"_a, "ie"_a = 1000)
        .def_static(
            "load",
            [](const std::filesystem::path& path, std::int64_t ie) {
                const std::int32_t unit = Unit(ie);
                // path is a C++ value by now, so reading the file needs no Python object and can
                // run without the lock, which is taken back when the scope ends, also by an
                // exception.
                py::gil_scoped_release released;
                return PythonMesh::Load(path, unit);
            },
            "path"_a, "ie"_a = 1000, R"doc(
Reads a mesh file: STL (binary or ASCII), PLY, OBJ or OFF, told by the extension and by the content
where the extension says otherwise (as the `zorbel` tool reads them). Polygons are split into
triangles; identical vertices are joined. The mesh's vertices are its distinct vertices in the
order their corners first appear, its faces its triangles in file order.

ValueError naming the file and the reason for a file that cannot be read or has no triangles.
)doc")
        .def_property_readonly("ie", &PythonMesh::Ie, "Integer units per length unit.")
        .def_property_readonly("triangle_count", &PythonMesh::TriangleCount, "The number of triangles.")
        .def_property_readonly("source", [](const PythonMesh& mesh) -> py::object {
            // The lambda needs its explicit py::object return type, since its two returns have
            // different types, none and str.
            if (mesh.Source().empty()) return py::none();
            return py::str(mesh.Source());
        }, "The file the mesh was read from, or None for a mesh made from arrays.")
        .def_property_readonly("vertices", &Vertices, R"doc(
(n, 3) float64: the vertices in the length unit, as held (integer units divided by ie). For a mesh
made from arrays, one row per row given, used or not.
)doc")
        .def_property_readonly("faces", &Faces, "(m, 3) int64: the triangles as row indices into vertices, in mesh order.")
        .def("prepare", &ZorbelPython::PrepareQueries, "threads"_a = py::none(), R"doc(
Builds the mesh's triangle tree and its wide view now, so that the queries afterwards pay nothing
for them and search through the view: the same answers to the last bit, in less time, for about 19
bytes per triangle more. Worth it before many queries in batches of fewer than 32,768 points (larger
batches and the comparisons build the view themselves).

threads       at most this many cores (default: all).
)doc")
        .def("closest_points", &ZorbelPython::ClosestPoints, "points"_a, "max_distance"_a = kInfinity, "threads"_a = py::none(),
             R"doc(
The nearest point of the mesh to each of `points`: an (n, 3) array of real numbers, taken as
single-precision floats (length unit). Returns a ClosestPoints with one row per point.

max_distance  only triangles strictly closer than |max_distance| count (default: all).
threads       at most this many cores (default: all).

The distances are those of `zorbel distance` and of the library's GetDistanceToStl to the last bit.
ValueError for a point that is not finite in single precision, naming its row.
)doc")
        .def("signed_distance", &ZorbelPython::SignedDistances, "points"_a, "sign"_a = "auto",
             "max_distance"_a = kInfinity, "threads"_a = py::none(), R"doc(
The distance from each of `points` to the mesh, negative inside, positive outside, 0 on the surface:
an (n,) float64 array, NaN where no triangle lies strictly closer than |max_distance|.

sign  'normal': by the angle-weighted pseudonormal of the nearest face, edge or corner, which
      needs a closed, consistently oriented mesh (MeshNotClosedError otherwise); 'winding': by the
      generalized winding number (inside above 1/2), for any mesh; 'auto' (default): normal on
      closed, consistently oriented meshes and winding on the others. As `zorbel signed`.
)doc")
        .def("signed_closest_points", &ZorbelPython::SignedClosestPoints, "points"_a, "sign"_a = "auto",
             "max_distance"_a = kInfinity, "threads"_a = py::none(), R"doc(
signed_distance and closest_points at once, from one search per point: a SignedClosestPoints whose
signed_distance is signed_distance's and whose other arrays are closest_points', to the last bit.
`sign` as for signed_distance.
)doc")
        .def("inside", &ZorbelPython::Inside, "points"_a, "sign"_a = "auto", "threads"_a = py::none(), R"doc(
Whether each of `points` lies inside the mesh (on the surface counts as inside): an (n,) bool
array. The side is decided as signed_distance decides its sign; as `zorbel inside`.
)doc")
        .def("classify", &ZorbelPython::Classify, "points"_a, "tolerance"_a, "sign"_a = "auto", "threads"_a = py::none(),
             R"doc(
The side of the mesh each of `points` lies on: an (n,) array of '<U9' strings, 'surface' where a
triangle lies strictly closer than |tolerance| (length unit; never for 0), otherwise 'inside' or
'outside' exactly as inside() answers, and 'undefined' for a point that is not finite in single
precision (not an error here).

sign  as for signed_distance.
)doc")
        .def("vertex_distances", &ZorbelPython::VertexDistances, "other"_a, "threads"_a = py::none(), R"doc(
The distance from each of this mesh's vertices (the rows of `vertices`) to `other`: an (n,)
float64 array in the length unit, measured in double precision from the integer vertices, for
colouring this mesh by its distance to the other. Both meshes must have the same ie.
)doc")
        .def("__repr__", &Describe);

    // The names are matched to the C++ parameters by position, so this list must keep the order of
    // ZorbelPython::Hausdorff; swapping two names here would still compile. None becomes an empty
    // optional for tolerance and threads, while b_to_a arrives as a handle to None, which is left
    // to TakeRigidTransform to read.
    m.def("hausdorff", &ZorbelPython::Hausdorff, "a"_a, "b"_a, "tolerance"_a = py::none(), "threads"_a = py::none(),
          "b_to_a"_a = py::none(), R"doc(
The Hausdorff distance between the surfaces of meshes `a` and `b` (same ie), bracketed: a
Hausdorff with the symmetric bounds and both directed brackets with their witnesses. Not estimated
from samples: each lower bound is the distance of a point of the surface, each upper bound proven.

tolerance  the largest gap between the bounds, in the length unit (default: 1e-4 of the diagonal
           of the box around both meshes; values below the rounding allowance are raised to it).
threads    at most this many cores (default: all). The result does not depend on them.
b_to_a     where b stands in a's frame: None (default) or a (4, 4) array, a rigid motion in row
           order taking b's coordinates (length unit) to a's, the last row 0 0 0 1 and the
           rotation orthonormal with determinant +1 within 1e-9 (ValueError otherwise). b is
           compared as placed there, without a copy; the bounds and witnesses are in a's frame and
           the upper bound also covers the rounding of the motion.
)doc");
    // The default tolerances are converted to a Python list once, when the function is registered,
    // and into a fresh std::vector on each call. An empty list adds no nsd keys to the dict,
    // whereas None is refused with a TypeError, because that parameter is not optional.
    m.def("compare", &ZorbelPython::Compare, "a"_a, "b"_a, "tolerance"_a = py::none(), "samples_per_area"_a = py::none(),
          "threads"_a = py::none(), "nsd_tolerances"_a = std::vector<double>{1.0, 2.0}, "b_to_a"_a = py::none(), R"doc(
Every figure of `zorbel compare a b` as a dict of floats, keyed by the same names in the same
order: hausdorff_lower, hausdorff_upper, hausdorff_ab_lower, hausdorff_ab_upper,
hausdorff_ba_lower, hausdorff_ba_upper, witness_ab_x/y/z, witness_ba_x/y/z, mean_ab, mean_ba,
mean_symmetric, rms_ab, rms_ba, median_ab, median_ba, p95_ab, p95_ba, hd95_pooled (95th percentile
of both directions' distances pooled by area), hd95_max (max(p95_ab, p95_ba)), masd
((mean_ab + mean_ba) / 2), and nsd_T per tolerance T (the area of a within T of b plus that of b
within T of a, over both areas; T as its shortest text: nsd_1, nsd_0.5). The meshes must have the
same ie.

tolerance         as for hausdorff.
samples_per_area  samples per square length unit for the statistics (default: a million samples
                  over each surface).
threads           at most this many cores (default: all). The figures do not depend on them.
nsd_tolerances    the tolerances T of the nsd figures, in the length unit (default: 1 and 2).
b_to_a            as for hausdorff: every figure compares a with b placed in a's frame.

A triangle of one mesh with the same integer corners as a triangle of the other lies in it: a mesh
compared with itself gives exactly 0 for every distance.
)doc");
}
