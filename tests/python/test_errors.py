"""Failures raise the package's exceptions with the batch tool's messages,
and leave the model as it was."""

import errno
import subprocess
import sys

import numpy as np
import pytest

import ombrive
from conftest import batch_message, run_batch, write_labels


def batch_failure(folder, *steps):
    done = run_batch(folder, *steps, check=False)
    assert done.returncode != 0
    return done.stderr.strip().splitlines()


def test_missing_folder(tmp_path):
    with pytest.raises(ombrive.FileError) as raised:
        ombrive.Model(tmp_path / "nope")
    assert isinstance(raised.value, OSError) and raised.value.errno == errno.ENOENT
    assert batch_failure(tmp_path / "nope", "info") == [f"ombrive-batch: --dir: {raised.value}"]


def test_folder_that_is_a_file(tmp_path):
    (tmp_path / "zone.dat").write_text("1\nA\n")
    with pytest.raises(ombrive.FileError) as raised:
        ombrive.Model(tmp_path / "zone.dat")
    assert raised.value.errno == errno.ENOTDIR
    stderr = batch_failure(tmp_path / "zone.dat", "info")
    assert stderr[-1] == f"ombrive-batch: --dir: {raised.value}"


def test_folder_without_label_files_warns(tmp_path):
    with pytest.warns(ombrive.StudyAreaWarning) as warned:
        m = ombrive.Model(tmp_path)
    assert m.matrix("E").shape == (0, 1)
    done = run_batch(tmp_path, "info")
    assert done.stderr.strip() == f"ombrive-batch: attenzione: {warned[0].message}"


@pytest.mark.parametrize(
    "content, names, said",
    [
        ("3\nA\nB\n", ["A", "B", ""], "dichiara 3 nomi ma ne contiene 2"),
        ("1\nA\nB\n\n", ["A"], "dichiara 1 nome ma ne contiene 2"),
    ],
)
def test_label_file_whose_names_do_not_match_its_count(tmp_path, content, names, said):
    (tmp_path / "zone.dat").write_text(content)
    with pytest.warns(ombrive.StudyAreaWarning) as warned:
        m = ombrive.Model(tmp_path)
    assert m.labels()["T"]["rows"] == names
    message = str(warned[0].message)
    assert '"zone.dat"' in message and said in message
    done = run_batch(tmp_path, "info")
    assert f"ombrive-batch: attenzione: {message}" in done.stderr.splitlines()
    with pytest.raises(ombrive.StudyAreaError, match=said):
        ombrive.Model(tmp_path, strict=True)
    assert said in batch_failure(tmp_path, "--strict", "info")[-1]


def test_label_file_with_an_impossible_count(tmp_path):
    (tmp_path / "zone.dat").write_text("2000000000\n")
    with pytest.raises(ombrive.StudyAreaError) as raised:
        ombrive.Model(tmp_path)
    assert isinstance(raised.value, ValueError)
    assert batch_failure(tmp_path, "info")[-1] == f"ombrive-batch: etichette: {raised.value}"


@pytest.mark.parametrize(
    "content, error",
    [(b"\0" * 6056, ombrive.FileFormatError), (b"\0" * 6064, ombrive.FileFormatError),
     (None, ombrive.FileError)],
    ids=["one float short", "one float long", "missing"],
)
def test_state_file_that_cannot_be_loaded_changes_nothing(sample, content, error):
    if content is not None:
        (sample / "bad.OMB").write_bytes(content)
    m = ombrive.Model.load(sample, "sample")
    before = {name: m.matrix(name).copy() for name in ombrive.MATRIX_NAMES}
    with pytest.raises(error) as raised:
        m.load(sample / "bad.OMB")
    assert raised.value.filename == str(sample / "bad.OMB")
    assert all(np.array_equal(m.matrix(n), before[n]) for n in ombrive.MATRIX_NAMES)
    assert m.beta == np.float32(0.15) and m.state_file == str(sample / "sample.OMB")
    done = run_batch(sample, "load", sample / "bad.OMB", check=False)
    assert batch_message(done) == str(raised.value)


def test_save_into_a_missing_folder(sample):
    m = ombrive.Model(sample)
    target = sample / "nope" / "x.OMB"
    with pytest.raises(ombrive.FileError) as raised:
        m.save(target)
    assert m.state_file == ""
    assert batch_message(run_batch(sample, "save", target, check=False)) == str(raised.value)


def test_unknown_matrix_name(sample):
    m = ombrive.Model(sample)
    for call in (lambda: m.matrix("Pijr"), lambda: m.frame("e")):
        with pytest.raises(ombrive.UnknownMatrixError) as raised:
            call()
        assert isinstance(raised.value, ValueError)
    stderr = batch_failure(sample, "export", "e", "x.csv")
    assert stderr[0].endswith(f": M: {raised.value}")


def test_layer_the_matrix_does_not_have(sample):
    m = ombrive.Model(sample)
    with pytest.raises(ombrive.LayerError) as raised:
        m.frame("E", 1)
    done = run_batch(sample, "export", "E", "x.csv", "--layer", "1", check=False)
    assert batch_message(done) == str(raised.value)
    layers = m.matrix("Pij").shape[0]
    with pytest.raises(ombrive.LayerError):
        m.frame("Pij", layers)
    with pytest.raises(ombrive.LayerError):
        m.frame("Pij", -1)


