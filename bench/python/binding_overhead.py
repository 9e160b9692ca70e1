#!/usr/bin/env python3
"""The cost of the Python binding: a batch of 1M closest points through zorbel.Mesh.closest_points
beside the same batch in C++, side by side, on one thread and on all.

Both sides answer the same points on the same mesh with the same bound (none) on the same number
of threads, through the same shared library:

- the inputs are those of meshqueries_closest_points_bench (a bumpy sphere of about 1M triangles at
  IE 1000 and 1M points within 1% of its box diagonal, in random order; with --shape bone the
  bone), written once by ozbl_python_bench_inputs as an STL file and raw float32 points;
- the C++ side is ozbl_python_bench_cxx_batch: it reads that STL file with the reader Mesh.load
  uses and times MeshQueries::FindClosestPoints exactly as meshqueries_closest_points_bench times
  its batch (tree and numbering built beforehand, answers stored into a vector allocated and
  touched once, in a task arena of the thread count made once);
- the Python side times the call mesh.closest_points(points, threads=T) from call to return, with
  the points as the float32 array read from the file (taken without a copy); its result arrays are
  made by the call, as users get them, and freed after the clock stops;
- the runs alternate, C++ then Python, so that both see the same machine; each figure is the best
  of --rounds runs (the median in brackets);
- both sides' distances and triangles are checked to be the same, to the last bit.

With --cxx-bench it also runs meshqueries_closest_points_bench itself (its mesh made by the
generator rather than read from the file; BM_ClosestPoints/shape:S/points:0/mode:1 and mode:2) for
the figure the performance report names. A row with the points given as float64 (converted to
float32 by the call) shows what that conversion costs. Run on a quiet machine:

    cmake --build --preset default --target ozbl_python ozbl_python_bench_inputs ozbl_python_bench_cxx_batch \\
        meshqueries_closest_points_bench
    PYTHONPATH=build/python /usr/bin/python3 bench/python/binding_overhead.py \\
        --cxx-bench build/bin/meshqueries_closest_points_bench

It prints a Markdown table for docs/performance.md.
"""

import argparse
import json
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np

import zorbel

ROOT = pathlib.Path(__file__).resolve().parents[2]
SHAPES = ["sphere", "bone"]


class CxxBatch:
    """ozbl_python_bench_cxx_batch on one mesh and its points, answering one command at a time."""

    def __init__(self, binary, mesh, points):
        self.process = subprocess.Popen([str(binary), str(mesh), str(points)], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True)

    def ask(self, command):
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()
        answer = self.process.stdout.readline()
        if not answer:
            raise RuntimeError("ozbl_python_bench_cxx_batch ended (exit %s)" % self.process.wait())
        return answer.strip()

    def time(self, threads):
        return float(self.ask("time %d" % threads))

    def answers(self, prefix):
        self.ask("answers %s" % prefix)
        return np.fromfile(prefix + ".distance", dtype=np.float64), np.fromfile(prefix + ".triangle", dtype=np.int64)

    def close(self):
        self.process.stdin.close()
        self.process.wait()


def time_python(mesh, points, threads):
    start = time.perf_counter()
    result = mesh.closest_points(points, threads=threads)
    took = time.perf_counter() - start
    del result  # freed after the clock stopped, as the C++ side keeps its answers
    return took


