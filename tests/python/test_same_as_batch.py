"""The same actions through the package and through ombrive-batch give the
same bits: state files, printed box texts, working and probability matrices,
and the description of the study area."""

import json

import numpy as np
import pandas as pd
import pytest

import ombrive
from conftest import run_batch

def mixed(m):
    m.set_beta_text("0.12")
    m.simulate()
    m.calibrate_w()
    shown = m.calibrate_beta(2)
    m.simulate(2)
    return shown


# Batch steps after "load sample", and the same actions on a model; each
# returns the box texts of its "Calib. Beta" presses.
PIPELINES = {
    "load only": ([], lambda m: []),
    "simulate": (["simulate", "3"], lambda m: m.simulate(3) or []),
    "calibrate-w": (["calibrate-w", "2"], lambda m: m.calibrate_w(2) or []),
    "calibrate-beta": (["calibrate-beta", "4"], lambda m: m.calibrate_beta(4)),
    "mixed": (
        ["beta", "0.12", "simulate", "calibrate-w", "calibrate-beta", "2", "simulate", "2"],
        mixed,
    ),
}


def printed(shown):
    return [f"beta={t['beta']} cTot={t['cTot']} cTotCal={t['cTotCal']}" for t in shown]


@pytest.mark.parametrize("name", PIPELINES)
def test_pipeline_gives_the_same_state_and_lines(sample, name):
    steps, actions = PIPELINES[name]
    m = ombrive.Model.load(sample, "sample")
    shown = actions(m)
    m.save(sample / "python.OMB")

    exports = ["export", "Esim", "esim.csv", "export", "Psim", "psim.csv"]
    for k in range(m.matrix("Pij").shape[0]):
        exports += ["export", "Pij", f"pij{k}.csv", "--layer", k]
    for k in range(m.matrix("PijR").shape[0]):
        exports += ["export", "PijR", f"pijr{k}.csv", "--layer", k]
    done = run_batch(sample, "load", "sample", *steps, "save", "batch.OMB", *exports)

    assert (sample / "python.OMB").read_bytes() == (sample / "batch.OMB").read_bytes()
    lines = [l for l in done.stdout.splitlines() if l.startswith("beta=")]
    assert lines == printed(shown)

    def table(file):
        return pd.read_csv(sample / file, index_col=0).to_numpy(dtype=np.float32)

    assert table("esim.csv").tobytes() == m.matrix("Esim").tobytes()
    assert table("psim.csv").tobytes() == m.matrix("Psim").tobytes()
    for k, layer in enumerate(m.matrix("Pij")):
        assert table(f"pij{k}.csv").tobytes() == layer.tobytes(), k
    for k, layer in enumerate(m.matrix("PijR")):
        assert table(f"pijr{k}.csv").tobytes() == layer.tobytes(), k


def test_start_up_state_saved_is_the_batch_tools(sample):
    ombrive.Model(sample).save(sample / "python.OMB")
    run_batch(sample, "save", "batch.OMB")
    assert (sample / "python.OMB").read_bytes() == (sample / "batch.OMB").read_bytes()


def test_info_and_labels_are_the_batch_tools(sample):
    done = run_batch(sample, "info", "--json")
    expected = json.loads(done.stdout)
    m = ombrive.Model(sample)
    assert m.info() == expected
    assert m.labels() == expected["labels"]


# After one Simula every matrix holds something.
EXPORTS = [
    ("E", "e.txt", {}, []),
    ("C", "c.txt", {"form": "vector"}, ["--form", "vector"]),
    ("Pij (r)", "pijr.txt", {"form": "matrix"}, ["--form", "matrix"]),
    ("W", "w.csv", {}, []),
    ("Pij", "pij.csv", {"layer": 12}, ["--layer", "12"]),
    ("Psim", "psim", {"form": "csv"}, ["--form", "csv"]),
]


