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
pytestmark = [
    pytest.mark.skipif("asan" in os.environ.get("LD_PRELOAD", ""),
                       reason="Dask worker processes under a preloaded sanitizer"),
    # "zona" edits E before a simulate: warned, and meant.
    pytest.mark.filterwarnings("ignore:scenario \"zona\":ombrive.ScenarioWarning"),
]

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


# The reference runs of SCENARIOS: one per distinct list of steps.
REFERENCES = ["riferimento", "riferimento-2", "riferimento-3"]


def same_rows(python, batch):
    order = REFERENCES + [s["name"] for s in SCENARIOS["scenarios"]]
    assert list(python["name"]) == order
    batch = batch.set_index("name").loc[order].reset_index()
    assert list(python.columns) == list(batch.columns)
    pd.testing.assert_frame_equal(python, batch, check_exact=True)
    assert python.set_index("name").loc["corto", "status"] == "not-settled"


def same_folder(python_out, batch_out):
    """The tables of two results folders hold the same rows, whatever the
    order the scenarios ended in."""
    for table in ("summary.csv", "differences.csv", "zones.csv"):
        python_lines = (python_out / table).read_text().splitlines()
        batch_lines = (batch_out / table).read_text().splitlines()
        assert python_lines[0] == batch_lines[0], table
        assert sorted(python_lines[1:]) == sorted(batch_lines[1:]), table
    assert len((batch_out / "zones.csv").read_text().splitlines()) > 1


def test_local_cluster_of_two_processes_gives_the_batch_tools_bits(sample, tmp_path):
    batch = batch_summary(sample, tmp_path)
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster, \
            distributed.Client(cluster) as client:
        python = ombrive.sweep(str(sample / "scenari.json"), client=client)
        assert len(client.scheduler_info()["workers"]) == 2
    same_rows(python, batch)


def test_the_results_folder_is_the_batch_tools_and_resumes(sample, tmp_path):
    batch = batch_summary(sample, tmp_path)
    seen = []
    out = tmp_path / "python"
    python = ombrive.sweep(str(sample / "scenari.json"), out=out, jobs=2,
                           progress=lambda done, total, name: seen.append((done, total, name)))
    same_rows(python, batch)
    same_folder(out, tmp_path / "out")
    names = REFERENCES + [s["name"] for s in SCENARIOS["scenarios"]]
    assert [done for done, _, _ in seen] == list(range(1, len(names) + 1))
    assert {total for _, total, _ in seen} == {len(names)}
    assert sorted(name for _, _, name in seen) == sorted(names)
    assert (out / "logs" / "zona.txt").exists()

    # Nothing left to run; then one scenario changed: it alone runs again
    # (with the reference run it is compared with).
    seen.clear()
    again = ombrive.sweep(str(sample / "scenari.json"), out=out, resume=True, jobs=2,
                          progress=lambda done, total, name: seen.append(name))
    assert seen == []
    pd.testing.assert_frame_equal(again, python, check_exact=True)
    changed = json.loads(json.dumps(SCENARIOS))
    changed["scenarios"][4]["edits"][0]["value"] = 500
    (sample / "scenari.json").write_text(json.dumps(changed))
    resumed = ombrive.sweep(str(sample / "scenari.json"), out=out, resume=True, jobs=2,
                            progress=lambda done, total, name: seen.append(name))
    assert sorted(seen) == ["riferimento", "zona"]
    assert resumed.set_index("name").loc["zona", "E_total"] != \
        python.set_index("name").loc["zona", "E_total"]
    with pytest.raises(ValueError, match="usare --resume"):
        ombrive.sweep(str(sample / "scenari.json"), out=out, jobs=2)


@pytest.mark.parametrize("rows, references, jobs, cores, available, expected", [
    (5, 1, None, 15, 64 * 2**30, 5),       # a small base: one worker per row, no more
    (40, 1, None, 15, 64 * 2**30, 15),     # more rows than cores
    (40, 1, 2, 15, 64 * 2**30, 2),         # as asked
    (40, 1, None, 15, 2 * 2**30, 6),       # what the memory holds
    (3, 0, None, 4, 0, 3),                 # memory unknown
    (0, 0, None, 4, 0, 1),                 # nothing to run: still one
])
def test_the_default_cluster_is_sized_to_the_work(rows, references, jobs, cores, available,
                                                   expected):
    from ombrive import _sweep

    workers, memory = _sweep._local_cluster_size(rows, 10 * 2**20, references, jobs, cores,
                                                 available)
    assert workers == expected
    assert memory >= _sweep._worker_bytes(10 * 2**20, references)
    if available:
        assert workers * memory <= available


def test_json_faults_are_placed_in_the_users_file(sample):
    """The position of a number out of range is its byte in the file, not in
    a text made again from it."""
    text = ('{ "base" :   "sample.OMB",\n  "scenarios": [ {"name": "s", "edits": [\n'
            '      {"matrix": "E", "op": "scale", "value": 1e999} ] } ] }')
    (sample / "scenari.json").write_text(text)
    with pytest.raises(ValueError) as refused:
        ombrive.sweep(str(sample / "scenari.json"), client=object())
    end = text.index("1e999") + len("1e999")
    assert "JSON non valido al byte %d" % end in str(refused.value)


def test_the_checks_of_the_batch_tool(sample):
    scenarios = {"base": str(sample / "sample.OMB"), "scenarios": [
        {"name": "virgola", "beta": "0,30"}]}
    with pytest.raises(ValueError, match='scenario "virgola": il testo Beta "0,30" non si legge'):
        ombrive.sweep(scenarios, client=object())
    scenarios["scenarios"] = [{"name": "s", "steps": ["simulate", "save", "x.OMB"]}]
    with pytest.raises(ValueError, match="vuole una cartella dei risultati"):
        ombrive.sweep(scenarios, client=object())
    scenarios["scenarios"] = [{"name": "e", "steps": ["simulate"],
                               "edits": [{"matrix": "E", "op": "scale", "value": 2}]}]
    with pytest.warns(ombrive.ScenarioWarning, match="la modifica 1 di E viene sostituita"):
        with pytest.raises(AttributeError):
            ombrive.sweep(scenarios, client=object())  # warned before the cluster is used


@pytest.fixture
def scheduler_and_two_workers(tmp_path):
    """A dask-scheduler and two dask-worker processes on 127.0.0.1, each
    bounded in time, ended (and killed if need be) whatever the test does."""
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
                 "--nthreads", "1", "--no-nanny", *common],
                env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        client = distributed.Client(scheduler_file=str(scheduler_file), timeout=60)
        client.wait_for_workers(2, timeout=60)
        yield client, processes[1:]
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
    """A worker killed while the sweep runs: its scenarios run again on the
    other one, and the folder is the batch tool's."""
    client, workers = scheduler_and_two_workers
    batch_summary(sample, tmp_path)
    scenarios = dict(SCENARIOS, base=str(sample / "sample.OMB"))
    killed = []

    def kill_one(done, total, name):
        if not killed:
            workers[1].kill()
            workers[1].wait(timeout=20)
            killed.append(done)

    python = ombrive.sweep(scenarios, client=client, out=tmp_path / "python", jobs=2,
                           progress=kill_one)
    assert killed == [1]
    same_rows(python, pd.read_csv(tmp_path / "out" / "summary.csv", keep_default_na=False,
                                  na_values=[""]))
    same_folder(tmp_path / "python", tmp_path / "out")
    addresses = {w["host"] for w in client.scheduler_info()["workers"].values()}
    assert addresses == {"127.0.0.1"}
    assert len(client.scheduler_info()["workers"]) == 1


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
