"""Ctrl-C during a long call: the call stops within moments with KeyboardInterrupt, and the mesh it
ran on answers the next call as a mesh that was never interrupted."""

import os
import signal
import subprocess
import sys
import textwrap
import time

import pytest

# Run by a fresh interpreter, so that its Ctrl-C reaches nothing of the test's own process. A torus
# of a million triangles, and four million points answered on one core: a call that lasts long
# after the signal is sent. Prints "started" just before the call, then what it saw.
CHILD = textwrap.dedent(
    """
    import sys
    import numpy as np
    import zorbel

    def torus(nu, nv, R, r):
        u = np.linspace(0, 2 * np.pi, nu, endpoint=False)[:, None]
        v = np.linspace(0, 2 * np.pi, nv, endpoint=False)[None, :]
        vertices = np.stack([(R + r * np.cos(v)) * np.cos(u), (R + r * np.cos(v)) * np.sin(u),
                             np.broadcast_to(r * np.sin(v), (nu, nv))], axis=-1).reshape(-1, 3)
        i, j = np.meshgrid(np.arange(nu), np.arange(nv), indexing="ij")
        a, b = i * nv + j, ((i + 1) % nu) * nv + j
        c, d = ((i + 1) % nu) * nv + (j + 1) % nv, i * nv + (j + 1) % nv
        faces = np.concatenate([np.stack([a, b, c], -1).reshape(-1, 3), np.stack([a, c, d], -1).reshape(-1, 3)])
        return vertices, faces

    call = sys.argv[1]
    vertices, faces = torus(1000, 500, 1.0, 0.3)
    mesh = zorbel.Mesh(vertices, faces)
    other = zorbel.Mesh(vertices * 1.01, faces)
    rng = np.random.default_rng(7)
    points = rng.uniform(-1.5, 1.5, size=(4_000_000, 3)).astype(np.float32)
    probe = rng.uniform(-1.5, 1.5, size=(1000, 3)).astype(np.float32)
    calls = {
        "closest_points": lambda: mesh.closest_points(points, threads=1),
        "signed_distance": lambda: mesh.signed_distance(points, threads=1),
        "winding": lambda: mesh.signed_distance(points, sign="winding", threads=1),
        "inside": lambda: mesh.inside(points, threads=1),
        "hausdorff": lambda: zorbel.hausdorff(mesh, other, tolerance=1e-7, threads=1),
        "compare": lambda: zorbel.compare(mesh, other, tolerance=1e-7, samples_per_area=1e8, threads=1),
    }
    print("started", flush=True)
    try:
        calls[call]()
        print("returned", flush=True)
    except KeyboardInterrupt:
        print("interrupted", flush=True)
    # The same queries on a mesh that nothing interrupted give the same bits.
    fresh = zorbel.Mesh(vertices, faces)
    after = (mesh.closest_points(probe).distance, mesh.signed_distance(probe), mesh.inside(probe))
    expected = (fresh.closest_points(probe).distance, fresh.signed_distance(probe), fresh.inside(probe))
    same = all(a.tobytes() == e.tobytes() for a, e in zip(after, expected))
    print("same" if same else "different", float(after[0][0]), flush=True)
    """
)


@pytest.mark.parametrize("call", ["closest_points", "signed_distance", "winding", "inside", "hausdorff", "compare"])
def test_ctrl_c_stops_a_long_call_and_the_mesh_answers_after(call):
    child = subprocess.Popen([sys.executable, "-c", CHILD, call], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             text=True, env=os.environ.copy())
    try:
        assert child.stdout.readline().strip() == "started", child.stderr.read()
        time.sleep(1.0)  # well inside the call, which lasts many seconds more on one core
        child.send_signal(signal.SIGINT)
        sent = time.monotonic()
        outcome = child.stdout.readline().strip()
        stopped_after = time.monotonic() - sent
        out, err = child.communicate(timeout=300)
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
    assert outcome == "interrupted", (outcome, err)
    assert stopped_after < 10.0, stopped_after
    assert child.returncode == 0, err
    verdict = out.split()
    assert verdict[0] == "same", out
    assert 0.0 <= float(verdict[1]) < 2.0, out
