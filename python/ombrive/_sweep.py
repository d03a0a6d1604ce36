"""What-if scenarios on Dask distributed: the scenarios of ``ombrive-batch
sweep``, each run by the same core code, on the workers of a cluster."""

import collections
import io
import json
import os
import sys
import warnings

from . import _core

# Memory a worker needs beside the states it holds: Python, Dask, numpy.
_WORKER_OVERHEAD = 256 * 1024 * 1024


class ScenarioWarning(UserWarning):
    """What the check of a scenario file warns about (an edit that a step
    replaces), as ``ombrive-batch sweep`` says it on stderr."""


def _scenario_text(file_or_dict):
    """The scenario set's text as the user wrote it, and the folder a
    relative ``base`` is taken from."""
    if isinstance(file_or_dict, dict):
        return json.dumps(file_or_dict).encode("utf-8"), os.getcwd(), "<dict>"
    path = os.fspath(file_or_dict)
    return (_core._scenario_file_text(path), os.path.dirname(os.path.abspath(path)),
            os.path.abspath(path))


def _run_one(base, reference_row, definition, study_area, out, reference, min_difference):
    return _core._run_row(base, reference_row, definition, study_area, out, reference,
                          min_difference)


def _share_cores(threads):
    """On a worker: its share of the machine's cores for the model's
    operations, as the batch tool gives each scenario that runs at once."""
    _core.set_thread_count(threads)


def _available_memory():
    """Bytes this machine has available now; 0 when it cannot be read."""
    try:
        with open("/proc/meminfo") as meminfo:
            for line in meminfo:
                if line.startswith("MemAvailable:"):
                    return int(line.split()[1]) * 1024
    except OSError:
        pass
    return 0


def _worker_bytes(scenario_bytes, references):
    """What one worker of one thread holds: the base, the reference states it
    may be sent, one scenario, and Python with Dask."""
    return _WORKER_OVERHEAD + (2 + references) * scenario_bytes


