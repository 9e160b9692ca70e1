#!/usr/bin/env python3
"""Time per case of the segmentation metrics on two surfaces of about a million triangles each,
three ways: the tool (zorbel compare), the package (zorbel.Mesh.load and zorbel.compare) and the
cohort command (python3 -m zorbel.evaluate), on all cores and on one.

The surfaces are two bumpy spheres of tools/meshgen, radius 50, seeds 1 and 2, 1,002,252 triangles
each (the pair of the Hausdorff peers benchmark), written once by ozbl_python_bench_inputs
--sphere-pair; --meshes A B takes two other files. Seed 2 is the prediction (A), seed 1 the
reference (B), as python3 -m zorbel.evaluate compares them. Every way computes the same figures
(GetSegmentationMetrics: the Hausdorff bracket, the statistics, both HD95, MASD, NSD at 1 and 2),
from reading the files to the last figure, and the script checks that they agree to the last
digit. Each time is the best of --reps runs (the median in brackets):

- zorbel compare A B --threads T: the whole command (start, reading both files, trees, figures);
- zorbel.Mesh.load of both files, then zorbel.compare(a, b, threads=T) on the fresh meshes (their
  trees are built inside), each timed, and both together;
- python3 -m zorbel.evaluate on a PAIRS.csv of that one case with --jobs 1 --threads T: the whole
  command (a fresh interpreter, imports, the case, the CSVs and the box plot);
- with --cohort K (default 8; 0 leaves it out): evaluate on K copies of the case with its defaults
  (as many cases at once as cores, one thread each), the time per case being the total over K. Each
  running case holds its two meshes and their trees (a peak of about 0.4 GB a case for this pair).

Run on a quiet machine:

    cmake --build --preset default --target zorbel ozbl_python ozbl_python_bench_inputs
    PYTHONPATH=build/python /usr/bin/python3 bench/python/case_times.py > build/case-times.md

It prints Markdown tables for docs/evaluation.md.
"""

import argparse
import csv
import math
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time

import zorbel

ROOT = pathlib.Path(__file__).resolve().parents[2]


def timed(work, reps):
    """(best, median) seconds of `reps` runs of work(), and its last result."""
    times, result = [], None
    for _ in range(reps):
        start = time.perf_counter()
        result = work()
        times.append(time.perf_counter() - start)
    return (min(times), statistics.median(times)), result


def tool_figures(text):
    return {name: float(value) for name, value in (line.split(",", 1) for line in text.splitlines() if line)}


def csv_figures(path, names):
    with open(path, newline="") as f:
        rows = list(csv.DictReader(f))
    return [{n: float(row[n]) for n in names} if not row["error"] else row["error"] for row in rows]


