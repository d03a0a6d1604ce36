"""ombrive.sweep on Dask distributed against ombrive-batch sweep."""

import json
import os
import subprocess
import sys
import time

import pandas as pd
import pytest

import ombrive
from conftest import run_batch

distributed = pytest.importorskip("distributed")

# Under the sanitizer build the runtime is preloaded into every process the
# cluster starts; the core is tested there without the cluster.
pytestmark = pytest.mark.skipif("asan" in os.environ.get("LD_PRELOAD", ""),
                                reason="Dask worker processes under a preloaded sanitizer")

SCENARIOS = {
    "base": "sample.OMB",
    "steps": ["simulate", "--until", "1e-5"],
    "scenarios": [
        {"name": "porto-x1.5",
         "edits": [{"matrix": "D", "rows": "Porto di Civitavecchia", "op": "scale", "value": 1.5}]},
        {"name": "costi-x1.2", "edits": [{"matrix": "Cij", "op": "scale", "value": 1.2}]},
        {"name": "beta-0.12", "beta": "0.12", "steps": ["calibrate-beta", "2", "simulate"]},
        {"name": "corto", "steps": ["simulate", "--until", "1e-12", "--max", "2"]},
        {"name": "zona", "edits": [{"matrix": "E", "rows": ["Tolfa", 0], "cols": 1,
                                    "op": "add", "value": 250}]},
    ],
}


def batch_summary(sample, tmp_path):
    (sample / "scenari.json").write_text(json.dumps(SCENARIOS))
    done = run_batch(sample, "sweep", "scenari.json", "--out", tmp_path / "out", check=False)
    assert done.returncode == 3, done.stderr  # "corto" does not settle
    return pd.read_csv(tmp_path / "out" / "summary.csv", keep_default_na=False, na_values=[""])


def same_rows(python, batch):
    order = [s["name"] for s in SCENARIOS["scenarios"]]
    assert list(python["name"]) == order
    batch = batch.set_index("name").loc[order].reset_index()
    assert list(python.columns) == list(batch.columns)
    pd.testing.assert_frame_equal(python, batch, check_exact=True)
    assert python.set_index("name").loc["corto", "status"] == "not-settled"


def test_local_cluster_of_two_processes_gives_the_batch_tools_bits(sample, tmp_path):
    batch = batch_summary(sample, tmp_path)
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster, \
            distributed.Client(cluster) as client:
        python = ombrive.sweep(str(sample / "scenari.json"), client=client)
        assert len(client.scheduler_info()["workers"]) == 2
    same_rows(python, batch)


@pytest.fixture
def scheduler_and_two_workers(tmp_path):
    """A dask-scheduler and two dask-worker processes on 127.0.0.1."""
    scheduler_file = tmp_path / "scheduler.json"
    env = dict(os.environ)
    common = ["--no-dashboard"]
    scheduler = subprocess.Popen(
        [sys.executable, "-m", "distributed.cli.dask_scheduler", "--host", "127.0.0.1",
         "--port", "0", "--scheduler-file", str(scheduler_file), *common],
        env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    processes = [scheduler]
    try:
        deadline = time.time() + 60
        while not scheduler_file.exists() and time.time() < deadline:
            time.sleep(0.1)
        assert scheduler_file.exists(), "dask-scheduler did not start"
        for _ in range(2):
            processes.append(subprocess.Popen(
                [sys.executable, "-m", "distributed.cli.dask_worker", "--scheduler-file",
                 str(scheduler_file), "--host", "127.0.0.1", "--nworkers", "1",
                 "--nthreads", "1", *common],
                env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        client = distributed.Client(scheduler_file=str(scheduler_file), timeout=60)
        client.wait_for_workers(2, timeout=60)
        yield client
        client.close()
    finally:
        for p in reversed(processes):
            p.terminate()
        for p in processes:
            try:
                p.wait(timeout=20)
            except subprocess.TimeoutExpired:
                p.kill()


def test_scheduler_and_two_worker_processes_give_the_batch_tools_bits(
        sample, tmp_path, scheduler_and_two_workers):
    client = scheduler_and_two_workers
    batch = batch_summary(sample, tmp_path)
    scenarios = dict(SCENARIOS, base=str(sample / "sample.OMB"))
    python = ombrive.sweep(scenarios, client=client)
    same_rows(python, batch)
    addresses = {w["host"] for w in client.scheduler_info()["workers"].values()}
    assert addresses == {"127.0.0.1"}


@pytest.mark.parametrize("edit, fragment", [
    ({"matrix": "D", "rows": "Atlantide", "op": "set", "value": 1},
     'scenario "b": modifica 1: etichetta "Atlantide" sconosciuta fra le righe di D'),
    ({"matrix": "W", "op": "double", "value": 1}, 'scenario "b": modifica 1: operazione "double"'),
])
def test_bad_scenarios_are_refused_before_any_cluster_starts(sample, edit, fragment):
    scenarios = {"base": str(sample / "sample.OMB"),
                 "scenarios": [{"name": "a"}, {"name": "b", "edits": [edit]}]}
    with pytest.raises(ValueError) as refused:
        ombrive.sweep(scenarios, client=object())  # never used: refused first
    assert fragment in str(refused.value)


@pytest.mark.parametrize("make", [os.mkfifo, os.mkdir])
def test_a_scenario_file_that_is_no_regular_file_is_refused_at_once(sample, make):
    """As LOAD refuses it, in the same words; in a child process, so that a
    pipe that blocked would fail the test by its time limit."""
    path = sample / "scenari.json"
    make(path)
    code = (
        "import json, sys, ombrive\n"
        "said = []\n"
        "for call in (lambda: ombrive.sweep(sys.argv[2], client=object()),\n"
        "             lambda: ombrive.Model.load(sys.argv[1], sys.argv[2])):\n"
        "    try:\n"
        "        call()\n"
        "    except ombrive.FileError as e:\n"
        "        said.append(str(e))\n"
        "print(json.dumps(said))\n"
    )
    done = subprocess.run([sys.executable, "-c", code, str(sample), str(path)],
                          capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    said = json.loads(done.stdout)
    assert len(said) == 2 and said[0] == said[1], said
    assert str(path) in said[0]


def test_workers_too_small_for_the_base_and_a_scenario_are_refused(sample):
    scenarios = dict(SCENARIOS, base=str(sample / "sample.OMB"))
    with distributed.LocalCluster(n_workers=1, threads_per_worker=1, processes=True,
                                  memory_limit="64MB", dashboard_address=None) as cluster, \
            distributed.Client(cluster) as client:
        with pytest.raises(MemoryError) as refused:
            ombrive.sweep(scenarios, client=client)
    assert "scenari alla volta ne richiedono" in str(refused.value)
