"""Surface metrics for a cohort of segmentations, one row per case.

    python3 -m zorbel.evaluate PAIRS.csv --out RESULTS.csv

PAIRS.csv holds a header and one line per case: case,reference,prediction[,label]. Reference and
prediction are mesh files (STL, PLY, OBJ, OFF) or NIfTI label volumes (.nii, .nii.gz), whose label
(default 1) becomes a surface by zorbel.eval.surface_from_mask; relative paths are taken from the
folder of PAIRS.csv. Each case is zorbel.compare(prediction, reference): *_ab figures measure the
prediction against the reference, *_ba the reverse. RESULTS.csv gets every figure of
`zorbel compare` per case in PAIRS order, printed with %.17g, and an `error` column: a case that
fails (a missing file, an empty label) leaves its message there and its figures empty, and the rest
run on (the exit status is then 1). Beside it go RESULTS-summary.csv (the median and quartiles of each figure over the cases
without error) and RESULTS.png (box plots of the distances and of the NSDs).

Cases run in parallel in local processes (--jobs), on a local Dask cluster (--dask-workers N), or
on a running Dask cluster (--scheduler ADDRESS, whose workers import this package); each case's
figures do not depend on where or on how many threads it ran, so the CSVs are the same either way.
"""

import argparse
import csv
import math
import os
import pathlib
import sys
import time

__all__ = ["evaluate_case", "evaluate_cohort", "main", "read_pairs"]

MESH_SUFFIXES = (".stl", ".ply", ".obj", ".off")
NIFTI_SUFFIXES = (".nii", ".nii.gz")
KEY_COLUMNS = ["case", "reference", "prediction", "label", "error"]


def read_pairs(path):
    """The cases of a PAIRS.csv as dicts with case, reference, prediction (absolute paths) and
    label (an int, 1 by default)."""
    path = pathlib.Path(path)
    folder = path.resolve().parent
    cases = []
    with open(path, newline="") as f:
        reader = csv.DictReader(f)
        missing = {"case", "reference", "prediction"} - set(reader.fieldnames or [])
        if missing:
            raise ValueError("%s: the header lacks %s" % (path, ", ".join(sorted(missing))))
        for line, row in enumerate(reader, start=2):
            label = (row.get("label") or "").strip()
            cases.append({
                "case": row["case"].strip(),
                "reference": str(folder / row["reference"].strip()),
                "prediction": str(folder / row["prediction"].strip()),
                "label": int(label) if label else 1,
            })
    names = [c["case"] for c in cases]
    if len(set(names)) != len(names):
        raise ValueError("%s: a case name appears twice" % path)
    return cases


def _surface(path, label, ie):
    import zorbel

    lower = path.lower()
    if lower.endswith(NIFTI_SUFFIXES):
        from . import eval as surfaces

        data, affine = surfaces.load_mask(path)
        return surfaces.surface_from_mask(data, affine, label=label, ie=ie)
    if lower.endswith(MESH_SUFFIXES):
        return zorbel.Mesh.load(path, ie=ie)
    raise ValueError("%s: not a mesh (%s) or NIfTI (%s) file" % (path, " ".join(MESH_SUFFIXES), " ".join(NIFTI_SUFFIXES)))


def evaluate_case(case, options):
    """The figures of one case as a dict (case columns, error, then every figure), never raising for
    a fault of the case itself: its message goes into `error`."""
    import zorbel

    row = {k: case[k] for k in ("case", "reference", "prediction", "label")}
    try:
        reference = _surface(case["reference"], case["label"], options.get("ie", 1000))
        prediction = _surface(case["prediction"], case["label"], options.get("ie", 1000))
        figures = zorbel.compare(prediction, reference, tolerance=options.get("tolerance"),
                                 samples_per_area=options.get("samples_per_area"), threads=options.get("threads"),
                                 nsd_tolerances=options.get("nsd_tolerances", [1.0, 2.0]))
        row["error"] = ""
        row.update(figures)
    except Exception as e:  # noqa: BLE001 - the case's fault goes into its row
        row["error"] = "%s: %s" % (type(e).__name__, e)
    return row


def _nsd_name(t):
    text = repr(float(t))
    return "nsd_" + (text[:-2] if text.endswith(".0") else text)