@pytest.mark.parametrize("name, file, options, words", EXPORTS, ids=[e[0] for e in EXPORTS])
def test_export_gives_the_batch_tools_bytes(sample, name, file, options, words):
    m = ombrive.Model.load(sample, "sample")
    m.simulate()
    m.export_matrix(name, sample / ("python-" + file), **options)
    run_batch(sample, "load", "sample", "simulate", "export", name, "batch-" + file, *words)
    written = sorted(p.name for p in sample.iterdir() if p.name.startswith(("python-", "batch-")))
    assert len(written) == 2, written  # the same default extension, if any
    python, batch = (sample / w for w in sorted(written, key=lambda w: not w.startswith("p")))
    assert python.read_bytes() == batch.read_bytes()


def test_written_view_then_simulate_equals_import_then_simulate(sample):
    written = ombrive.Model.load(sample, "sample")
    D = written.matrix("D")
    D[0, :] *= np.float32(1.5)
    D[3, 2] = 123.25
    written.export_matrix("D", sample / "D.csv")
    written.simulate()
    written.save(sample / "written.OMB")

    imported = ombrive.Model.load(sample, "sample")
    imported.import_matrix("D", sample / "D.csv")
    imported.simulate()
    imported.save(sample / "imported.OMB")
    run_batch(sample, "load", "sample", "import", "D", "D.csv", "simulate", "save", "batch.OMB")

    assert (sample / "written.OMB").read_bytes() == (sample / "imported.OMB").read_bytes()
    assert (sample / "written.OMB").read_bytes() == (sample / "batch.OMB").read_bytes()


def omx_contents(path):
    """Every dataset of an OMX file with its values, and the file's attributes."""
    import h5py

    found = {}
    with h5py.File(path, "r") as f:
        f.visititems(
            lambda name, item: found.__setitem__(name, item[()])
            if isinstance(item, h5py.Dataset) else None
        )
        attributes = {k: v.tolist() if hasattr(v, "tolist") else v for k, v in f.attrs.items()}
    return found, attributes


def assert_same_omx(a, b):
    (data_a, attrs_a), (data_b, attrs_b) = omx_contents(a), omx_contents(b)
    assert attrs_a == attrs_b and sorted(data_a) == sorted(data_b)
    for name in data_a:
        assert np.array_equal(data_a[name], data_b[name]), name


@pytest.mark.parametrize(
    "names, words",
    [("Cij", ["Cij", "batch.omx"]), ("Pij", ["Pij", "batch.omx"]),
     (["Cij", "Fij", "Pij"], ["batch.omx", "--all"])],
    ids=["Cij", "Pij every layer", "location matrices"],
)
def test_omx_export_holds_what_the_batch_tool_writes(sample, names, words):
    m = ombrive.Model.load(sample, "sample")
    m.simulate()
    m.export_matrix(names, sample / "python.omx")
    run_batch(sample, "load", "sample", "simulate", "export", *words)
    assert_same_omx(sample / "python.omx", sample / "batch.omx")


def test_omx_import_is_the_batch_tools(sample):
    source = ombrive.Model.load(sample, "sample")
    source.simulate()
    source.export_matrix("Pij", sample / "pij.omx")
    source.export_matrix("Cij", sample / "cij.omx")
    m = ombrive.Model.load(sample, "sample")
    m.import_matrix("Pij", sample / "pij.omx")
    m.import_matrix("Fij", sample / "cij.omx", omx_name="Cij")  # same names, another matrix
    m.save(sample / "python.OMB")
    run_batch(sample, "load", "sample", "import", "Pij", "pij.omx", "import", "Fij", "cij.omx",
              "--name", "Cij", "save", "batch.OMB", "export", "Pij", "batch-pij.csv", "--layer", 3)
    assert (sample / "python.OMB").read_bytes() == (sample / "batch.OMB").read_bytes()
    assert np.array_equal(m.matrix("Pij"), source.matrix("Pij"))
    assert np.array_equal(m.matrix("Fij"), source.matrix("Cij"))


def test_names_in_windows_1252_are_the_batch_tools(tmp_path):
    area = tmp_path / "area"
    area.mkdir()
    (area / "zone.dat").write_bytes(b"2\nCitt\xe0\nNord\n")
    (area / "enel.dat").write_bytes("1\nCentrale è\n".encode())
    done = run_batch(area, "info", "--json")
    assert ombrive.Model(area).labels() == json.loads(done.stdout)["labels"]
    assert ombrive.Model(area).labels()["E"]["rows"] == ["Città", "Nord", "Centrale è"]
