#!/usr/bin/env python3
"""The Python package zorbel beside Open3D's RaycastingScene (Debian's python3-open3d), on the same
meshes and query points: closest points and signed distances, queries per second on one thread and
on all, the build of each one's index, and how far their answers agree (Open3D works in float32).
With --cxx-bench it also runs meshqueries_closest_points_bench on the same batch, so that the cost
of the binding shows side by side: a million points through Python against the same million in C++.

Inputs are those of meshqueries_closest_points_bench (a bumpy sphere and a bone of about a million
triangles, 1M points near each surface and 200k in each box), written once by
ozbl_python_bench_inputs. Run on a quiet machine:

    cmake --build --preset default --target ozbl_python_bench_inputs ozbl_python meshqueries_closest_points_bench
    PYTHONPATH=build/python /usr/bin/python3 bench/python/peers.py \\
        --cxx-bench build/bin/meshqueries_closest_points_bench > build/python-peers.md

It prints Markdown tables for docs/performance.md. Without Open3D (apt-get install python3-open3d)
only the zorbel rows are measured. Debian's Open3D 0.16.1 finds no ray hits (bench/peers/signed.md),
so its signed distances all read outside: its signed rows time rays that miss, and the "same side"
column of the agreement table shows it.
"""

import argparse
import json
import os
import pathlib
import subprocess
import sys
import time

import numpy as np

import zorbel

ROOT = pathlib.Path(__file__).resolve().parents[2]
SHAPES = ["sphere", "bone"]
POINTS = ["near", "uniform"]


def best_time(work, reps):
    best = float("inf")
    for _ in range(reps):
        start = time.perf_counter()
        work()
        best = min(best, time.perf_counter() - start)
    return best


def stl_arrays(path):
    """The float32 corners of a binary STL file, merged where their bits are equal, and its facets."""
    raw = np.fromfile(path, dtype=np.uint8)
    facet = np.dtype([("normal", "<f4", (3,)), ("corners", "<f4", (3, 3)), ("attribute", "<u2")])
    corners = raw[84:].view(facet)["corners"].reshape(-1, 3)
    _, first, inverse = np.unique(corners.view(np.dtype((np.void, 12))), return_index=True, return_inverse=True)
    return corners[first].copy(), inverse.ravel().reshape(-1, 3).astype(np.uint32)


def inputs(folder, binary):
    folder.mkdir(parents=True, exist_ok=True)
    if not all((folder / ("%s.stl" % s)).exists() for s in SHAPES):
        subprocess.run([str(binary), str(folder)], check=True, stdout=subprocess.DEVNULL)
    return {s: (folder / ("%s.stl" % s), {p: np.fromfile(folder / ("%s-%s.f32" % (s, p)), dtype="<f4").reshape(-1, 3)
                                          for p in POINTS}) for s in SHAPES}


def measure_zorbel(path, points, reps, all_threads):
    rows = {}
    start = time.perf_counter()
    mesh = zorbel.Mesh.load(path)
    rows["load"] = time.perf_counter() - start
    start = time.perf_counter()
    mesh.closest_points(points["near"][:1])  # the tree and the triangle numbering
    rows["build"] = time.perf_counter() - start
    start = time.perf_counter()
    mesh.signed_distance(points["near"][:1])  # the sign record
    rows["build signed"] = time.perf_counter() - start
    answers = {}
    for kind, batch in points.items():
        for threads in (1, all_threads):
            t = best_time(lambda: mesh.closest_points(batch, threads=threads), reps)
            rows["closest %s %d" % (kind, threads)] = len(batch) / t
            t = best_time(lambda: mesh.signed_distance(batch, threads=threads), reps)
            rows["signed %s %d" % (kind, threads)] = len(batch) / t
        hits = mesh.closest_points(batch)
        answers[kind] = (hits.distance, hits.triangle, mesh.signed_distance(batch))
    return rows, answers


def measure_open3d(path, points, reps, all_threads):
    import open3d as o3d

    vertices, faces = stl_arrays(path)
    rows = {}
    scenes = {}
    for threads in (1, all_threads):
        scene = o3d.t.geometry.RaycastingScene(nthreads=threads)
        scene.add_triangles(o3d.core.Tensor(vertices), o3d.core.Tensor(faces))
        scenes[threads] = scene
    start = time.perf_counter()
    scenes[all_threads].compute_closest_points(o3d.core.Tensor(points["near"][:1]))  # the BVH is built on first use
    rows["build"] = time.perf_counter() - start
    scenes[1].compute_closest_points(o3d.core.Tensor(points["near"][:1]))
    answers = {}
    for kind, batch in points.items():
        query = o3d.core.Tensor(batch)
        for threads in (1, all_threads):
            scene = scenes[threads]
            t = best_time(lambda: scene.compute_closest_points(query, nthreads=threads), reps)
            rows["closest %s %d" % (kind, threads)] = len(batch) / t
            t = best_time(lambda: scene.compute_signed_distance(query, nthreads=threads), reps)
            rows["signed %s %d" % (kind, threads)] = len(batch) / t
        hits = scenes[all_threads].compute_closest_points(query)
        distance = np.linalg.norm(hits["points"].numpy().astype(np.float64) - batch, axis=1)
        answers[kind] = (distance, hits["primitive_ids"].numpy().astype(np.int64),
                         scenes[all_threads].compute_signed_distance(query).numpy().astype(np.float64))
    return rows, answers


