"""PLY, OBJ and OFF files give the same mesh, and the same answers, as the same triangles in STL."""

import numpy as np
import pytest

import zorbel
from conftest import BUNNY, number, points_around, write_points


def stl_triangles(path):
    """The distinct corners of a binary STL file (in the order first met) and its facets as rows."""
    raw = np.fromfile(path, dtype=np.uint8)
    facet = np.dtype([("normal", "<f4", (3,)), ("corners", "<f4", (3, 3)), ("attribute", "<u2")])
    corners = raw[84:].view(facet)["corners"].reshape(-1, 3)
    _, first, inverse = np.unique(corners.view(np.dtype((np.void, 12))), return_index=True, return_inverse=True)
    order = np.argsort(first)
    rank = np.empty_like(order)
    rank[order] = np.arange(len(order))
    return corners[first[order]], rank[inverse.ravel()].reshape(-1, 3)


def text(values):
    return " ".join("%.9g" % float(v) for v in values)


def write(path, kind, vertices, faces):
    if kind == "ply":
        header = ("ply\nformat binary_little_endian 1.0\nelement vertex %d\nproperty float x\nproperty float y\n"
                  "property float z\nelement face %d\nproperty list uchar int vertex_indices\nend_header\n"
                  % (len(vertices), len(faces)))
        face = np.dtype([("n", "u1"), ("i", "<i4", (3,))])
        rows = np.zeros(len(faces), dtype=face)
        rows["n"], rows["i"] = 3, faces
        path.write_bytes(header.encode() + vertices.astype("<f4").tobytes() + rows.tobytes())
    elif kind == "obj":
        path.write_text("".join("v %s\n" % text(v) for v in vertices) + "".join("f %s\n" % " ".join(str(i + 1) for i in f) for f in faces))
    else:
        path.write_text("OFF\n%d %d 0\n" % (len(vertices), len(faces)) + "".join(text(v) + "\n" for v in vertices) +
                        "".join("3 %s\n" % " ".join(map(str, f)) for f in faces))
    return path


@pytest.mark.parametrize("kind", ["ply", "obj", "off"])
def test_each_format_gives_the_bunny_of_the_stl_file(tmp_path, bunny, kind):
    vertices, faces = stl_triangles(BUNNY)
    for ie in (1000, 20000):
        stl = zorbel.Mesh.load(BUNNY, ie=ie)
        other = zorbel.Mesh.load(write(tmp_path / ("bunny." + kind), kind, vertices, faces), ie=ie)
        assert other.triangle_count == stl.triangle_count
        assert np.array_equal(other.vertices, stl.vertices)
        assert np.array_equal(other.faces, stl.faces)
        points = points_around(stl, 500, seed=ie)
        a, b = stl.closest_points(points), other.closest_points(points)
        for name in ("distance", "triangle", "point", "feature"):
            assert np.array_equal(getattr(a, name), getattr(b, name)), name
        assert np.array_equal(stl.signed_distance(points), other.signed_distance(points))


def test_a_file_whose_extension_lies_is_read_by_its_content(tmp_path, tool):
    vertices, faces = stl_triangles(BUNNY)
    lying = write(tmp_path / "bunny.stl", "off", vertices, faces)  # OFF text under an STL name
    mesh = zorbel.Mesh.load(lying, ie=20000)
    assert np.array_equal(mesh.faces, zorbel.Mesh.load(BUNNY, ie=20000).faces)
    points = points_around(mesh, 100, seed=1)
    file = write_points(tmp_path / "p.csv", points)
    distances = mesh.closest_points(points).distance
    assert tool("distance", "--ie", 20000, "--points", file, lying) == "point,mesh,distance\n" + "".join(
        "%d,0,%s\n" % (i, number(d)) for i, d in enumerate(distances))