def figure_names(rows, nsd_tolerances):
    """The figures' names in their order, as zorbel.compare gave them (those of a case without
    error; the same names spelt by Python should every case have failed)."""
    for row in rows:
        if not row["error"]:
            return [k for k in row if k not in KEY_COLUMNS]
    fixed = ["hausdorff_lower", "hausdorff_upper", "hausdorff_ab_lower", "hausdorff_ab_upper", "hausdorff_ba_lower",
             "hausdorff_ba_upper", "witness_ab_x", "witness_ab_y", "witness_ab_z", "witness_ba_x", "witness_ba_y",
             "witness_ba_z", "mean_ab", "mean_ba", "mean_symmetric", "rms_ab", "rms_ba", "median_ab", "median_ba",
             "p95_ab", "p95_ba", "hd95_pooled", "hd95_max", "masd"]
    return fixed + [_nsd_name(t) for t in nsd_tolerances]


class Progress:
    """A progress bar on standard error: redrawn in place on a terminal, else a line per tenth."""

    def __init__(self, total, stream=sys.stderr):
        self.total, self.done, self.failed, self.stream = total, 0, 0, stream
        self.tty = hasattr(stream, "isatty") and stream.isatty()
        self.start = time.monotonic()
        self.shown_tenth = -1

    def step(self, failed):
        self.done += 1
        self.failed += bool(failed)
        width = 30
        filled = width * self.done // max(self.total, 1)
        text = "[%s%s] %d/%d cases, %d failed, %.0f s" % ("#" * filled, "." * (width - filled), self.done, self.total,
                                                         self.failed, time.monotonic() - self.start)
        tenth = 10 * self.done // max(self.total, 1)
        if self.tty:
            self.stream.write("\r" + text + ("\n" if self.done == self.total else ""))
        elif tenth != self.shown_tenth:
            self.stream.write(text + "\n")
        self.shown_tenth = tenth
        self.stream.flush()


def _run_local(cases, options, jobs, on_done):
    import concurrent.futures
    import multiprocessing

    if jobs == 1:
        for i, case in enumerate(cases):
            on_done(i, evaluate_case(case, options))
        return
    # Fresh interpreters rather than forks of this one, whatever it has loaded.
    with concurrent.futures.ProcessPoolExecutor(max_workers=jobs, mp_context=multiprocessing.get_context("spawn")) as pool:
        futures = {pool.submit(evaluate_case, case, options): i for i, case in enumerate(cases)}
        for future in concurrent.futures.as_completed(futures):
            on_done(futures[future], future.result())


def _run_dask(cases, options, client, on_done):
    from distributed import as_completed

    # One task per case, keyed by its position; a task whose worker dies is run again elsewhere.
    futures = [client.submit(evaluate_case, case, options, key="zorbel-case-%d-%s" % (i, case["case"]), pure=False,
                             retries=2) for i, case in enumerate(cases)]
    index = {f.key: i for i, f in enumerate(futures)}
    for future in as_completed(futures):
        on_done(index[future.key], future.result())


def evaluate_cohort(cases, options, jobs=None, scheduler=None, dask_workers=None, progress=None):
    """Every case's row (see evaluate_case), in the order of `cases`."""
    rows = [None] * len(cases)

    def on_done(i, row):
        rows[i] = row
        if progress:
            progress.step(row["error"])

    if scheduler or dask_workers:
        from distributed import Client, LocalCluster

        if scheduler:
            with Client(scheduler) as client:
                _run_dask(cases, options, client, on_done)
        else:
            with LocalCluster(n_workers=dask_workers, threads_per_worker=1, processes=True, dashboard_address=None) as cluster, \
                    Client(cluster) as client:
                _run_dask(cases, options, client, on_done)
    else:
        _run_local(cases, options, jobs or os.cpu_count() or 1, on_done)
    return rows


def _number(x):
    return "" if x is None or x == "" else "%.17g" % x


def write_results(path, rows, names):
    with open(path, "w", newline="") as f:
        writer = csv.writer(f, lineterminator="\n")
        writer.writerow(KEY_COLUMNS + names)
        for row in rows:
            writer.writerow([row["case"], row["reference"], row["prediction"], row["label"], row["error"]]
                            + [_number(row.get(n)) for n in names])


def summarise(rows, names):
    """Per figure: the number of cases without error, the first quartile, the median and the third
    quartile (linear interpolation between order statistics)."""
    import numpy as np

    good = [r for r in rows if not r["error"]]
    summary = []
    for name in names:
        values = np.array([r[name] for r in good], dtype=np.float64)
        q1, median, q3 = np.percentile(values, [25, 50, 75]) if len(values) else (math.nan,) * 3
        summary.append((name, len(values), q1, median, q3))
    return summary


