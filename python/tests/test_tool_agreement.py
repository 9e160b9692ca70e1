"""The package answers as the zorbel tool does, to the byte, on the project's test meshes."""

import numpy as np
import pytest

import zorbel
from conftest import BUNNY, CUBE, HIGH, LOW, ROW, number, points_around, write_points

# Meshes with the unit they are read at: the scanned bunny (about 0.15 long) at a fine unit, a cube,
# the two flat triangles and the row of five small triangles of the tool's own tests.
MESHES = [(BUNNY, 20000), (BUNNY, 1000), (CUBE, 1000), (LOW, 1000), (ROW, 1)]


def rows(header, lines):
    return header + "\n" + "".join(line + "\n" for line in lines)


@pytest.mark.parametrize("path,ie", MESHES, ids=lambda m: str(m).split("/")[-1])
def test_closest_points_are_the_tools(tool, tmp_path, path, ie):
    mesh = zorbel.Mesh.load(path, ie=ie)
    points = points_around(mesh, 400, seed=ie)
    bound = float(np.ptp(mesh.vertices, axis=0).max()) * 0.3
    file = write_points(tmp_path / "p.csv", points)
    for max_distance in (bound, float("inf")):
        r = mesh.closest_points(points, max_distance=max_distance)
        lines = []
        for i in range(len(points)):
            if np.isnan(r.distance[i]):
                lines.append("%d,0,,,,,," % i)
            else:
                lines.append(",".join([str(i), "0", number(r.distance[i]), str(r.triangle[i])] +
                                      [number(c) for c in r.point[i]] + [str(r.feature[i])]))
        expected = tool("closest", "--ie", ie, "--max", repr(max_distance), "--points", file, path)
        assert rows("point,mesh,distance,triangle,x,y,z,feature", lines) == expected
        distances = tool("distance", "--ie", ie, "--max", repr(max_distance), "--points", file, path)
        assert rows("point,mesh,distance", ["%d,0,%s" % (i, "" if np.isnan(d) else number(d))
                                            for i, d in enumerate(r.distance)]) == distances


@pytest.mark.parametrize("path,ie", MESHES, ids=lambda m: str(m).split("/")[-1])
def test_barycentric_coordinates_and_normals_are_the_tools(tool, tmp_path, path, ie):
    mesh = zorbel.Mesh.load(path, ie=ie)
    points = points_around(mesh, 300, seed=ie + 1)
    bound = float(np.ptp(mesh.vertices, axis=0).max()) * 0.3
    file = write_points(tmp_path / "p.csv", points)
    r = mesh.closest_points(points, max_distance=bound)
    lines = []
    for i in range(len(points)):
        if np.isnan(r.distance[i]):
            assert np.isnan(r.barycentric[i]).all() and np.isnan(r.normal[i]).all()
            lines.append("%d,0,,,,,,,,,,,," % i)
        else:
            lines.append(",".join([str(i), "0", number(r.distance[i]), str(r.triangle[i])] +
                                  [number(c) for c in r.point[i]] + [str(r.feature[i])] +
                                  [number(c) for c in r.barycentric[i]] + [number(c) for c in r.normal[i]]))
    expected = tool("closest", "--ie", ie, "--max", repr(bound), "--barycentric", "--normal", "--points", file, path)
    assert rows("point,mesh,distance,triangle,x,y,z,feature,u,v,w,nx,ny,nz", lines) == expected
    # The coordinates rebuild the point from the triangle's corners. The normal has the direction of
    # the exact cross product of the integer corners (small enough here for int64): a unit vector
    # with each component of its sign, or exactly 0 for a degenerate triangle (the bunny has some
    # at the coarse unit).
    hit = ~np.isnan(r.distance)
    corners = mesh.vertices[mesh.faces[r.triangle[hit]]]  # (k, 3 corners, 3)
    assert np.allclose(np.einsum("kc,kca->ka", r.barycentric[hit], corners), r.point[hit], rtol=0, atol=1e-9)
    assert np.allclose(r.barycentric[hit].sum(axis=1), 1.0, rtol=0, atol=2.0 ** -50)
    units = np.rint(corners * ie).astype(np.int64)
    cross = np.cross(units[:, 1] - units[:, 0], units[:, 2] - units[:, 0])
    assert np.array_equal(np.sign(r.normal[hit]), np.sign(cross))
    degenerate = ~cross.any(axis=1)
    assert np.allclose(np.linalg.norm(r.normal[hit][~degenerate], axis=1), 1.0, rtol=0, atol=1e-15)
    exact = cross[~degenerate] / np.linalg.norm(cross[~degenerate].astype(np.float64), axis=1)[:, None]
    assert np.allclose(r.normal[hit][~degenerate], exact, rtol=0, atol=1e-15)


