"""Surfaces from label volumes, for comparing segmentations with zorbel.compare.

    import nibabel, zorbel.eval
    image = nibabel.load("case1_seg.nii.gz")
    surface = zorbel.eval.surface_from_mask(image.get_fdata(), image.affine, label=1)

The surface of a label is the level 0.5 of its indicator (1 in the label's voxels, 0 elsewhere)
with each voxel's value at its centre, traced by marching cubes (scikit-image) and trilinear between
centres; the voxel indices (i, j, k) of a centre go through the voxel-to-world affine to millimetres,
as NIfTI defines it. The volume is padded with one voxel of background on every side first, so that
a label touching the border still gives a closed surface; the faces are oriented outwards (the
signed volume is positive, also under an affine that mirrors).
"""

import numpy as np

__all__ = ["load_mask", "surface_from_mask"]


def load_mask(path):
    """The voxel array and voxel-to-world affine of a NIfTI file (nibabel), the array unscaled as
    stored where it is integer."""
    import nibabel

    image = nibabel.load(str(path))
    data = np.asanyarray(image.dataobj)
    if data.ndim == 4 and data.shape[3] == 1:
        data = data[..., 0]
    return data, np.asarray(image.affine, dtype=np.float64)


def surface_from_mask(mask, affine, label=1, ie=1000):
    """The closed surface of the voxels of `mask` equal to `label` (or, for label=None, of every
    non-zero voxel) as a zorbel.Mesh in world units (millimetres for NIfTI).

    mask    a 3D array of labels (or booleans).
    affine  its 4x4 voxel-to-world matrix: world = affine @ (i, j, k, 1).
    ie      the integer unit of the mesh (see zorbel.Mesh).

    Raises ValueError for a mask that is not 3D, an affine that is not a finite invertible 4x4
    matrix, or a label no voxel holds.
    """
    from skimage import measure

    from ._zorbel import Mesh

    mask = np.asanyarray(mask)
    if mask.ndim != 3:
        raise ValueError("surface_from_mask: expected a 3D mask, got shape %s" % (mask.shape,))
    affine = np.asarray(affine, dtype=np.float64)
    if affine.shape != (4, 4) or not np.all(np.isfinite(affine)):
        raise ValueError("surface_from_mask: expected a finite 4x4 affine, got shape %s" % (affine.shape,))
    linear, offset = affine[:3, :3], affine[:3, 3]
    determinant = np.linalg.det(linear)
    if not abs(determinant) > 0:
        raise ValueError("surface_from_mask: the affine is not invertible")
    inside = mask != 0 if label is None else mask == label
    if not inside.any():
        raise ValueError("surface_from_mask: no voxel holds label %r" % (label,))
    padded = np.pad(inside.astype(np.float32), 1)
    vertices, faces, _, _ = measure.marching_cubes(padded, level=0.5, allow_degenerate=False)
    vertices = vertices.astype(np.float64) - 1.0  # back to the indices of the unpadded volume
    world = vertices @ linear.T + offset
    faces = faces.astype(np.int64)
    if _signed_volume(world, faces) < 0:
        faces = faces[:, [0, 2, 1]]
    return Mesh(world, faces, ie=ie)


def _signed_volume(vertices, faces):
    a, b, c = vertices[faces[:, 0]], vertices[faces[:, 1]], vertices[faces[:, 2]]
    return float(np.einsum("ij,ij->i", a, np.cross(b, c)).sum() / 6.0)
