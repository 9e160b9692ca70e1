"""python3 -m zorbel.evaluate on a small synthetic cohort: NIfTI masks and mesh files, a failing
case in its row, the summary and the plot; the same CSVs from local processes and from a Dask
cluster of two workers on the loopback."""

import csv
import os
import subprocess
import sys

import numpy as np
import pytest

pytest.importorskip("skimage")
nibabel = pytest.importorskip("nibabel")
import zorbel
import zorbel.eval
import zorbel.evaluate
from conftest import HIGH, LOW


def ball(shape, centre, radius):
    grids = np.meshgrid(*[np.arange(n) for n in shape], indexing="ij")
    return (sum((g - c) ** 2 for g, c in zip(grids, centre)) <= radius**2).astype(np.uint8)


@pytest.fixture(scope="module")
def cohort(tmp_path_factory):
    folder = tmp_path_factory.mktemp("cohort")
    affine = np.diag([0.8, 0.8, 1.5, 1.0])
    lines = ["case,reference,prediction,label"]
    for i, (shift, radius) in enumerate([(0, 6), (1, 6), (0, 7), (2, 5)]):
        reference = ball((24, 24, 20), (12, 12, 10), 6) * 2  # label 2, with label 1 beside it
        reference[:2] = 1
        prediction = ball((24, 24, 20), (12 + shift, 12, 10), radius) * 2
        nibabel.save(nibabel.Nifti1Image(reference, affine), str(folder / ("ref%d.nii.gz" % i)))
        nibabel.save(nibabel.Nifti1Image(prediction, affine), str(folder / ("pred%d.nii" % i)))
        lines.append("c%d,ref%d.nii.gz,pred%d.nii,2" % (i, i, i))
    lines.append("planes,%s,%s," % (LOW, HIGH))
    lines.append("missing,ref0.nii.gz,nothing.nii.gz,2")
    lines.append("nolabel,ref0.nii.gz,pred0.nii,7")
    (folder / "pairs.csv").write_text("\n".join(lines) + "\n")
    return folder


def run(folder, out, *extra):
    done = subprocess.run([sys.executable, "-m", "zorbel.evaluate", str(folder / "pairs.csv"), "--out", str(folder / out),
                           "--samples-per-area", "20", *extra], capture_output=True, text=True, env=os.environ.copy())
    return done


def rows(path):
    with open(path, newline="") as f:
        return list(csv.DictReader(f))


def test_one_row_per_case_errors_in_their_rows(cohort):
    done = run(cohort, "local.csv", "--jobs", "2")
    assert done.returncode == 1, done.stderr  # two cases failed, and said so
    got = rows(cohort / "local.csv")
    assert [r["case"] for r in got] == ["c0", "c1", "c2", "c3", "planes", "missing", "nolabel"]
    by_case = {r["case"]: r for r in got}
    assert "nothing.nii.gz" in by_case["missing"]["error"] and by_case["missing"]["hd95_pooled"] == ""
    assert "label 7" in by_case["nolabel"]["error"]
    for name in ("c0", "c1", "c2", "c3", "planes"):
        assert by_case[name]["error"] == ""
    assert list(got[0])[-5:] == ["hd95_pooled", "hd95_max", "masd", "nsd_1", "nsd_2"]
    # A mask against itself: 0 up to rounding, NSD 1.
    assert float(by_case["c0"]["hd95_pooled"]) < 1e-6 and float(by_case["c0"]["masd"]) < 1e-6
    assert float(by_case["c0"]["nsd_1"]) == 1.0
    # Shifted by one voxel (0.8 mm) along x: nowhere farther than that, the NSD at 1 mm complete.
    assert 0.3 < float(by_case["c1"]["masd"]) <= 0.8 + 1e-6
    assert float(by_case["c1"]["hausdorff_upper"]) < 0.81 and float(by_case["c1"]["nsd_1"]) == 1.0
    # The planes are 10 apart everywhere: figures the same as zorbel.compare's, nothing within 2.
    direct = zorbel.compare(zorbel.Mesh.load(HIGH), zorbel.Mesh.load(LOW), samples_per_area=20, threads=1)
    assert by_case["planes"]["hd95_max"] == "%.17g" % direct["hd95_max"]
    assert float(by_case["planes"]["nsd_2"]) == 0.0
    assert "7/7 cases, 2 failed" in done.stderr

    summary = rows(cohort / "local-summary.csv")
    masd = next(s for s in summary if s["figure"] == "masd")
    values = sorted(float(by_case[c]["masd"]) for c in ("c0", "c1", "c2", "c3", "planes"))
    assert masd["cases"] == "5" and float(masd["median"]) == values[2]
    assert float(masd["q1"]) <= float(masd["median"]) <= float(masd["q3"])
    assert (cohort / "local.png").read_bytes().startswith(b"\x89PNG")

    serial = run(cohort, "serial.csv", "--jobs", "1")
    assert (cohort / "serial.csv").read_text() == (cohort / "local.csv").read_text(), serial.stderr