def _local_cluster_size(rows, scenario_bytes, references, jobs, cores, available):
    """(workers, memory limit of each) of the LocalCluster for a sweep: one
    process of one thread per scenario that can run at once, no more than the
    cores, the rows to run, and what the memory available holds; ``jobs``
    instead of the cores when given."""
    need = _worker_bytes(scenario_bytes, references)
    workers = max(1, min(jobs or cores, max(rows, 1)))
    if available:
        workers = max(1, min(workers, int(available * 0.9 // need)))
        return workers, max(need, int(available * 0.9 // workers))
    return workers, need


def _check_memory(client, scenario_bytes, references):
    """Refuse, before anything runs, a cluster whose workers cannot hold the
    base, the reference states and one scenario per thread."""
    for address, worker in client.scheduler_info()["workers"].items():
        limit = worker.get("memory_limit") or 0
        threads = worker.get("nthreads") or 1
        needed = (1 + references + threads) * scenario_bytes + _WORKER_OVERHEAD
        if limit and limit < needed:
            raise MemoryError(
                "il worker %s ha %.2f GiB di memoria, ma la base e %d scenari alla volta "
                "ne richiedono %.2f." % (address, limit / 2**30, threads, needed / 2**30)
            )


def _progress_callback(progress):
    """A callable (done, total, name) for ``progress``: the caller's own, a
    tqdm bar when ``progress`` is True and tqdm is installed, else a line on
    stderr as the batch tool prints; None for no progress."""
    if progress is None or progress is False:
        return None, None
    if callable(progress):
        return progress, None
    try:
        from tqdm import tqdm
    except ImportError:
        def line(done, total, name):
            print("ombrive.sweep: %d/%d scenari (%s)" % (done, total, name), file=sys.stderr)
        return line, None
    bar = tqdm(unit="scenari", desc="ombrive.sweep")

    def update(done, total, name):
        bar.total = total
        bar.set_postfix_str(name)
        bar.update(1)
    return update, bar


def _table(header, rows):
    import pandas as pd

    text = header + "".join(rows)
    return pd.read_csv(io.StringIO(text), keep_default_na=False, na_values=[""])


def sweep(file_or_dict, out=None, resume=False, jobs=None, client=None, progress=None, *,
          folder=None, compare_with="riferimento", min_difference=0.0):
    """Run every scenario of a scenario set on Dask distributed.

    ``file_or_dict``: a scenario file (JSON, as ``ombrive-batch sweep`` reads
    it; ``base`` relative to the file's folder) or the same content as a dict
    (``base`` relative to the current directory). ``folder``: the study area
    whose label files the base belongs to, and where the steps' files are
    read from; by default the base's own folder.

    Each scenario is compared with a reference run, the base through the
    same steps without the scenario's edits (one per distinct list of steps:
    the rows "riferimento", "riferimento-2", ...), or with the loaded base
    when ``compare_with="base"``; ``min_difference`` leaves out smaller
    differences, as ``--min-difference`` does.

    ``out``: a results folder, written as ``ombrive-batch sweep --out``
    writes it (summary.csv, differences.csv, zones.csv, logs/, and the
    scenarios' own files in out/NAME/), locked while the sweep runs;
    ``resume=True`` runs only what is not there yet, or what changed. Without
    ``out`` nothing is written, and a step that writes a file is refused.

    ``client``: a ``distributed.Client`` whose workers can import this
    package; without one a ``LocalCluster`` of worker processes of one thread
    each is started for the call and closed afterwards: as many as the
    scenarios, the cores and the memory allow, or ``jobs``. With a client,
    ``jobs`` is how many scenarios are given to the cluster at a time.

    ``progress``: a callable ``progress(done, total, name)`` called as each
    row ends, or True for a progress bar (tqdm, when installed; otherwise a
    line on stderr).

    Every scenario is checked before anything runs (ValueError naming the
    scenario and the edit or step, as the batch tool does; a fault of the
    JSON at its byte in the file), what the check warns about is a
    ``ScenarioWarning``, and every worker's memory is checked (MemoryError).
    The base state is sent to each worker once. Each row runs from a fresh
    copy of it with the batch tool's own code, so the results are the same
    bits as ``ombrive-batch``.

    Returns a pandas DataFrame with the columns of ``summary.csv``, one row
    per reference run and per scenario (with ``out``: every row of the
    folder's summary), in the order of the scenario set.
    """
    text, file_folder, file_name = _scenario_text(file_or_dict)
    base_path = _core._scenario_base(text, file_folder)
    area = os.fspath(folder) if folder is not None else os.path.dirname(base_path)
    base = _core.Model.load(area, base_path)
    out_text = os.path.abspath(os.fspath(out)) if out is not None else ""
    plan = _core._SweepPlan(base, text, file_folder, area, out_text, compare_with == "base")
    for warning in plan.warnings:
        warnings.warn(warning, ScenarioWarning, stacklevel=2)

    results = None
    if out is not None:
        results = _core._SweepFolder(plan, file_name, resume)
        to_write = set(results.todo)
        references = list(results.references_needed)
    else:
        references = list(plan.references)
        to_write = set(references) | {name for name, _ in plan.scenarios}
    scenarios = [(name, ref) for name, ref in plan.scenarios if name in to_write]

    own_cluster = None
    if client is None:
        from distributed import Client, LocalCluster

        workers, memory = _local_cluster_size(len(references) + len(scenarios),
                                              plan.scenario_bytes, len(references), jobs,
                                              os.cpu_count() or 1, _available_memory())
        own_cluster = LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                                   memory_limit=memory, dashboard_address=None)
        client = Client(own_cluster)
        client.run(_share_cores, max(1, (os.cpu_count() or 1) // workers))
    report, bar = _progress_callback(progress)
    try:
        _check_memory(client, plan.scenario_bytes, len(references))
        rows = _run_rows(client, base, plan, references, scenarios, to_write, results, area,
                         out_text, min_difference, jobs if own_cluster is None else None,
                         report)
    finally:
        if bar is not None:
            bar.close()
        if own_cluster is not None:
            client.close()
            own_cluster.close()
    order = list(plan.references) + [name for name, _ in plan.scenarios]
    if results is not None:
        with open(results.summary_path, encoding="utf-8", newline="") as summary:
            lines = summary.read().splitlines(keepends=True)
        found = {line.split(",", 1)[0]: line for line in lines[1:]}
        return _table(plan.summary_header, [found[name] for name in order if name in found])
    return _table(plan.summary_header, [rows[name]["summary"] for name in order if name in rows])


def _run_rows(client, base, plan, references, scenarios, to_write, results, area, out,
              min_difference, at_once, report):
    """Runs the reference runs, then the scenarios (at_once at a time when
    given), and writes each row as it comes back; the rows by name."""
    from distributed import as_completed

    shared = client.scatter(base, broadcast=True)
    reference_futures = {
        name: client.submit(_run_one, shared, None, plan.definition(name), area, out, "",
                            min_difference, pure=False)
        for name in references
    }
    waiting = collections.deque(scenarios)

    def submit_next():
        name, reference = waiting.popleft()
        return client.submit(_run_one, shared, reference_futures.get(reference),
                             plan.definition(name), area, out, reference, min_difference,
                             pure=False)

    finished = as_completed(list(reference_futures.values()))
    for _ in range(min(at_once or len(waiting), len(waiting))):
        finished.add(submit_next())
    total = len(references) + len(scenarios)
    rows = {}
    done = 0
    for future in finished:
        row = future.result()
        row.pop("state", None)
        name = row["name"]
        if name not in reference_futures and waiting:
            finished.add(submit_next())
        if name in to_write:
            rows[name] = row
            if results is not None:
                results.write(row)
        if row["status"] == "failed" or row["message"]:
            warnings.warn('scenario "%s": %s' % (name, row["message"]), ScenarioWarning,
                          stacklevel=3)
        done += 1
        if report is not None:
            report(done, total, name)
    return rows