def cxx_batch(binary, reps, all_threads):
    """points/s of the C++ batch on the sphere's near points, on one thread and on all."""
    done = subprocess.run([str(binary), "--benchmark_filter=BM_ClosestPoints/shape:0/points:0/mode:[12]/",
                           "--benchmark_format=json", "--benchmark_repetitions=%d" % reps],
                          check=True, capture_output=True, text=True)
    best = {}
    for run in json.loads(done.stdout)["benchmarks"]:
        if run.get("run_type") != "iteration":
            continue
        threads = 1 if "mode:1" in run["name"] else all_threads  # mode 2 runs on every core
        best[threads] = max(best.get(threads, 0.0), float(run["points/s"]))
    return best


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--inputs", type=pathlib.Path, default=ROOT / "build" / "python-bench")
    parser.add_argument("--writer", type=pathlib.Path, default=ROOT / "build" / "bin" / "ozbl_python_bench_inputs")
    parser.add_argument("--reps", type=int, default=3, help="best of this many runs per figure")
    parser.add_argument("--cxx-bench", type=pathlib.Path, help="meshqueries_closest_points_bench, for the binding's cost")
    parser.add_argument("--limit", type=int, help="only the first N points of each set (to try the script, not for figures)")
    arguments = parser.parse_args()

    all_threads = os.cpu_count() or 1
    try:
        import open3d  # noqa: F401
        peers = ["zorbel", "open3d"]
    except ImportError:
        print("open3d not installed (apt-get install python3-open3d): zorbel only", file=sys.stderr)
        peers = ["zorbel"]

    print("Machine: %d cores; %s; numpy %s; best of %d runs.\n" % (all_threads, sys.version.split()[0], np.__version__, arguments.reps))
    measured = {}
    for shape, (path, points) in inputs(arguments.inputs, arguments.writer).items():
        if arguments.limit:
            points = {kind: batch[:arguments.limit] for kind, batch in points.items()}
        for peer in peers:
            measure = measure_zorbel if peer == "zorbel" else measure_open3d
            measured[shape, peer] = measure(path, points, arguments.reps, all_threads)

    print("| mesh | library | build (ms) | closest near 1 / %d threads (Mq/s) | closest uniform 1 / %d | signed near 1 / %d | signed uniform 1 / %d |"
          % ((all_threads,) * 4))
    print("|---|---|---|---|---|---|---|")
    for (shape, peer), (rows, _) in measured.items():
        cells = ["%.1f / %.1f" % (rows["%s %s 1" % (q, k)] / 1e6, rows["%s %s %d" % (q, k, all_threads)] / 1e6)
                 for q in ("closest", "signed") for k in POINTS]
        build = rows["build"] * 1e3 + rows.get("build signed", 0.0) * 1e3
        print("| %s | %s | %.0f | %s |" % (shape, peer, build, " | ".join(cells)))

    if "open3d" in peers:
        print("\nAgreement with zorbel (Open3D computes in float32):\n")
        print("| mesh | points | largest distance difference | median | same triangle | same side |")
        print("|---|---|---|---|---|---|")
        for shape in SHAPES:
            for kind in POINTS:
                dz, tz, sz = measured[shape, "zorbel"][1][kind]
                do, to, so = measured[shape, "open3d"][1][kind]
                gap = np.abs(dz - do)
                print("| %s | %s | %.3g | %.3g | %.4f | %.4f |" % (shape, kind, gap.max(), np.median(gap), np.mean(tz == to),
                                                                  np.mean(np.sign(sz) == np.sign(so))))

    if arguments.cxx_bench:
        cxx = cxx_batch(arguments.cxx_bench, arguments.reps, all_threads)
        rows = measured["sphere", "zorbel"][0]
        print("\nThe binding's cost: 1M points near the sphere, through Python and in C++ (points/s):\n")
        print("| threads | Python | C++ | Python / C++ |")
        print("|---|---|---|---|")
        for threads in sorted(cxx):
            python = rows["closest near %d" % threads]
            print("| %d | %.3g | %.3g | %.3f |" % (threads, python, cxx[threads], python / cxx[threads]))


if __name__ == "__main__":
    main()