def reference_bench(binary, shape, reps, all_threads):
    """points/s of meshqueries_closest_points_bench's batch on 1 and on all threads (median of reps)."""
    done = subprocess.run([str(binary), "--benchmark_filter=BM_ClosestPoints/shape:%d/points:0/mode:[12]/" % shape,
                           "--benchmark_format=json", "--benchmark_repetitions=%d" % reps],
                          check=True, capture_output=True, text=True)
    rates = {}
    for run in json.loads(done.stdout)["benchmarks"]:
        if run.get("run_type") == "iteration":
            threads = 1 if "mode:1" in run["name"] else all_threads  # mode 2 runs on every core
            rates.setdefault(threads, []).append(float(run["points/s"]))
    return {threads: statistics.median(r) for threads, r in rates.items()}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--inputs", type=pathlib.Path, default=ROOT / "build" / "python-bench")
    parser.add_argument("--writer", type=pathlib.Path, default=ROOT / "build" / "bin" / "ozbl_python_bench_inputs")
    parser.add_argument("--cxx-batch", type=pathlib.Path, default=ROOT / "build" / "bin" / "ozbl_python_bench_cxx_batch")
    parser.add_argument("--cxx-bench", type=pathlib.Path, help="meshqueries_closest_points_bench, for its own figure")
    parser.add_argument("--shape", choices=SHAPES, default="sphere")
    parser.add_argument("--rounds", type=int, default=7, help="runs per figure, alternating C++ and Python")
    parser.add_argument("--threads", type=int, nargs="+", help="thread counts (default: 1 and all)")
    parser.add_argument("--limit", type=int, help="only the first N points (to try the script, not for figures)")
    arguments = parser.parse_args()

    all_threads = os.cpu_count() or 1
    thread_counts = arguments.threads or [1, all_threads]
    mesh_path = arguments.inputs / ("%s.stl" % arguments.shape)
    points_path = arguments.inputs / ("%s-near.f32" % arguments.shape)
    if not (mesh_path.exists() and points_path.exists()):
        arguments.inputs.mkdir(parents=True, exist_ok=True)
        subprocess.run([str(arguments.writer), str(arguments.inputs)], check=True, stdout=subprocess.DEVNULL)
    points = np.fromfile(points_path, dtype="<f4").reshape(-1, 3)
    with tempfile.TemporaryDirectory() as scratch:
        if arguments.limit:
            points = points[:arguments.limit]
            points_path = pathlib.Path(scratch) / "points.f32"
            points.tofile(points_path)
        as_double = points.astype(np.float64)

        cxx = CxxBatch(arguments.cxx_batch, mesh_path, points_path)
        mesh = zorbel.Mesh.load(mesh_path)
        mesh.closest_points(points[:1])  # the tree and the numbering, outside every timing
        times = {}
        for threads in thread_counts:
            for _ in range(arguments.rounds):
                times.setdefault(("C++", threads), []).append(cxx.time(threads))
                times.setdefault(("Python", threads), []).append(time_python(mesh, points, threads))
                times.setdefault(("Python, float64 points", threads), []).append(time_python(mesh, as_double, threads))

        distance, triangle = cxx.answers(str(pathlib.Path(scratch) / "cxx"))
        cxx.close()
        ours = mesh.closest_points(points)
        same = (np.array_equal(ours.distance.view(np.int64), distance.view(np.int64))
                and np.array_equal(ours.triangle, triangle))

    reference = reference_bench(arguments.cxx_bench, SHAPES.index(arguments.shape), arguments.rounds, all_threads) \
        if arguments.cxx_bench else {}

    n = len(points)
    print("Machine: %d cores; Python %s; numpy %s. Closest points for %d points near the %s (%s), no bound;"
          " best of %d alternating runs (median in brackets), in M points/s.\n"
          % (all_threads, sys.version.split()[0], np.__version__, n, arguments.shape, mesh_path.name, arguments.rounds))
    print("| threads | C++ batch | Python | Python / C++ | Python, float64 points | / C++ |%s"
          % (" meshqueries_closest_points_bench (median) |" if reference else ""))
    print("|---|---|---|---|---|---|%s" % ("---|" if reference else ""))
    for threads in thread_counts:
        best = {side: n / min(times[side, threads]) / 1e6 for side in ("C++", "Python", "Python, float64 points")}
        median = {side: n / statistics.median(times[side, threads]) / 1e6 for side in best}
        cells = ["%.2f (%.2f)" % (best[s], median[s]) for s in ("C++", "Python")]
        cells.append("%.3f (%.3f)" % (best["Python"] / best["C++"], median["Python"] / median["C++"]))
        cells.append("%.2f (%.2f)" % (best["Python, float64 points"], median["Python, float64 points"]))
        cells.append("%.3f (%.3f)" % (best["Python, float64 points"] / best["C++"],
                                      median["Python, float64 points"] / median["C++"]))
        if reference:
            cells.append("%.2f" % (reference.get(threads, float("nan")) / 1e6))
        print("| %d | %s |" % (threads, " | ".join(cells)))
    print("\nPython's answers %s the C++ batch's (distances to the last bit, triangles)."
          % ("equal" if same else "DIFFER FROM"))
    return 0 if same else 1


if __name__ == "__main__":
    sys.exit(main())
