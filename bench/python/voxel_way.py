#!/usr/bin/env python3
"""Surface metrics of label volumes the voxel way beside the mesh way, with the time of each.

The voxel way is what most segmentation tools do: the boundary voxels of each mask (in the label,
with a 6-neighbour outside it), SciPy's Euclidean distance transform with the voxel spacing from
every voxel to the other mask's boundary voxels, then at each boundary voxel its distance to the
other boundary. HD is the largest of those distances, HD95 their 95th percentile (pooled over both
boundaries, and the larger directed one), ASSD their mean over both boundaries. The mesh way is
zorbel: zorbel.eval.surface_from_mask on each mask (level 0.5 between voxel centres) and
zorbel.compare on the two surfaces (HD bracketed with a proof, the rest by area).

The masks are two balls, the prediction a ball of radius R + offset with a bump, the reference of
radius R, both centred in an N^3 volume of anisotropic voxels, whose continuous answers are known
without the bump (HD = HD95 = ASSD = offset); --no-bump keeps that case. --nifti REF PRED takes two
NIfTI files instead. --meshes A B times zorbel.compare on two mesh files as well (e.g. two 1M
triangle bumpy spheres of tools/meshgen). Run on a quiet machine:

    PYTHONPATH=build/python /usr/bin/python3 bench/python/voxel_way.py --size 512 > build/voxel-way.md

At 512^3 the process should peak at about 8 GB (SciPy's distance transform holds a feature transform
and its float64 components, about 50 bytes a voxel, besides the other mask's distances; 128^3 and
256^3 peaked at 0.22 and 1.1 GB); the last line gives the peak. It prints a Markdown table of both ways' figures and times (docs/evaluation.md explains them).
"""

import argparse
import math
import resource
import sys
import time

import numpy as np
from scipy import ndimage

import zorbel
import zorbel.eval


def balls(size, spacing, radius, offset, bump):
    """Reference and prediction masks (uint8) of the synthetic case, world units."""
    centre = (np.array([size] * 3) - 1) / 2 * spacing
    axes = [np.arange(size) * s - c for s, c in zip(spacing, centre)]
    x, y, z = np.meshgrid(*axes, indexing="ij", sparse=True)
    r = np.sqrt(x * x + y * y + z * z)
    reference = r <= radius
    outer = radius + offset
    prediction = r <= outer
    if bump:
        # A cap of height bump * outer, around +x, added to the prediction.
        d = np.sqrt((x - outer) ** 2 + y * y + z * z)
        prediction = prediction | (d <= bump * outer)
    return reference.astype(np.uint8), prediction.astype(np.uint8)


def boundary(mask):
    inside = mask.astype(bool)
    return inside & ~ndimage.binary_erosion(inside, structure=ndimage.generate_binary_structure(3, 1), border_value=0)


def voxel_way(reference, prediction, spacing):
    start = time.perf_counter()
    b_ref, b_pred = boundary(reference), boundary(prediction)
    to_ref = ndimage.distance_transform_edt(~b_ref, sampling=spacing)
    to_pred = ndimage.distance_transform_edt(~b_pred, sampling=spacing)
    d_ab, d_ba = to_ref[b_pred], to_pred[b_ref]
    both = np.concatenate([d_ab, d_ba])
    figures = {
        "hausdorff": float(both.max()),
        "hd95_pooled": float(np.percentile(both, 95)),
        "hd95_max": float(max(np.percentile(d_ab, 95), np.percentile(d_ba, 95))),
        "assd": float(both.mean()),
    }
    return figures, time.perf_counter() - start


def mesh_way(reference, prediction, affine, threads):
    start = time.perf_counter()
    a = zorbel.eval.surface_from_mask(prediction, affine)
    b = zorbel.eval.surface_from_mask(reference, affine)
    surfaces = time.perf_counter() - start
    f = zorbel.compare(a, b, threads=threads)
    total = time.perf_counter() - start
    figures = {"hausdorff": f["hausdorff_upper"], "hd95_pooled": f["hd95_pooled"], "hd95_max": f["hd95_max"],
               "assd": f["mean_symmetric"]}
    return figures, surfaces, total, a.triangle_count + b.triangle_count


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--size", type=int, default=128, help="voxels per side of the synthetic volume")
    parser.add_argument("--spacing", default="0.8,0.8,1.5", help="voxel spacing in mm")
    parser.add_argument("--offset", type=float, default=1.0, help="prediction radius minus reference radius, mm")
    parser.add_argument("--no-bump", action="store_true", help="concentric balls only (known answers)")
    parser.add_argument("--nifti", nargs=2, metavar=("REF", "PRED"), help="two NIfTI masks instead (label 1)")
    parser.add_argument("--meshes", nargs=2, metavar=("A", "B"), help="also time zorbel.compare on two mesh files")
    parser.add_argument("--threads", type=int, help="threads of zorbel (default all)")
    args = parser.parse_args()

    if args.nifti:
        reference, affine = zorbel.eval.load_mask(args.nifti[0])
        prediction, _ = zorbel.eval.load_mask(args.nifti[1])
        reference, prediction = (reference == 1).astype(np.uint8), (prediction == 1).astype(np.uint8)
        spacing = np.sqrt((affine[:3, :3] ** 2).sum(axis=0))
        case, known = " ".join(args.nifti), None
    else:
        spacing = np.array([float(s) for s in args.spacing.split(",")])
        radius = 0.35 * args.size * spacing.min()
        reference, prediction = balls(args.size, spacing, radius, args.offset, 0.0 if args.no_bump else 0.15)
        affine = np.diag([*spacing, 1.0])
        case = "balls %d^3, spacing %s mm, R = %.4g mm, offset %.4g mm%s" % (
            args.size, args.spacing, radius, args.offset, "" if args.no_bump else ", bump")
        known = args.offset if args.no_bump else None

    voxel, voxel_time = voxel_way(reference, prediction, spacing)
    mesh, surfaces_time, mesh_time, triangles = mesh_way(reference, prediction, affine, args.threads)
    print("Case: %s (%d triangles in the two surfaces)\n" % (case, triangles))
    print("| figure | voxel way (mm) | mesh way (mm) | difference (mm) |%s" % (" known (mm) |" if known is not None else ""))
    print("|---|---|---|---|%s" % ("---|" if known is not None else ""))
    for name in ("hausdorff", "hd95_pooled", "hd95_max", "assd"):
        row = "| %s | %.4f | %.4f | %+.4f |" % (name, voxel[name], mesh[name], voxel[name] - mesh[name])
        print(row + (" %.4f |" % known if known is not None else ""))
    print("\n| way | time (s) |\n|---|---|")
    print("| voxel way (boundaries, two EDTs, figures; one thread) | %.3f |" % voxel_time)
    print("| mesh way: two surfaces by marching cubes | %.3f |" % surfaces_time)
    print("| mesh way: surfaces and zorbel.compare | %.3f |" % mesh_time)
    if args.meshes:
        a, b = zorbel.Mesh.load(args.meshes[0]), zorbel.Mesh.load(args.meshes[1])
        start = time.perf_counter()
        zorbel.compare(a, b, threads=args.threads)
        print("| zorbel.compare %s %s (%d + %d triangles) | %.3f |" % (args.meshes[0], args.meshes[1], a.triangle_count,
                                                                     b.triangle_count, time.perf_counter() - start))
    # Linux gives the peak in kilobytes; the voxel way's distance transforms hold most of it.
    print("\nPeak memory of the process: %.2f GB." % (resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1e6))
    return 0


if __name__ == "__main__":
    sys.exit(main())
