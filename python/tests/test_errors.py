"""Bad arguments and bad files raise TypeError or ValueError naming the argument and the first
offending row, or the file and the reason; the mesh stays usable after any of them."""

import re

import numpy as np
import pytest

import zorbel
from conftest import CUBE, DATA, LOW

TRIANGLE = np.array([[0, 0, 0], [1, 0, 0], [0, 1, 0]], dtype=np.float64)
FACE = np.array([[0, 1, 2]])


@pytest.fixture(scope="module")
def cube():
    return zorbel.Mesh.load(CUBE)


@pytest.fixture(scope="module")
def low():
    return zorbel.Mesh.load(LOW)


# (what is called, the exception, a regular expression its message must match)
CASES = [
    # Mesh(vertices, faces): kinds, shapes, values.
    (lambda: zorbel.Mesh(TRIANGLE.astype(complex), FACE), TypeError, r"^vertices: expected an array of real numbers, got dtype complex128$"),
    (lambda: zorbel.Mesh(TRIANGLE > 0, FACE), TypeError, r"^vertices: .* got dtype bool$"),
    (lambda: zorbel.Mesh([["a", "b", "c"]], FACE), TypeError, r"^vertices: .* got dtype <U1$"),
    (lambda: zorbel.Mesh(TRIANGLE, FACE.astype(float)), TypeError, r"^faces: expected an array of integers, got dtype float64$"),
    (lambda: zorbel.Mesh(TRIANGLE, FACE > 0), TypeError, r"^faces: .* got dtype bool$"),
    (lambda: zorbel.Mesh(TRIANGLE[:, :2], FACE), ValueError, r"^vertices: expected an array of shape \(n, 3\), got shape \(3, 2\)$"),
    (lambda: zorbel.Mesh(TRIANGLE.ravel(), FACE), ValueError, r"^vertices: .* got shape \(9,\)$"),
    (lambda: zorbel.Mesh(TRIANGLE, FACE.ravel()), ValueError, r"^faces: .* got shape \(3,\)$"),
    (lambda: zorbel.Mesh(TRIANGLE, np.zeros((0, 3), dtype=int)), ValueError, r"^faces: no faces"),
    (lambda: zorbel.Mesh(TRIANGLE, [[0, 1, 2], [2, 1, 3]]), ValueError,
     r"^faces: row 1 \[2, 1, 3\] refers to a vertex that vertices does not have \(it has 3 rows\)$"),
    (lambda: zorbel.Mesh(TRIANGLE, [[0, 1, 2], [0, 1, 2], [-1, 1, 2]]), ValueError, r"^faces: row 2 \[-1, 1, 2\]"),
    (lambda: zorbel.Mesh(TRIANGLE, np.array([[0, 1, 2], [0, 1, 2**63]], dtype=np.uint64)), ValueError,
     r"^faces: row 1 \[0, 1, 9223372036854775808\]"),
    (lambda: zorbel.Mesh([[0, 0, 0], [1, np.nan, 0], [0, 1, np.inf]], FACE), ValueError, r"^vertices: row 1 \[1, nan, 0\] is not finite$"),
    (lambda: zorbel.Mesh([[0, 0, 0], [1, 0, 0], [0, 2147484, 0]], FACE), ValueError,
     r"^vertices: row 2 \[0, 2147484, 0\] does not fit in 32-bit integer units at ie=1000$"),
    (lambda: zorbel.Mesh(TRIANGLE, FACE, ie=0), ValueError, r"^ie: expected 1 to 2147483647"),
    (lambda: zorbel.Mesh(TRIANGLE, FACE, ie=2**31), ValueError, r"^ie: "),
    (lambda: zorbel.Mesh(TRIANGLE, FACE, ie=1.5), TypeError, r""),
    # Query points.
    (lambda m: m.closest_points([[0, 0, 0], [1, 1, 1], [0, np.nan, 0]]), ValueError,
     r"^points: row 2 \[0, nan, 0\] is not a finite point in single precision$"),
    (lambda m: m.signed_distance([[0, 0, 0], [1e39, 0, 0]]), ValueError, r"^points: row 1 \[inf, 0, 0\] is not a finite point"),
    (lambda m: m.inside([[0, 0, -np.inf]]), ValueError, r"^points: row 0 "),
    (lambda m: m.closest_points([0, 0, 0]), ValueError, r"^points: expected an array of shape \(n, 3\), got shape \(3,\)$"),
    (lambda m: m.closest_points(np.zeros((2, 4))), ValueError, r"^points: .* got shape \(2, 4\)$"),
    (lambda m: m.closest_points(np.array([[None, 0, 0]])), TypeError, r"^points: .* got dtype object$"),
    (lambda m: m.closest_points("0,0,0"), TypeError, r"^points: "),
    # Options.
    (lambda m: m.closest_points([[0, 0, 0]], threads=0), ValueError, r"^threads: expected 1 to 4096 or None, got 0$"),
    (lambda m: m.inside([[0, 0, 0]], threads=5000), ValueError, r"^threads: "),
    (lambda m: m.closest_points([[0, 0, 0]], threads=2.0), TypeError, r""),
    (lambda m: m.signed_distance([[0, 0, 0]], sign="sometimes"), ValueError,
     r"^sign: expected 'auto', 'normal' or 'winding', got 'sometimes'$"),
    (lambda m: zorbel.hausdorff(m, m, tolerance=0), ValueError, r"^tolerance: expected a positive number or None"),
    (lambda m: zorbel.compare(m, m, tolerance=float("nan")), ValueError, r"^tolerance: "),
    (lambda m: zorbel.compare(m, m, samples_per_area=-1), ValueError, r"^samples_per_area: "),
    (lambda m: zorbel.compare(m, m, threads=0), ValueError, r"^threads: "),
    (lambda m: zorbel.hausdorff(m, zorbel.Mesh.load(CUBE, ie=10)), ValueError,
     r"^the meshes have different units \(ie=1000 and ie=10\)"),
    (lambda m: m.vertex_distances(zorbel.Mesh.load(CUBE, ie=10)), ValueError, r"^the meshes have different units"),
    (lambda m: zorbel.hausdorff(m, "cube.stl"), TypeError, r""),
]