def same(a, b):
    return a.keys() == b.keys() and all(a[k] == b[k] or (math.isnan(a[k]) and math.isnan(b[k])) for k in a)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--meshes", nargs=2, metavar=("A", "B"), type=pathlib.Path,
                        help="prediction and reference (default: the two 1M bumpy spheres)")
    parser.add_argument("--inputs", type=pathlib.Path, default=ROOT / "build" / "python-bench")
    parser.add_argument("--writer", type=pathlib.Path, default=ROOT / "build" / "bin" / "ozbl_python_bench_inputs")
    parser.add_argument("--tool", type=pathlib.Path, default=ROOT / "build" / "bin" / "zorbel")
    parser.add_argument("--triangles", type=int, default=1000000, help="of each generated sphere")
    parser.add_argument("--reps", type=int, default=3)
    parser.add_argument("--threads", type=int, nargs="+", help="thread counts (default: all cores and 1)")
    parser.add_argument("--cohort", type=int, default=8, help="copies of the case for the cohort row (0: none)")
    arguments = parser.parse_args()

    all_threads = os.cpu_count() or 1
    thread_counts = arguments.threads or [all_threads, 1]
    if arguments.meshes:
        a_path, b_path = arguments.meshes
    else:
        a_path = arguments.inputs / ("sphere-%d-seed2.stl" % arguments.triangles)
        b_path = arguments.inputs / ("sphere-%d-seed1.stl" % arguments.triangles)
        if not (a_path.exists() and b_path.exists()):
            subprocess.run([str(arguments.writer), "--sphere-pair", str(arguments.triangles), str(arguments.inputs)],
                           check=True, stdout=subprocess.DEVNULL)
    environment = dict(os.environ)
    environment["PYTHONPATH"] = os.pathsep.join([str(pathlib.Path(zorbel.__file__).parents[1])] +
                                                 ([environment["PYTHONPATH"]] if environment.get("PYTHONPATH") else []))

    rows, figures = [], {}
    with tempfile.TemporaryDirectory() as scratch:
        scratch = pathlib.Path(scratch)
        pairs = scratch / "pairs.csv"
        pairs.write_text("case,reference,prediction\npair,%s,%s\n" % (b_path.resolve(), a_path.resolve()))
        for threads in thread_counts:
            t, out = timed(lambda: subprocess.run([str(arguments.tool), "compare", "--threads", str(threads), str(a_path),
                                                    str(b_path)], check=True, capture_output=True, text=True).stdout,
                           arguments.reps)
            figures["zorbel compare, %d threads" % threads] = tool_figures(out)
            rows.append(("zorbel compare (whole command)", threads, t))

            def load():
                return zorbel.Mesh.load(a_path), zorbel.Mesh.load(b_path)

            loads, compares, totals = [], [], []
            for _ in range(arguments.reps):
                start = time.perf_counter()
                a, b = load()
                loaded = time.perf_counter()
                f = zorbel.compare(a, b, threads=threads)
                done = time.perf_counter()
                loads.append(loaded - start)
                compares.append(done - loaded)
                totals.append(done - start)
                del a, b
            figures["zorbel.compare, %d threads" % threads] = {k: float(v) for k, v in f.items()}
            for what, times in (("zorbel.Mesh.load, both files", loads), ("zorbel.compare on fresh meshes", compares),
                                ("Python: both together", totals)):
                rows.append((what, threads, (min(times), statistics.median(times))))

            out = scratch / ("one-%d.csv" % threads)
            t, _ = timed(lambda: subprocess.run([sys.executable, "-m", "zorbel.evaluate", str(pairs), "--out", str(out),
                                                  "--jobs", "1", "--threads", str(threads)],
                                                 check=True, capture_output=True, env=environment), arguments.reps)
            rows.append(("python3 -m zorbel.evaluate, one case (whole command)", threads, t))
            names = list(figures["zorbel compare, %d threads" % threads])
            (case,) = csv_figures(out, names)
            figures["zorbel.evaluate, %d threads" % threads] = case

        cohort = None
        if arguments.cohort > 0:
            pairs_k = scratch / "cohort.csv"
            pairs_k.write_text("case,reference,prediction\n" + "".join(
                "pair%d,%s,%s\n" % (k, b_path.resolve(), a_path.resolve()) for k in range(arguments.cohort)))
            out = scratch / "cohort-results.csv"
            start = time.perf_counter()
            subprocess.run([sys.executable, "-m", "zorbel.evaluate", str(pairs_k), "--out", str(out)], check=True,
                           capture_output=True, env=environment)
            cohort = time.perf_counter() - start
            for k, case in enumerate(csv_figures(out, names)):
                figures["zorbel.evaluate cohort, case %d" % k] = case

    triangles = (zorbel.Mesh.load(a_path).triangle_count, zorbel.Mesh.load(b_path).triangle_count)
    print("Machine: %d cores; Python %s. Case: %s (%d triangles) against %s (%d triangles); best of %d runs"
          " (median in brackets), seconds.\n" % (all_threads, sys.version.split()[0], a_path.name, triangles[0], b_path.name,
                                                 triangles[1], arguments.reps))
    print("| way | %s |" % " | ".join("%d thread%s" % (t, "" if t == 1 else "s") for t in thread_counts))
    print("|---|%s" % ("---|" * len(thread_counts)))
    for what in dict.fromkeys(r[0] for r in rows):
        cells = {threads: t for w, threads, t in rows if w == what}
        print("| %s | %s |" % (what, " | ".join("%.2f (%.2f)" % cells[t] for t in thread_counts)))
    if cohort is not None:
        print("\nCohort: %d copies of the case through python3 -m zorbel.evaluate with its defaults (%d cases at once,"
              " one thread each): %.1f s in all, %.2f s per case." % (arguments.cohort, min(arguments.cohort, all_threads),
                                                                       cohort, cohort / arguments.cohort))
    reference_name, reference = next(iter(figures.items()))
    differing = [name for name, f in figures.items() if not (isinstance(f, dict) and same(f, reference))]
    print("\nFigures: %s." % ("every way and thread count gives the same, to the last digit" if not differing else
                             "DIFFER from %s in: %s" % (reference_name, "; ".join(differing))))
    shown = ("hausdorff_lower", "hausdorff_upper", "hd95_pooled", "hd95_max", "mean_symmetric", "masd", "nsd_1", "nsd_2")
    print("\n| " + " | ".join(shown) + " |\n|" + "---|" * len(shown))
    print("| " + " | ".join("%.6g" % reference[k] for k in shown if k in reference) + " |")
    return 1 if differing else 0


if __name__ == "__main__":
    sys.exit(main())
