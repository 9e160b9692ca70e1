"""zorbel.eval.surface_from_mask on analytic shapes: a ball, a box, anisotropic voxels and an oblique
(and a mirroring) affine, against their volumes, areas and positions."""

import math

import numpy as np
import pytest

pytest.importorskip("skimage")
import zorbel
import zorbel.eval


def volume_and_area(mesh):
    v, f = mesh.vertices, mesh.faces
    a, b, c = v[f[:, 0]], v[f[:, 1]], v[f[:, 2]]
    volume = np.einsum("ij,ij->i", a, np.cross(b, c)).sum() / 6.0
    area = 0.5 * np.linalg.norm(np.cross(b - a, c - a), axis=1).sum()
    return volume, area


def ball_mask(shape, centre, radius, spacing):
    """Voxels whose centre (index times spacing) lies within `radius` of `centre` (world units)."""
    grids = np.meshgrid(*[np.arange(n) * s for n, s in zip(shape, spacing)], indexing="ij")
    return sum((g - c) ** 2 for g, c in zip(grids, centre)) <= radius**2


def closed_and_outward(mesh, inside_point):
    # sign="normal" raises MeshNotClosedError unless the mesh is closed and consistently oriented;
    # an inward mesh would call the inner point outside.
    return bool(mesh.inside(np.array([inside_point]), sign="normal")[0])


@pytest.mark.parametrize("spacing", [(1.0, 1.0, 1.0), (0.7, 1.0, 1.6)], ids=["isotropic", "anisotropic"])
def test_ball_volume_area_and_radius(spacing):
    # A ball of radius 12 mm. The level-0.5 surface of a binary volume encloses the voxel centres
    # inside, halfway to those outside: its volume is the ball's within a few per cent and its
    # vertices lie within a voxel of the sphere. The staircase of a binary mask makes the area
    # larger than the sphere's (about 7% here, 12% with the coarse voxels), never smaller.
    radius, centre = 12.0, np.array([20.0, 21.0, 19.0])
    shape = tuple(int(math.ceil(40 / s)) for s in spacing)
    mesh = zorbel.eval.surface_from_mask(ball_mask(shape, centre, radius, spacing).astype(np.uint8), np.diag([*spacing, 1.0]))
    volume, area = volume_and_area(mesh)
    assert volume == pytest.approx(4 / 3 * math.pi * radius**3, rel=0.03)
    assert 1.0 < area / (4 * math.pi * radius**2) < 1.15
    distances = np.linalg.norm(mesh.vertices - centre, axis=1)
    assert np.all(np.abs(distances - radius) <= max(spacing))
    assert closed_and_outward(mesh, centre)


def test_box_faces_lie_halfway_between_voxel_centres():
    # Label 3 fills voxels 2..6 x 3..5 x 1..8 of a volume holding other labels as well; with spacing
    # (2, 1, 0.5) its surface lies on the planes halfway outside the outer centres. Marching cubes
    # bevels the edges and corners of a binary box, so each vertex lies on one of the six planes and
    # the volume falls short of the box's by the bevels: 1/8 voxel cross-section along each edge.
    mask = np.zeros((10, 8, 12), dtype=np.int16)
    mask[2:7, 3:6, 1:9] = 3
    mask[8:, :, :] = 1
    spacing = np.array([2.0, 1.0, 0.5])
    mesh = zorbel.eval.surface_from_mask(mask, np.diag([*spacing, 1.0]), label=3)
    low = (np.array([2, 3, 1]) - 0.5) * spacing
    high = (np.array([6, 5, 8]) + 0.5) * spacing
    v = mesh.vertices
    assert np.all(v >= low - 1e-6) and np.all(v <= high + 1e-6)
    on_a_plane = np.isclose(v, low, atol=1e-5) | np.isclose(v, high, atol=1e-5)
    assert on_a_plane.any(axis=1).all()
    n = np.array([5, 3, 8])
    bevels = sum(0.125 * n[k] * 4 for k in range(3))  # voxel units, 4 edges along each axis
    volume, _ = volume_and_area(mesh)
    voxel = spacing.prod()
    assert n.prod() * voxel - volume == pytest.approx(bevels * voxel, rel=0.2)
    assert closed_and_outward(mesh, (low + high) / 2)


@pytest.mark.parametrize("mirror", [1.0, -1.0], ids=["oblique", "oblique-mirrored"])
def test_oblique_affine_maps_every_vertex(mirror):
    # The same mask under an oblique affine (rotation, anisotropic scale, shear, translation, and a
    # mirror) gives the identity's vertices mapped by that affine, the volume scaled by |det|, and
    # faces still outwards.
    mask = ball_mask((24, 24, 24), (11.5, 12.0, 11.0), 8.0, (1, 1, 1))
    plain = zorbel.eval.surface_from_mask(mask, np.eye(4))
    angle = 0.4
    rotation = np.array([[math.cos(angle), -math.sin(angle), 0], [math.sin(angle), math.cos(angle), 0], [0, 0, 1]])
    linear = rotation @ np.array([[0.8, 0.1, 0.0], [0.0, 1.2, 0.0], [0.0, 0.0, 2.5 * mirror]])
    affine = np.eye(4)
    affine[:3, :3], affine[:3, 3] = linear, [-30.0, 12.5, 100.0]
    oblique = zorbel.eval.surface_from_mask(mask, affine)
    np.testing.assert_allclose(oblique.vertices, plain.vertices @ linear.T + affine[:3, 3], atol=2e-3)
    assert volume_and_area(oblique)[0] == pytest.approx(volume_and_area(plain)[0] * abs(np.linalg.det(linear)), rel=1e-4)
    assert closed_and_outward(oblique, linear @ [11.5, 12.0, 11.0] + affine[:3, 3])


def test_refuses_bad_input():
    with pytest.raises(ValueError, match="3D"):
        zorbel.eval.surface_from_mask(np.ones((3, 3)), np.eye(4))
    with pytest.raises(ValueError, match="label"):
        zorbel.eval.surface_from_mask(np.ones((3, 3, 3)), np.eye(4), label=2)
    with pytest.raises(ValueError, match="invertible"):
        zorbel.eval.surface_from_mask(np.ones((3, 3, 3)), np.diag([1.0, 0.0, 1.0, 1.0]))
    # A label touching the border is closed all the same.
    mesh = zorbel.eval.surface_from_mask(np.ones((3, 3, 3), dtype=bool), np.eye(4))
    assert closed_and_outward(mesh, (1.0, 1.0, 1.0))


def test_nifti_round_trip(tmp_path):
    nibabel = pytest.importorskip("nibabel")
    mask = ball_mask((20, 20, 20), (10, 10, 10), 6.0, (1, 1, 1)).astype(np.uint8) * 2
    affine = np.diag([0.5, 0.75, 1.25, 1.0])
    affine[:3, 3] = [1, 2, 3]
    nibabel.save(nibabel.Nifti1Image(mask, affine), str(tmp_path / "m.nii.gz"))
    data, read_affine = zorbel.eval.load_mask(tmp_path / "m.nii.gz")
    np.testing.assert_array_equal(data, mask)
    np.testing.assert_allclose(read_affine, affine)
    a = zorbel.eval.surface_from_mask(data, read_affine, label=2)
    b = zorbel.eval.surface_from_mask(mask, affine, label=2)
    np.testing.assert_array_equal(a.vertices, b.vertices)
