"""The model state through the package: start-up values, beta, matrix views
over the storage, frames, labels, copies and pickles."""

import gc
import pickle
import weakref

import numpy as np
import pytest

import ombrive
from conftest import synthetic_area, write_labels


def address(array):
    return array.__array_interface__["data"][0]


def test_start_up_state_and_shapes(sample):
    m = ombrive.Model(sample)
    info = m.info()
    nLoc, nSect, nSectExt, nOccExt = (info[k] for k in ("nLoc", "nSect", "nSectExt", "nOccExt"))
    nZones, nOccup = info["counts"]["nZones"], info["counts"]["nOccup"]
    shapes = {
        "E": (nLoc, nSect), "Esim": (nLoc, nSect), "Gamma": (nSectExt, nSectExt),
        "C": (nSectExt, nSectExt), "P": (nZones, nOccExt), "Psim": (nZones, nOccExt),
        "D": (nLoc, nSect), "T": (nZones, 1), "W": (nLoc, nSectExt), "Cij": (nLoc, nLoc),
        "Oi": (nLoc, 1), "Dj": (nLoc, 1), "Fij": (nLoc, nLoc), "Delta": (nSect, nOccup),
        "Tfr": (nSect, nOccup), "Pij (r)": (nOccExt, nZones, nLoc), "PijR": (nOccExt, nZones, nLoc),
        "Pij": (nSectExt, nLoc, nLoc),
    }
    assert sorted(shapes) == sorted(ombrive.MATRIX_NAMES)
    for name, shape in shapes.items():
        view = m.matrix(name)
        assert view.shape == shape, name
        assert view.dtype == np.float32 and view.flags.c_contiguous and view.flags.writeable
        assert np.all(view == (1.0 if name == "W" else 0.0)), name
    assert m.beta == 1.0
    assert m.state_file == ""


@pytest.mark.parametrize(
    "text, beta",
    [("0.25", 0.25), ("2,5", 2.5), ("0,12", np.float32(0.12)), ("12,5", 12.5),
     ("1e-3", np.float32(0.001)), (" -0,5 ", -0.5)],
)
def test_beta_text_as_the_box_reads_it(sample, text, beta):
    m = ombrive.Model(sample)
    m.set_beta_text(text)
    assert m.beta == beta


@pytest.mark.parametrize("text", ["", "abc", "2,5x", "  -0.5xyz", "1.234,5", "1e39"])
def test_beta_text_that_is_not_a_number_is_refused(sample, text):
    m = ombrive.Model(sample)
    m.set_beta_text("0.5")
    with pytest.raises(ValueError, match="non è un numero|Manca il numero"):
        m.set_beta_text(text)
    assert m.beta == 0.5


def test_beta_set_as_its_shortest_text(sample):
    m = ombrive.Model(sample)
    m.beta = 0.1
    assert m.beta == np.float32(0.1)
    m.beta = 1e-45  # the smallest float; its text reads back to it
    assert m.beta == np.float32(1e-45)
    for bad in (float("nan"), float("inf")):
        with pytest.raises(ValueError):
            m.beta = bad
    assert m.beta == np.float32(1e-45)


def test_views_are_the_storage_and_see_every_step(sample):
    m = ombrive.Model.load(sample, "sample")
    views = {name: m.matrix(name) for name in ("E", "P", "Pij", "PijR", "Esim", "Oi", "Dj")}
    views["Oi"][...] = 0.0  # the sample holds the totals of Fij already
    views["Dj"][...] = 0.0
    before = {name: v.copy() for name, v in views.items()}
    m.simulate()
    m.calibrate_beta()
    for name, v in views.items():
        assert address(m.matrix(name)) == address(v), name
        assert not np.array_equal(v, before[name]), f"{name} did not change in place"
    # A Simula puts the simulated activities into E.
    assert np.array_equal(views["E"], views["Esim"])
    # Each layer of Pij is one origin-by-destination block whose rows sum to 1.
    assert np.allclose(views["Pij"].sum(axis=2), 1.0, atol=1e-4)


def test_load_copies_into_the_storage_views_stay_valid(sample, tmp_path):
    m = ombrive.Model.load(sample, "sample")
    m.simulate(2)
    m.save(tmp_path / "later.OMB")
    fresh = ombrive.Model(sample)
    views = [fresh.matrix(name) for name in ombrive.EDITOR_TITLES]
    addresses = [address(v) for v in views]
    fresh.load(tmp_path / "later.OMB")
    assert [address(v) for v in views] == addresses
    for name in ("E", "P", "W", "Cij", "Fij"):
        assert np.array_equal(fresh.matrix(name), m.matrix(name))
    # A refused load leaves every view's values as they were.
    kept = [v.copy() for v in views]
    (tmp_path / "short.OMB").write_bytes(b"\0" * 8)
    with pytest.raises(ombrive.Error):
        fresh.load(tmp_path / "short.OMB")
    assert all(np.array_equal(v, k) for v, k in zip(views, kept))


def test_views_keep_the_model_alive_and_free_it_after_the_last(sample):
    m = ombrive.Model.load(sample, "sample")
    alive = weakref.ref(m)
    expected = m.matrix("E").copy()
    E, Pij = m.matrix("E"), m.matrix("Pij")
    assert E.base is m
    del m
    gc.collect()
    assert alive() is not None
    assert np.array_equal(E, expected)
    E[0, 0] = 7.0
    Pij[...] = 0.5
    assert E[0, 0] == 7.0 and Pij.sum() == np.float32(0.5) * Pij.size
    E.base.simulate()
    assert not np.array_equal(E, expected)
    del E
    gc.collect()
    assert alive() is not None
    del Pij
    gc.collect()
    assert alive() is None