def test_negative_presses(sample):
    m = ombrive.Model(sample)
    for press in (m.simulate, m.calibrate_w, m.calibrate_beta):
        with pytest.raises(ValueError):
            press(-1)
    assert np.all(m.matrix("Pij") == 0.0)


def test_exceptions_pickle_with_their_details(sample):
    import pickle

    try:
        ombrive.Model.load(sample, "nope")
    except ombrive.FileError as e:
        back = pickle.loads(pickle.dumps(e))
        assert (str(back), back.errno, back.filename) == (str(e), e.errno, e.filename)
    else:
        pytest.fail("no error")


@pytest.mark.parametrize(
    "name, file, content, options",
    [
        ("E", "bad.csv", "righe,A\nX,1\n", {}),  # a CSV of another shape
        ("E", "bad.txt", "1 2 3\n", {}),  # another header
        ("T", "bad.txt", "12 1 1\n----\n----\n  1   1    5.000\n 99   1    1.000\n",
         {"form": "vector"}),  # a row the matrix does not have, after a good line
    ],
    ids=["csv shape", "text header", "vector row"],
)
def test_import_that_does_not_fit(sample, name, file, content, options):
    (sample / file).write_text(content)
    m = ombrive.Model.load(sample, "sample")
    before = m.matrix(name).copy()
    with pytest.raises(ombrive.FileFormatError) as raised:
        m.import_matrix(name, sample / file, **options)
    assert raised.value.line > 0 and raised.value.filename == str(sample / file)
    words = ["--form", options["form"]] if options else []
    done = run_batch(sample, "load", "sample", "import", name, sample / file, *words, check=False)
    assert batch_message(done) == str(raised.value)
    if options:  # the vector form keeps what the lines before the bad one stored
        assert m.matrix(name)[0, 0] == 5.0
        assert np.array_equal(m.matrix(name)[1:], before[1:])
    else:
        assert np.array_equal(m.matrix(name), before)


def test_import_and_export_of_files_that_cannot_be_reached(sample):
    m = ombrive.Model(sample)
    with pytest.raises(ombrive.FileError) as raised:
        m.import_matrix("Cij", sample / "nope.csv")
    assert raised.value.filename == str(sample / "nope.csv")
    done = run_batch(sample, "import", "Cij", sample / "nope.csv", check=False)
    assert batch_message(done) == str(raised.value)
    with pytest.raises(ombrive.FileError):
        m.export_matrix("Cij", sample / "nope" / "Cij.csv")


def test_import_and_export_arguments(sample):
    m = ombrive.Model(sample)
    with pytest.raises(ombrive.LayerError):
        m.export_matrix("Pij", sample / "p.txt", layer=1)  # the text forms hold layer 0
    with pytest.raises(ombrive.LayerError):
        m.export_matrix("Pij", sample / "p.csv", layer=99)
    with pytest.raises(ValueError):
        m.export_matrix("E", sample / "e.txt", form="xlsx")
    with pytest.raises(ombrive.UnknownMatrixError):
        m.import_matrix("Q", sample / "q.csv")
    assert not any(p.name.startswith(("p.", "e.", "q.")) for p in sample.iterdir())


def test_omx_that_does_not_fit(sample):
    m = ombrive.Model.load(sample, "sample")
    m.export_matrix("Pij", sample / "pij.omx")
    before = m.matrix("Cij").copy()
    with pytest.raises(ombrive.FileFormatError) as raised:
        m.import_matrix("Cij", sample / "pij.omx")  # no OMX matrix of that name
    assert np.array_equal(m.matrix("Cij"), before)
    done = run_batch(sample, "load", "sample", "import", "Cij", sample / "pij.omx", check=False)
    assert batch_message(done) == str(raised.value)
    with pytest.raises(ombrive.FileError):
        m.import_matrix("Cij", sample / "nope.omx")
    with pytest.raises(ValueError):
        m.import_matrix("Cij", sample / "cij.csv", by_index=True)  # OMX only
    with pytest.raises(ValueError):
        m.export_matrix(["Cij", "Fij"], sample / "both.csv")  # several only into OMX


def test_omx_export_past_the_file_size_limit_fails_and_the_interpreter_ends_cleanly(sample):
    child = (
        "import resource, sys, ombrive\n"
        "resource.setrlimit(resource.RLIMIT_FSIZE, (4096, 4096))\n"
        "m = ombrive.Model.load(sys.argv[1], 'sample')\n"
        "try:\n"
        "    m.export_matrix('Pij', sys.argv[1] + '/pij.omx')\n"
        "except ombrive.FileError as e:\n"
        "    print('refused:', e)\n"
    )
    done = subprocess.run(
        [sys.executable, "-c", child, str(sample)], capture_output=True, text=True, timeout=60
    )
    assert done.returncode == 0, done.stderr
    assert "refused:" in done.stdout and "dimensione massima" in done.stdout, done.stdout
    assert not (sample / "pij.omx").exists()


@pytest.mark.parametrize("call", ["save", "export", "export_omx"])
def test_empty_file_names_are_refused(sample, monkeypatch, call):
    monkeypatch.chdir(sample)
    m = ombrive.Model.load(sample, "sample")
    before = set(sample.iterdir())
    with pytest.raises(ValueError, match="manca il nome del file"):
        if call == "save":
            m.save("")
        elif call == "export":
            m.export_matrix("E", "")
        else:
            m.export_matrix(["Cij", "Fij"], "")
    assert set(sample.iterdir()) == before
