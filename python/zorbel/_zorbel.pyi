"""Type stubs of the zorbel extension (see the docstrings for what each call does)."""

import os
from typing import Literal, Optional, Sequence, Union

import numpy as np
import numpy.typing as npt

_Points = npt.ArrayLike
_Sign = Literal["auto", "normal", "winding"]

class MeshNotClosedError(ValueError):
    boundary_edges: int
    non_manifold_edges: int
    misoriented_edges: int

class OperationCancelled(RuntimeError):
    """A call cancelled before it finished, by something other than Ctrl-C (which raises
    KeyboardInterrupt); the call gave no answer and the meshes stay usable."""

class ClosestPoints:
    @property
    def distance(self) -> npt.NDArray[np.float64]: ...
    @property
    def triangle(self) -> npt.NDArray[np.int64]: ...
    @property
    def point(self) -> npt.NDArray[np.float64]: ...
    @property
    def feature(self) -> npt.NDArray[np.str_]: ...
    def __len__(self) -> int: ...

class DirectedHausdorff:
    @property
    def lower(self) -> float: ...
    @property
    def upper(self) -> float: ...
    @property
    def witness(self) -> npt.NDArray[np.float64]: ...
    @property
    def tolerance(self) -> float: ...
    @property
    def measured_points(self) -> int: ...

class Hausdorff:
    @property
    def lower(self) -> float: ...
    @property
    def upper(self) -> float: ...
    @property
    def ab(self) -> DirectedHausdorff: ...
    @property
    def ba(self) -> DirectedHausdorff: ...

class Mesh:
    def __init__(self, vertices: npt.ArrayLike, faces: npt.ArrayLike, ie: int = 1000) -> None: ...
    @staticmethod
    def load(path: Union[str, os.PathLike[str]], ie: int = 1000) -> Mesh: ...
    @property
    def ie(self) -> int: ...
    @property
    def triangle_count(self) -> int: ...
    @property
    def source(self) -> Optional[str]: ...
    @property
    def vertices(self) -> npt.NDArray[np.float64]: ...
    @property
    def faces(self) -> npt.NDArray[np.int64]: ...
    def closest_points(
        self, points: _Points, max_distance: float = ..., threads: Optional[int] = None
    ) -> ClosestPoints: ...
    def signed_distance(
        self, points: _Points, sign: _Sign = "auto", max_distance: float = ..., threads: Optional[int] = None
    ) -> npt.NDArray[np.float64]: ...
    def inside(self, points: _Points, sign: _Sign = "auto", threads: Optional[int] = None) -> npt.NDArray[np.bool_]: ...
    def vertex_distances(self, other: Mesh, threads: Optional[int] = None) -> npt.NDArray[np.float64]: ...

def hausdorff(
    a: Mesh,
    b: Mesh,
    tolerance: Optional[float] = None,
    threads: Optional[int] = None,
    b_to_a: Optional[npt.ArrayLike] = None,
) -> Hausdorff: ...
def compare(
    a: Mesh,
    b: Mesh,
    tolerance: Optional[float] = None,
    samples_per_area: Optional[float] = None,
    threads: Optional[int] = None,
    nsd_tolerances: Sequence[float] = (1.0, 2.0),
    b_to_a: Optional[npt.ArrayLike] = None,
) -> dict[str, float]: ...
