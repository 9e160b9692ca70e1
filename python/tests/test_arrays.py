"""Meshes from numpy arrays: their coordinates in integer units, their rows as given, and the same
answers as the same mesh read from a file."""

import numpy as np
import pytest

import zorbel
from conftest import BUNNY, points_around


def test_a_mesh_from_a_files_arrays_answers_as_the_file(bunny):
    copy = zorbel.Mesh(bunny.vertices, bunny.faces)
    assert np.array_equal(copy.vertices, bunny.vertices) and np.array_equal(copy.faces, bunny.faces)
    assert copy.source is None and bunny.source == str(BUNNY)
    points = points_around(bunny, 1000, seed=2)
    a, b = bunny.closest_points(points), copy.closest_points(points)
    for name in ("distance", "triangle", "point", "feature"):
        assert np.array_equal(getattr(a, name), getattr(b, name)), name
    assert np.array_equal(bunny.inside(points), copy.inside(points))
    assert zorbel.compare(bunny, copy, tolerance=1e-4) == zorbel.compare(copy, bunny, tolerance=1e-4)


def test_coordinates_round_to_integer_units_halves_away_from_zero():
    vertices = np.array([[0.0005, -0.0005, 0.0014999], [1.0, 0.0015, -0.0025], [0.25, 1.0, 0.0]])
    mesh = zorbel.Mesh(vertices, [[0, 1, 2]], ie=1000)
    assert mesh.vertices.tolist() == [[0.001, -0.001, 0.001], [1.0, 0.002, -0.003], [0.25, 1.0, 0.0]]
    # Integers and single-precision floats are real numbers too; faces of any integer type.
    for v, f in ((vertices.astype(np.float32), np.array([[0, 1, 2]], dtype=np.uint8)),
                 ([[0, 0, 0], [1, 0, 0], [0, 1, 0]], np.array([[0, 1, 2]], dtype=np.uint64))):
        assert zorbel.Mesh(v, f).triangle_count == 1


def test_every_row_of_vertices_is_kept_used_or_not():
    vertices = [[9, 9, 9], [0, 0, 0], [2, 0, 0], [0, 2, 0], [0, 0, 0]]
    mesh = zorbel.Mesh(vertices, [[1, 2, 3], [4, 3, 2]])
    assert mesh.vertices.tolist() == [[9, 9, 9], [0, 0, 0], [2, 0, 0], [0, 2, 0], [0, 0, 0]]
    assert mesh.faces.tolist() == [[1, 2, 3], [4, 3, 2]]
    # One distance per row, the unused one's too.
    other = zorbel.Mesh([[0, 0, 1], [2, 0, 1], [0, 2, 1]], [[0, 1, 2]])
    assert mesh.vertex_distances(other).tolist() == [pytest.approx(192 ** 0.5, rel=1e-15), 1.0, 1.0, 1.0, 1.0]
    r = other.closest_points([[0.5, 0.5, 0], [5, 5, 5]], max_distance=2)
    assert r.distance[0] == 1.0 and np.isnan(r.distance[1])
    assert r.triangle.tolist() == [0, -1] and r.feature.tolist() == ["face", ""]
    assert r.point[0].tolist() == [0.5, 0.5, 1.0] and np.isnan(r.point[1]).all()


def test_empty_batches_give_empty_answers(bunny):
    none = np.zeros((0, 3))
    assert len(bunny.closest_points(none)) == 0
    assert bunny.signed_distance(none).shape == (0,) and bunny.inside(none).dtype == bool


def test_the_package_documents_itself():
    import pathlib
    for thing in (zorbel, zorbel.Mesh, zorbel.Mesh.load, zorbel.Mesh.closest_points, zorbel.Mesh.signed_distance,
                  zorbel.Mesh.inside, zorbel.Mesh.vertex_distances, zorbel.hausdorff, zorbel.compare,
                  zorbel.ClosestPoints, zorbel.Hausdorff, zorbel.DirectedHausdorff, zorbel.MeshNotClosedError):
        assert thing.__doc__ and len(thing.__doc__) > 40, thing
    folder = pathlib.Path(zorbel.__file__).parent
    assert (folder / "_zorbel.pyi").is_file() and (folder / "py.typed").is_file()
    stubs = (folder / "_zorbel.pyi").read_text()
    for name in zorbel.__all__:
        assert ("class %s" % name) in stubs or ("def %s" % name) in stubs, name


def test_classify_is_inside_beyond_the_tolerance_surface_within_it_and_undefined_for_bad_points(bunny):
    points = points_around(bunny, 1000, seed=4)
    tolerance = 0.005 * float((bunny.vertices.max(axis=0) - bunny.vertices.min(axis=0)).max())
    sides = bunny.classify(points, tolerance)
    near = ~np.isnan(bunny.closest_points(points, max_distance=tolerance).distance)
    assert np.array_equal(sides == "surface", near)
    assert np.array_equal(sides[~near] == "inside", bunny.inside(points)[~near])
    assert set(sides[~near]) <= {"inside", "outside"} and near.any() and (sides == "inside").any()
    bad = np.array([[np.nan, 0, 0], [0, np.inf, 0], [0, 0, -np.inf]])
    assert bunny.classify(bad, tolerance).tolist() == ["undefined"] * 3
    assert bunny.classify(np.empty((0, 3)), tolerance).shape == (0,)


def test_a_prepared_mesh_answers_as_one_never_prepared(bunny):
    # The view is built on the tree already there; small batches then search through it.
    fresh = zorbel.Mesh(bunny.vertices, bunny.faces)
    prepared = zorbel.Mesh(bunny.vertices, bunny.faces)
    points = points_around(bunny, 2000, seed=5)
    prepared.closest_points(points[:10])
    prepared.prepare(threads=2)
    prepared.prepare()
    a, b = fresh.closest_points(points), prepared.closest_points(points, max_distance=1e9)
    for name in ("distance", "triangle", "point", "feature", "normal"):
        assert np.array_equal(getattr(a, name), getattr(b, name)), name
    assert np.array_equal(fresh.signed_distance(points), prepared.signed_distance(points))
    with pytest.raises(ValueError):
        prepared.prepare(threads=0)
