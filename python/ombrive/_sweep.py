"""What-if scenarios on Dask distributed: the scenarios of ``ombrive-batch
sweep``, each run by the same core code, on the workers of a cluster."""

import io
import json
import os

from . import _core

# Memory a worker needs beside the states it holds: Python, Dask, numpy.
_WORKER_OVERHEAD = 256 * 1024 * 1024


def _scenario_set(file_or_dict):
    """The scenario set as a dict, with ``base`` made absolute."""
    if isinstance(file_or_dict, dict):
        scenarios = dict(file_or_dict)
        folder = os.getcwd()
    else:
        path = os.fspath(file_or_dict)
        scenarios = json.loads(_core._scenario_file_text(path).decode("utf-8"))
        folder = os.path.dirname(os.path.abspath(path))
    if not isinstance(scenarios, dict) or not isinstance(scenarios.get("base"), str):
        raise ValueError('manca "base", il file di stato da cui parte ogni scenario.')
    scenarios["base"] = os.path.join(folder, scenarios["base"])
    return scenarios


def _one_scenario_texts(scenarios):
    """Each scenario as a set of its own, with the default steps it inherits."""
    texts = []
    for entry in scenarios.get("scenarios") or []:
        one = {"base": scenarios["base"], "scenarios": [entry]}
        if "steps" in scenarios:
            one["steps"] = scenarios["steps"]
        texts.append(json.dumps(one))
    return texts


def _run_one(base, text):
    return _core._run_scenario(base, text)


def _check_memory(client, scenario_bytes):
    """Refuse, before anything runs, a cluster whose workers cannot hold the
    base and one scenario per thread."""
    for address, worker in client.scheduler_info()["workers"].items():
        limit = worker.get("memory_limit") or 0
        threads = worker.get("nthreads") or 1
        needed = (1 + threads) * scenario_bytes + _WORKER_OVERHEAD
        if limit and limit < needed:
            raise MemoryError(
                "il worker %s ha %.2f GiB di memoria, ma la base e %d scenari alla volta "
                "ne richiedono %.2f." % (address, limit / 2**30, threads, needed / 2**30)
            )


def sweep(file_or_dict, client=None, folder=None):
    """Run every scenario of a scenario set on Dask distributed.

    ``file_or_dict``: a scenario file (JSON, as ``ombrive-batch sweep`` reads
    it; ``base`` relative to the file's folder) or the same content as a dict
    (``base`` relative to the current directory). ``folder``: the study area
    whose label files the base belongs to; by default the base's own folder.
    ``client``: a ``distributed.Client`` whose workers can import this
    package; without one a ``LocalCluster`` of worker processes is started on
    this machine for the call and closed afterwards.

    Every scenario is checked before anything runs (ValueError naming the
    scenario and the edit or step, as the batch tool does), and so is the
    memory of every worker (MemoryError). The base state is sent to each
    worker once. Each scenario runs from a fresh copy of it with the batch
    tool's own code, so the results are the same bits as ``ombrive-batch``.

    Returns a pandas DataFrame with the columns of ``summary.csv``, one row
    per scenario, in the order of the scenario set.
    """
    import pandas as pd

    scenarios = _scenario_set(file_or_dict)
    area = folder if folder is not None else os.path.dirname(scenarios["base"])
    base = _core.Model.load(area, scenarios["base"])
    _core._check_scenarios(base, json.dumps(scenarios))
    texts = _one_scenario_texts(scenarios)
    header = _core._summary_header(base)

    own_cluster = None
    if client is None:
        from distributed import Client, LocalCluster

        own_cluster = LocalCluster(
            processes=True, threads_per_worker=1, dashboard_address=None
        )
        client = Client(own_cluster)
    try:
        _check_memory(client, _core._scenario_bytes(base))
        shared = client.scatter(base, broadcast=True)
        futures = client.map(_run_one, [shared] * len(texts), texts, pure=False)
        rows = client.gather(futures)
    finally:
        if own_cluster is not None:
            client.close()
            own_cluster.close()
    text = header + "".join(row["summary"] for row in rows)
    return pd.read_csv(io.StringIO(text), keep_default_na=False, na_values=[""])