@pytest.mark.parametrize("path,ie", [(BUNNY, 1000), (CUBE, 1000), (ROW, 1)], ids=lambda m: str(m).split("/")[-1])
@pytest.mark.parametrize("sign", ["auto", "winding"])
def test_signed_closest_points_are_signed_distance_and_closest_points(tool, tmp_path, path, ie, sign):
    mesh = zorbel.Mesh.load(path, ie=ie)
    points = points_around(mesh, 300, seed=3)
    bound = float(np.ptp(mesh.vertices, axis=0).max()) * 0.3
    for max_distance in (bound, float("inf")):
        both = mesh.signed_closest_points(points, sign=sign, max_distance=max_distance)
        assert isinstance(both, zorbel.ClosestPoints) and len(both) == len(points)
        signed = mesh.signed_distance(points, sign=sign, max_distance=max_distance)
        closest = mesh.closest_points(points, max_distance=max_distance)
        # Bit for bit, NaN where the others have NaN.
        assert both.signed_distance.tobytes() == signed.tobytes()
        for name in ("distance", "triangle", "point", "feature", "barycentric", "normal"):
            assert getattr(both, name).tobytes() == getattr(closest, name).tobytes(), name
    file = write_points(tmp_path / "p.csv", points)
    expected = tool("signed", "--ie", ie, "--sign", sign, "--points", file, path)
    assert rows("point,mesh,signed_distance", ["%d,0,%s" % (i, number(d)) for i, d in enumerate(both.signed_distance)]) == expected
    if path != CUBE:
        with pytest.raises(zorbel.MeshNotClosedError):
            mesh.signed_closest_points(points, sign="normal")


@pytest.mark.parametrize("path,ie", MESHES, ids=lambda m: str(m).split("/")[-1])
@pytest.mark.parametrize("sign", ["auto", "winding", "normal"])
def test_signed_distances_and_inside_are_the_tools(tool, tmp_path, path, ie, sign):
    mesh = zorbel.Mesh.load(path, ie=ie)
    points = points_around(mesh, 300, seed=7)
    file = write_points(tmp_path / "p.csv", points)
    if sign == "normal" and path != CUBE:
        # Open meshes: the same refusal, in the same words.
        for query, command in ((mesh.signed_distance, "signed"), (mesh.inside, "inside")):
            with pytest.raises(zorbel.MeshNotClosedError) as refused:
                query(points, sign=sign)
            error = tool(command, "--ie", ie, "--sign", sign, "--points", file, path, status=1)
            assert error == "zorbel: mesh 0 (%s): %s\n" % (path, refused.value)
        return
    signed = mesh.signed_distance(points, sign=sign)
    expected = tool("signed", "--ie", ie, "--sign", sign, "--points", file, path)
    assert rows("point,mesh,signed_distance", ["%d,0,%s" % (i, number(d)) for i, d in enumerate(signed)]) == expected
    inside = mesh.inside(points, sign=sign)
    expected = tool("inside", "--ie", ie, "--sign", sign, "--points", file, path)
    assert rows("point,mesh,inside", ["%d,0,%s" % (i, "true" if b else "false") for i, b in enumerate(inside)]) == expected


@pytest.mark.parametrize("a,b,options", [
    (CUBE, BUNNY, {"tolerance": 0.01, "samples_per_area": 5000.0}),
    (LOW, HIGH, {}),
    (BUNNY, CUBE, {"tolerance": 0.001, "samples_per_area": 200.0}),
], ids=["cube-bunny", "low-high", "bunny-cube"])
def test_compare_gives_every_figure_of_the_tool(tool, a, b, options):
    figures = zorbel.compare(zorbel.Mesh.load(a), zorbel.Mesh.load(b), **options)
    arguments = []
    for name, value in options.items():
        arguments += ["--" + name.replace("_", "-"), repr(value)]
    expected = tool("compare", *arguments, a, b)
    assert "".join("%s,%s\n" % (name, number(value)) for name, value in figures.items()) == expected

    bracket = zorbel.hausdorff(zorbel.Mesh.load(a), zorbel.Mesh.load(b), tolerance=options.get("tolerance"))
    assert (bracket.lower, bracket.upper) == (figures["hausdorff_lower"], figures["hausdorff_upper"])
    assert (bracket.ab.lower, bracket.ab.upper, bracket.ba.lower, bracket.ba.upper) == (
        figures["hausdorff_ab_lower"], figures["hausdorff_ab_upper"], figures["hausdorff_ba_lower"], figures["hausdorff_ba_upper"])
    assert list(bracket.ab.witness) == [figures["witness_ab_" + c] for c in "xyz"]
    assert list(bracket.ba.witness) == [figures["witness_ba_" + c] for c in "xyz"]
    assert bracket.ab.upper - bracket.ab.lower <= bracket.ab.tolerance