@pytest.mark.parametrize("affine", [np.diag([0.8, 0.8, 1.5, 1.0]),
                                    np.array([[0.6, -0.3, 0.1, 5.0], [0.3, 0.7, 0.0, -2.0], [0.0, 0.2, 1.4, 1.0], [0, 0, 0, 1]])],
                         ids=["anisotropic", "oblique"])
def test_a_mask_against_itself_is_exactly_zero(tmp_path, affine):
    # The same mask gives the same integer corners, and a triangle with the same corners as one of
    # the other surface lies in it: every distance is exactly 0, not the rounding allowance.
    mask = ball((24, 24, 20), (12, 11, 9), 6) * 2
    mask[:2] = 1
    nibabel.save(nibabel.Nifti1Image(mask, affine), str(tmp_path / "mask.nii.gz"))
    nibabel.save(nibabel.Nifti1Image(mask.copy(), affine), str(tmp_path / "copy.nii"))
    case = {"case": "self", "reference": str(tmp_path / "mask.nii.gz"), "prediction": str(tmp_path / "copy.nii"),
            "label": 2}
    row = zorbel.evaluate.evaluate_case(case, {"samples_per_area": 20, "nsd_tolerances": [0.0, 1.0]})
    assert row["error"] == ""
    for name in ("hausdorff_lower", "hausdorff_upper", "hausdorff_ab_upper", "hausdorff_ba_upper", "hd95_pooled",
                 "hd95_max", "masd", "mean_symmetric", "p95_ab", "p95_ba"):
        assert row[name] == 0.0, name
    assert row["nsd_0"] == 1.0 and row["nsd_1"] == 1.0

    surface = zorbel.eval.surface_from_mask(mask, affine, label=2)
    figures = zorbel.compare(surface, zorbel.eval.surface_from_mask(mask, affine, label=2))
    assert figures["hausdorff_upper"] == 0.0 and figures["masd"] == 0.0 and figures["nsd_1"] == 1.0


def test_dask_cluster_gives_the_same_csv(cohort):
    distributed = pytest.importorskip("distributed")
    assert run(cohort, "local.csv", "--jobs", "2").returncode == 1
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                                  dashboard_address=None) as cluster:
        done = run(cohort, "dask.csv", "--scheduler", cluster.scheduler_address)
    assert done.returncode == 1, done.stderr
    assert (cohort / "dask.csv").read_text() == (cohort / "local.csv").read_text()
    assert (cohort / "dask-summary.csv").read_text() == (cohort / "local-summary.csv").read_text()


def test_a_worker_killed_mid_run_loses_no_case(cohort):
    # Eight slower cases (denser sampling) on two workers; once the first case is in, one worker
    # is killed outright. Its cases run again on the other (or on its restarted self): every row is
    # there and the same as from local processes.
    distributed = pytest.importorskip("distributed")
    import signal

    lines = (cohort / "pairs.csv").read_text().splitlines()
    slow = ["case,reference,prediction,label"] + ["s%d,%s" % (i, lines[1 + i % 4].split(",", 1)[1]) for i in range(8)]
    (cohort / "slow.csv").write_text("\n".join(slow) + "\n")

    def command(*extra):
        return [sys.executable, "-m", "zorbel.evaluate", str(cohort / "slow.csv"), "--samples-per-area", "3000", *extra]

    local = subprocess.run(command("--out", str(cohort / "slow-local.csv"), "--jobs", "2"), capture_output=True, text=True)
    assert local.returncode == 0, local.stderr
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                                  dashboard_address=None) as cluster, distributed.Client(cluster) as client:
        pids = list(client.run(os.getpid).values())
        run = subprocess.Popen(command("--out", str(cohort / "slow-dask.csv"), "--scheduler", cluster.scheduler_address),
                               stderr=subprocess.PIPE, text=True)
        first = run.stderr.readline()
        assert "1/8 cases" in first, first  # seven cases still to come
        os.kill(pids[0], signal.SIGKILL)
        rest = run.stderr.read()
        assert run.wait(timeout=120) == 0, first + rest
    assert (cohort / "slow-dask.csv").read_text() == (cohort / "slow-local.csv").read_text()
