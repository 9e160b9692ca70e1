"""Distances between points and triangle meshes, and between meshes, with numpy arrays.

zorbel answers with the ObjectsZorbel.BL library: a bounding-box tree per mesh, built on first use
in parallel and kept for the mesh's life; every answer the same to the last bit on any number of
threads, and the same as the `zorbel` command-line tool prints for the same files.

    import zorbel
    bone = zorbel.Mesh.load("femur.stl")               # STL, PLY, OBJ or OFF
    hits = bone.closest_points(points)                 # (n, 3) array in, arrays out
    hits.distance, hits.triangle, hits.point, hits.feature, hits.barycentric, hits.normal
    bone.signed_distance(points), bone.inside(points)
    bone.signed_closest_points(points).signed_distance  # both from one search
    zorbel.hausdorff(bone, other).upper
    zorbel.compare(bone, other)["mean_symmetric"]
    bone.vertex_distances(other)                       # one distance per row of bone.vertices

Mesh          a triangle mesh from arrays (Mesh(vertices, faces, ie=1000)) or a file (Mesh.load).
ClosestPoints the answers of Mesh.closest_points.
SignedClosestPoints
              the answers of Mesh.signed_closest_points: a ClosestPoints with signed distances.
Hausdorff, DirectedHausdorff
              the bracketed Hausdorff distance of hausdorff().
MeshNotClosedError
              raised (a ValueError) for sign="normal" on a mesh that is not closed and oriented.
OperationCancelled
              raised (a RuntimeError) by a call cancelled by something other than Ctrl-C.

Ctrl-C during a long call stops it within moments: the call raises KeyboardInterrupt and gives no
answer, and every mesh stays usable.
"""

from ._zorbel import (
    ClosestPoints,
    DirectedHausdorff,
    Hausdorff,
    Mesh,
    MeshNotClosedError,
    OperationCancelled,
    SignedClosestPoints,
    compare,
    hausdorff,
)

__all__ = [
    "ClosestPoints",
    "DirectedHausdorff",
    "Hausdorff",
    "Mesh",
    "MeshNotClosedError",
    "OperationCancelled",
    "SignedClosestPoints",
    "compare",
    "hausdorff",
]