def test_a_view_written_then_simulated_matches_loading_the_same_values(sample, tmp_path):
    # Through a view.
    written = ombrive.Model.load(sample, "sample")
    D = written.matrix("D")
    D[0, :] *= np.float32(1.5)
    D[3, 2] = 123.25
    written.simulate()
    written.save(tmp_path / "written.OMB")
    # The same values through a state file.
    edited = ombrive.Model.load(sample, "sample")
    edited.matrix("D")[...] = D  # copy before simulate changed nothing in D
    edited.save(tmp_path / "edited.OMB")
    loaded = ombrive.Model.load(sample, tmp_path / "edited.OMB")
    loaded.simulate()
    loaded.save(tmp_path / "loaded.OMB")
    assert (tmp_path / "written.OMB").read_bytes() == (tmp_path / "loaded.OMB").read_bytes()


def test_frame_has_the_names_and_is_a_copy(sample):
    m = ombrive.Model.load(sample, "sample")
    labels = m.labels()
    E = m.frame("E")
    assert list(E.index) == labels["E"]["rows"]
    assert list(E.columns) == labels["E"]["columns"]
    assert E.loc["Civitavecchia", "Industria manifatturiera"] == 3714.0
    assert np.array_equal(E.to_numpy(), m.matrix("E"))
    m.simulate()
    assert E.loc["Civitavecchia", "Industria manifatturiera"] == 3714.0
    layer = labels["Pij"]["layers"].index("Commercio al dettaglio")
    pij = m.frame("Pij", layer)
    assert list(pij.index) == list(pij.columns) == labels["E"]["rows"]
    assert np.array_equal(pij.to_numpy(), m.matrix("Pij")[layer])
    r = m.frame("Pij (r)", 1)
    assert list(r.index) == labels["P"]["rows"] and list(r.columns) == labels["E"]["rows"]


def test_copy_is_deep_and_equal(sample):
    m = ombrive.Model.load(sample, "sample")
    m.simulate()
    m.calibrate_beta()
    c = m.copy()
    assert c.history() == m.history() and len(c.history()) == 2
    for name in ombrive.MATRIX_NAMES:
        assert np.array_equal(c.matrix(name), m.matrix(name)), name
        assert address(c.matrix(name)) != address(m.matrix(name))
    assert (c.beta, c.state_file, c.labels()) == (m.beta, m.state_file, m.labels())
    c.matrix("E")[0, 0] = -1.0
    c.beta = 2.0
    assert m.matrix("E")[0, 0] != -1.0 and m.beta != 2.0


def test_pickle_rebuilds_the_model_without_its_folder(tmp_path):
    folder = tmp_path / "area"
    m = synthetic_area(folder, zones=5)
    m.simulate()
    m.calibrate_beta()
    m.save(tmp_path / "base.OMB")
    data = pickle.dumps(m)
    for f in folder.iterdir():
        f.unlink()
    back = pickle.loads(data)
    for name in ombrive.MATRIX_NAMES:
        assert back.matrix(name).tobytes() == m.matrix(name).tobytes(), name
    assert (back.beta, back.labels(), back.info()) == (m.beta, m.labels(), m.info())
    assert back.state_file == str(tmp_path / "base.OMB")
    assert back.history() == m.history() and len(m.history()) == 2
    back.simulate()
    m.simulate()
    assert back.matrix("E").tobytes() == m.matrix("E").tobytes()


@pytest.mark.parametrize(
    "group, count, names",
    [
        (0, -1, None),  # a negative zone count
        (0, 2**31 - 1, None),  # sums of counts would overflow
        (1, 5, None),  # more sectors than names
        (7, 2, None),  # the fixed group of one sector
        (0, 5, ["A", "B", "$"]),  # fewer names than zones
        (0, 5, ["A", "B", "C", "D", "E", "F"]),  # no end marker
    ],
)
def test_pickle_with_impossible_counts_is_refused(tmp_path, group, count, names):
    m = synthetic_area(tmp_path / "area", zones=5)
    version, folder, counts, lists, values, beta, state, presses = m.__getstate__()
    counts[group] = count
    if names is not None:
        lists[group] = names
    elif lists[group] is not None and count >= 0 and count < 1000:
        lists[group] = [f"N{n}" for n in range(count)] + ["$"]
    bad = pickle.dumps((version, folder, counts, lists, values, beta, state, presses))
    back = ombrive.Model.__new__(ombrive.Model)
    with pytest.raises(ValueError):
        back.__setstate__(pickle.loads(bad))


def test_names_in_windows_1252_are_read_as_such(tmp_path):
    folder = write_labels(tmp_path / "area", zone=["A"])
    (folder / "enel.dat").write_bytes(b"1\nCitt\xe0 \x80\n")
    (folder / "porto.dat").write_bytes("1\nCittà\n".encode())
    m = ombrive.Model(folder)
    assert m.labels()["E"]["rows"] == ["A", "Città €", "Città"]
    assert list(m.frame("E").index) == ["A", "Città €", "Città"]


def test_state_bytes_are_the_state_file_and_load_as_it(sample, tmp_path):
    m = ombrive.Model.load(sample, "sample")
    m.calibrate_beta(2)
    m.save(tmp_path / "saved.OMB")
    data = m.state_bytes()
    assert data == (tmp_path / "saved.OMB").read_bytes()
    back = ombrive.Model.from_state_bytes(sample, data)
    loaded = ombrive.Model.load(sample, tmp_path / "saved.OMB")
    for name in ombrive.MATRIX_NAMES:
        assert back.matrix(name).tobytes() == loaded.matrix(name).tobytes(), name
    assert back.beta == loaded.beta and back.state_file == ""
    with pytest.raises(ombrive.FileFormatError):
        ombrive.Model.from_state_bytes(sample, data[:-4])
