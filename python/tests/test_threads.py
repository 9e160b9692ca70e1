"""The same answers to the last bit on any number of threads, and from many Python threads at once,
on meshes of one unit or of several."""

import sys
import threading
import time

import numpy as np

import zorbel
from conftest import BUNNY, CUBE, points_around


def same(a, b):
    """Equal to the bit, NaNs included."""
    return a.dtype == b.dtype and a.shape == b.shape and a.tobytes() == b.tobytes()


def answers(mesh, points, threads, other):
    r = mesh.closest_points(points, threads=threads)
    return {
        "distance": r.distance, "triangle": r.triangle, "point": r.point, "feature": r.feature,
        "bounded": mesh.closest_points(points, max_distance=0.01, threads=threads).distance,
        "signed": mesh.signed_distance(points, threads=threads),
        "winding": mesh.signed_distance(points, sign="winding", threads=threads),
        "inside": mesh.inside(points, threads=threads),
        "vertices": mesh.vertex_distances(other, threads=threads),
        "compare": np.array(list(zorbel.compare(mesh, other, tolerance=0.001, samples_per_area=2000.0, threads=threads).values())),
    }


def test_threads_change_no_bit(bunny):
    cube = zorbel.Mesh.load(CUBE, ie=1000)
    points = points_around(bunny, 5000, seed=3)
    everything = answers(bunny, points, None, cube)
    for threads in (1, 2, 3):
        limited = answers(bunny, points, threads, cube)
        for name in everything:
            assert same(limited[name], everything[name]), (threads, name)


def test_many_python_threads_query_meshes_of_two_units_at_once():
    # The same bunny at two units: each call must run with its own mesh's unit, whatever the
    # other threads run meanwhile. Many short calls, so that calls of both units overlap often.
    fine, coarse = zorbel.Mesh.load(BUNNY, ie=20000), zorbel.Mesh.load(BUNNY, ie=1000)
    points = points_around(fine, 8, seed=5)
    expected = {id(m): (m.closest_points(points).distance, m.signed_distance(points)) for m in (fine, coarse)}
    assert not same(expected[id(fine)][0], expected[id(coarse)][0])
    wrong = []

    def work(k):
        for i in range(1500):
            mesh = fine if (i + k) % 2 == 0 else coarse
            if i % 3 == 0:
                if not same(mesh.signed_distance(points, threads=1), expected[id(mesh)][1]):
                    wrong.append((k, i))
            elif not same(mesh.closest_points(points, threads=1).distance, expected[id(mesh)][0]):
                wrong.append((k, i))

    threads = [threading.Thread(target=work, args=(k,)) for k in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert wrong == []


def test_first_queries_from_many_threads_share_one_build():
    # A fresh mesh: its tree, numbering and sign record are built by whichever call comes first,
    # the others wait for that build; every answer is the one a lone call gives.
    points = points_around(zorbel.Mesh.load(CUBE), 500, seed=9)
    expected = zorbel.Mesh.load(BUNNY).signed_distance(points)
    for _ in range(3):
        mesh = zorbel.Mesh.load(BUNNY)
        results = [None] * 8

        def work(k):
            results[k] = mesh.signed_distance(points) if k % 2 else mesh.closest_points(points).distance

        threads = [threading.Thread(target=work, args=(k,)) for k in range(8)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        for k, r in enumerate(results):
            assert same(r, expected if k % 2 else np.abs(expected)), k


def test_other_python_threads_run_while_a_query_works(bunny):
    # With a switch interval this long the interpreter hands its lock to another thread only where
    # the running thread lets it go: the main thread runs during the query only if the query does.
    points = points_around(bunny, 500_000, seed=11)
    state = {"returned": False}

    def work():
        bunny.closest_points(points, threads=1)
        state["returned"] = True

    interval = sys.getswitchinterval()
    sys.setswitchinterval(1000.0)
    try:
        worker = threading.Thread(target=work)
        worker.start()
        time.sleep(0.001)  # the worker takes the lock and enters the query meanwhile
        ran_during_the_query = not state["returned"]
        worker.join()
    finally:
        sys.setswitchinterval(interval)
    assert ran_during_the_query
