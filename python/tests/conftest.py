"""Shared fixtures of the zorbel package's tests: the test meshes, and the zorbel tool to compare with."""

import os
import pathlib
import subprocess

import numpy as np
import pytest

import zorbel

DATA = pathlib.Path(os.environ.get("OZBL_TEST_DATA", pathlib.Path(__file__).resolve().parents[2] / "tests"))
BUNNY = DATA / "data" / "stl" / "bunny.bin.stl"
CUBE = DATA / "data" / "stl" / "polytopes" / "cube.bin.stl"
LOW = DATA / "tools" / "data" / "low.stl"
HIGH = DATA / "tools" / "data" / "high.stl"
ROW = DATA / "tools" / "data" / "row.stl"


def number(x):
    """A float as the tool prints it (%.17g)."""
    return "%.17g" % x


def write_points(path, points):
    """Query points as the tool reads them: one x,y,z per line, each float32 written so that strtof
    gives it back exactly."""
    points = np.asarray(points, dtype=np.float32)
    with open(path, "w") as out:
        out.write("x,y,z\n")
        for p in points:
            out.write(",".join("%.9g" % float(c) for c in p) + "\n")
    return str(path)


def points_around(mesh, n, seed, spread=0.2):
    """n float32 points in the box around a mesh's vertices, widened by `spread` of its size on
    each side, and n more near its vertices (within 1% of the box)."""
    rng = np.random.default_rng(seed)
    v = mesh.vertices
    lo, hi = v.min(axis=0), v.max(axis=0)
    size = hi - lo
    box = rng.uniform(lo - spread * size, hi + spread * size, size=(n, 3))
    near = v[rng.integers(0, len(v), n)] + rng.normal(scale=0.01 * size.max(), size=(n, 3))
    return np.concatenate([box, near]).astype(np.float32)


@pytest.fixture(scope="session")
def tool():
    """Runs the zorbel tool and returns its standard output, or its standard error when it is to fail
    with `status`; skips without the tool."""
    binary = os.environ.get("ZORBEL_TOOL")
    if not binary:
        pytest.skip("the zorbel tool is not built (ZORBEL_TOOL is not set)")

    def run(*arguments, status=0):
        done = subprocess.run([binary, *map(str, arguments)], capture_output=True, text=True)
        assert done.returncode == status, done.stderr
        return done.stdout if status == 0 else done.stderr

    return run


@pytest.fixture(scope="session")
def bunny():
    return zorbel.Mesh.load(BUNNY)