@pytest.mark.filterwarnings("ignore:overflow encountered in cast")  # numpy's, on the way to the ValueError
@pytest.mark.parametrize("call,error,message", CASES)
def test_bad_arguments_name_the_argument_and_the_row(cube, call, error, message):
    with pytest.raises(error) as raised:
        call(cube) if call.__code__.co_argcount == 1 else call()
    assert re.search(message, str(raised.value)), str(raised.value)
    # The mesh answers as before.
    assert cube.closest_points([[0, 0, 5]]).distance[0] == 4.0


def test_a_mesh_that_is_not_closed_raises_mesh_not_closed_error_with_its_edge_counts(low):
    assert issubclass(zorbel.MeshNotClosedError, ValueError)
    for query in (low.signed_distance, low.inside):
        with pytest.raises(zorbel.MeshNotClosedError) as raised:
            query([[0, 0, 1]], sign="normal")
        e = raised.value
        assert (e.boundary_edges, e.non_manifold_edges, e.misoriented_edges) == (3, 0, 0)
        assert str(e) == "the mesh is not closed (3 boundary edges, 0 non-manifold edges)"
    # The winding number signs it all the same.
    assert low.signed_distance([[0, 0, 1]], sign="auto")[0] == 1.0


FILE_CASES = [
    ("absent.stl", None, r"absent\.stl: no such file$"),
    ("absent.ply", None, r"absent\.ply: no such file$"),
    ("garbage.stl", "solid x\n facet normal 0 0 1\n bogus\n", r"garbage\.stl:3: "),
    ("empty.stl", "", r"empty\.stl: the file is empty$"),
    ("faceless.stl", "solid empty\nendsolid empty\n", r"faceless\.stl: the mesh has no triangles$"),
    ("broken.ply", "ply\nformat ascii 1.0\nelement vertex 3\n", r"broken\.ply: cannot read as PLY: the header has no end_header$"),
    ("index.off", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 7\n", r"index\.off: cannot read as OFF: line 6: face 0: '7'"),
    ("lines.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nl 1 2 3\n", r"lines\.obj: the OBJ file has no triangles$"),
    ("far.obj", "v 0 0 0\nv 3000000 0 0\nv 0 1 0\nf 1 2 3\n", r"far\.obj: a vertex coordinate does not fit in 32 bits"),
]


@pytest.mark.parametrize("name,content,message", FILE_CASES, ids=[c[0] for c in FILE_CASES])
def test_files_that_cannot_be_read_raise_value_error_naming_the_file_and_the_reason(tmp_path, name, content, message):
    path = tmp_path / name
    if content is not None:
        path.write_text(content)
    with pytest.raises(ValueError) as raised:
        zorbel.Mesh.load(path)
    assert str(raised.value).startswith(str(path)), str(raised.value)
    assert re.search(message, str(raised.value)), str(raised.value)


def test_a_folder_is_not_a_mesh_file(tmp_path):
    with pytest.raises(ValueError, match="not a regular file"):
        zorbel.Mesh.load(tmp_path)