def test_compare_names_its_nsd_figures_by_their_tolerances_as_the_tool_does(tool):
    figures = zorbel.compare(zorbel.Mesh.load(CUBE), zorbel.Mesh.load(BUNNY), nsd_tolerances=[0.5, 10.0, 0.1])
    expected = tool("compare", "--nsd-tolerance", "0.5,10,0.1", CUBE, BUNNY)
    assert "".join("%s,%s\n" % (name, number(value)) for name, value in figures.items()) == expected
    assert list(figures)[-3:] == ["nsd_0.5", "nsd_10", "nsd_0.1"]
    for bad in ([-1.0], [float("nan")], [1.0, 1.0]):
        with pytest.raises(ValueError):
            zorbel.compare(zorbel.Mesh.load(CUBE), zorbel.Mesh.load(BUNNY), nsd_tolerances=bad)


def test_compare_in_the_frame_of_a_matrix_is_the_tools(tool, tmp_path):
    # A turn of 0.4 about z and a shift: b placed by it, as zorbel compare --b-to-a places it.
    c, s = np.cos(0.4), np.sin(0.4)
    motion = np.array([[c, -s, 0, 0.01], [s, c, 0, -0.02], [0, 0, 1, 0.005], [0, 0, 0, 1]])
    file = tmp_path / "b_to_a.txt"
    file.write_text("\n".join(" ".join(repr(float(x)) for x in row) for row in motion) + "\n")
    cube, bunny = zorbel.Mesh.load(CUBE), zorbel.Mesh.load(BUNNY)
    figures = zorbel.compare(cube, bunny, tolerance=0.01, samples_per_area=5000.0, b_to_a=motion)
    expected = tool("compare", "--tolerance", "0.01", "--samples-per-area", "5000.0", "--b-to-a", str(file), CUBE, BUNNY)
    assert "".join("%s,%s\n" % (name, number(value)) for name, value in figures.items()) == expected
    bracket = zorbel.hausdorff(cube, bunny, tolerance=0.01, b_to_a=motion.tolist())
    assert (bracket.lower, bracket.upper) == (figures["hausdorff_lower"], figures["hausdorff_upper"])
    assert zorbel.compare(cube, bunny, b_to_a=np.eye(4, dtype=np.int32)) == zorbel.compare(cube, bunny)

    mirror = np.diag([1.0, 1.0, -1.0, 1.0])
    scaled = np.diag([1.0 + 1e-8, 1.0, 1.0, 1.0])
    projective = np.eye(4)
    projective[3, 2] = 0.5
    for bad in (mirror, scaled, projective, np.eye(3), np.eye(4).ravel(), np.full((4, 4), np.nan)):
        with pytest.raises(ValueError, match="b_to_a"):
            zorbel.compare(cube, bunny, b_to_a=bad)
        with pytest.raises(ValueError, match="b_to_a"):
            zorbel.hausdorff(cube, bunny, b_to_a=bad)
    with pytest.raises(TypeError, match="b_to_a"):
        zorbel.hausdorff(cube, bunny, b_to_a=np.array([["1"] * 4] * 4))


def test_vertex_distances_are_the_closest_distances_of_the_vertices(bunny):
    # The cube's corners are integers at either unit: measured as floats they are the same points.
    cube = zorbel.Mesh.load(CUBE)
    near = bunny.vertex_distances(cube)
    assert near.shape == (len(bunny.vertices),)
    # Each vertex's distance, measured in double precision from the integer vertex, is the distance
    # that closest_points gives for the same point as a float, up to the float rounding of the point.
    by_points = cube.closest_points(bunny.vertices).distance
    assert np.allclose(near, by_points, rtol=0, atol=1e-6)
    corners = cube.vertex_distances(bunny)
    assert np.array_equal(corners, bunny.closest_points(cube.vertices).distance)