def write_summary(path, summary):
    with open(path, "w", newline="") as f:
        writer = csv.writer(f, lineterminator="\n")
        writer.writerow(["figure", "cases", "q1", "median", "q3"])
        for name, n, q1, median, q3 in summary:
            writer.writerow([name, n, _number(q1), _number(median), _number(q3)])


def plot(path, rows, names):
    """Box plots over the cases without error: the distances (length unit) and the NSDs."""
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    good = [r for r in rows if not r["error"]]
    distances = [n for n in ("hausdorff_upper", "hd95_pooled", "hd95_max", "mean_symmetric", "masd") if n in names]
    nsds = [n for n in names if n.startswith("nsd_")]
    figure, axes = plt.subplots(1, 2, figsize=(10, 4.5), gridspec_kw={"width_ratios": [len(distances), max(len(nsds), 1)]})
    for ax, group, unit in ((axes[0], distances, "distance (length unit)"), (axes[1], nsds, "NSD")):
        ax.boxplot([[r[n] for r in good] for n in group], labels=group, showfliers=True)
        ax.set_ylabel(unit)
        ax.tick_params(axis="x", labelrotation=30)
        ax.grid(axis="y", alpha=0.3)
    axes[1].set_ylim(-0.02, 1.02)
    figure.suptitle("%d cases (%d failed)" % (len(good), len(rows) - len(good)))
    figure.tight_layout()
    figure.savefig(path, dpi=100)
    plt.close(figure)


def _tolerances(text):
    values = [float(t) for t in text.split(",")]
    if any(not (t >= 0) or math.isinf(t) for t in values):
        raise argparse.ArgumentTypeError("tolerances must be numbers of 0 or more")
    return values


def main(argv=None):
    parser = argparse.ArgumentParser(prog="python3 -m zorbel.evaluate", description=__doc__.split("\n\n")[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter,
                                     epilog="\n\n".join(__doc__.split("\n\n")[2:]))
    parser.add_argument("pairs", help="PAIRS.csv: case,reference,prediction[,label]")
    parser.add_argument("--out", required=True, help="RESULTS.csv to write")
    parser.add_argument("--summary", help="the summary CSV (default: RESULTS-summary.csv)")
    parser.add_argument("--plot", help="the box-plot PNG (default: RESULTS.png)")
    parser.add_argument("--nsd-tolerance", type=_tolerances, default=[1.0, 2.0],
                        help="NSD tolerances T[,T...] in length units (default 1,2)")
    parser.add_argument("--tolerance", type=float, help="Hausdorff bracket tolerance (default: zorbel's)")
    parser.add_argument("--samples-per-area", type=float, help="samples per square length unit (default: 1M per surface)")
    parser.add_argument("--jobs", type=int, help="cases at once in local processes (default: all cores)")
    parser.add_argument("--threads", type=int, default=1, help="threads per case (default 1)")
    parser.add_argument("--scheduler", help="address of a Dask distributed scheduler to run the cases on")
    parser.add_argument("--dask-workers", type=int, help="run the cases on a local Dask cluster of this many workers")
    args = parser.parse_args(argv)

    cases = read_pairs(args.pairs)
    options = {"nsd_tolerances": args.nsd_tolerance, "tolerance": args.tolerance,
               "samples_per_area": args.samples_per_area, "threads": args.threads}
    rows = evaluate_cohort(cases, options, jobs=args.jobs, scheduler=args.scheduler, dask_workers=args.dask_workers,
                           progress=Progress(len(cases)))
    names = figure_names(rows, args.nsd_tolerance)
    out = pathlib.Path(args.out)
    write_results(out, rows, names)
    summary = summarise(rows, names)
    write_summary(args.summary or out.with_name(out.stem + "-summary.csv"), summary)
    plot(args.plot or out.with_suffix(".png"), rows, names)
    for name, n, q1, median, q3 in summary:
        if name in ("hd95_pooled", "hd95_max", "masd", "mean_symmetric", "hausdorff_upper") or name.startswith("nsd_"):
            print("%-16s median %.6g  (quartiles %.6g, %.6g; %d cases)" % (name, median, q1, q3, n))
    failed = [r for r in rows if r["error"]]
    for r in failed:
        print("%s: %s" % (r["case"], r["error"]), file=sys.stderr)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
