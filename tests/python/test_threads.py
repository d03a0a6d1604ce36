"""Long steps run without the GIL, and two threads on one model take turns."""

import threading
import time

import numpy as np

import ombrive
from conftest import synthetic_area


def test_other_python_threads_run_during_a_step(tmp_path):
    m = synthetic_area(tmp_path / "area", zones=800)
    span = []

    def press():
        start = time.perf_counter()
        m.simulate()
        span.extend([start, time.perf_counter()])

    ombrive.set_thread_count(1)  # a long press
    try:
        worker = threading.Thread(target=press)
        seen = []
        worker.start()
        while worker.is_alive():
            seen.append(time.perf_counter())
        worker.join()
    finally:
        ombrive.set_thread_count(0)
    start, end = span
    # With the GIL held during the press this thread could run only at its
    # edges (one switch interval, 5 ms), never in the middle.
    middle = [t for t in seen if start + 0.4 * (end - start) < t < start + 0.6 * (end - start)]
    assert end - start > 0.02 and len(middle) > 10


def test_steps_from_two_threads_on_one_model_equal_the_same_steps_in_turn(tmp_path):
    shared = synthetic_area(tmp_path / "area", zones=20)
    alone = shared.copy()
    threads = [threading.Thread(target=shared.simulate, args=(3,)) for _ in range(2)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    alone.simulate(6)
    for name in ombrive.MATRIX_NAMES:
        assert np.array_equal(shared.matrix(name), alone.matrix(name)), name


def test_thread_count_does_not_change_results(tmp_path):
    base = synthetic_area(tmp_path / "area", zones=40)
    results = []
    try:
        for threads in (1, 4):
            ombrive.set_thread_count(threads)
            m = base.copy()
            m.calibrate_w(2)
            m.simulate(2)
            results.append(m.matrix("E").tobytes() + m.matrix("W").tobytes())
    finally:
        ombrive.set_thread_count(0)
    assert results[0] == results[1]
