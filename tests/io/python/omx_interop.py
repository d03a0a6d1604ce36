"""OMX files exchanged with h5py and PyTables, the libraries analysts read
them with: files written there are read by ombrive-batch and the reverse,
with every value exact, and the layout walked as the OMX reader walks it.

Run: /usr/bin/python3 omx_interop.py BATCH_TOOL SAMPLE_AREA_DIR
"""

import json
import shutil
import subprocess
import sys
import tempfile
import unittest
import warnings
from pathlib import Path

import h5py
import numpy as np
import tables

BATCH = None
SAMPLE = None


def run_batch(area, *args):
    done = subprocess.run([BATCH, "--dir", str(area), *args], capture_output=True, text=True)
    # The library must never print its own diagnostics: every failure is ours.
    assert "HDF5-DIAG" not in done.stderr, done.stderr
    return done


def read_csv_layer(path):
    """A labelled CSV table written by ombrive-batch: row labels and float32 values."""
    lines = Path(path).read_text(encoding="utf-8").splitlines()
    rows = [line.split(",") for line in lines[1:]]
    return [r[0] for r in rows], np.array([[np.float32(v) for v in r[1:]] for r in rows])


def write_omx(path, shape, matrices, lookups=None, shape_dtype="int32"):
    """An OMX file as the openmatrix package writes it, through h5py."""
    with h5py.File(path, "w") as f:
        f.attrs["OMX_VERSION"] = np.bytes_("0.2")
        f.attrs["SHAPE"] = np.array(shape, dtype=shape_dtype)
        data = f.create_group("data")
        for name, (values, options) in matrices.items():
            data.create_dataset(name, data=values, **options)
        group = f.create_group("lookup")
        for name, values in (lookups or {}).items():
            group.create_dataset(name, data=values)


class SampleArea(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.area = Path(self.tmp.name) / "area"
        shutil.copytree(SAMPLE, self.area)
        info = json.loads(run_batch(self.area, "info", "--json").stdout)
        self.places = info["labels"]["Cij"]["rows"]
        self.sectors = info["labels"]["W"]["columns"]
        self.n = len(self.places)
        self.rng = np.random.default_rng(15)

    def tearDown(self):
        self.tmp.cleanup()

    def float32_values(self, shape):
        # Values of every magnitude, negative ones too, each exactly a float32.
        mantissa = self.rng.uniform(-1, 1, size=shape)
        exponent = self.rng.integers(-30, 30, size=shape)
        return (mantissa * 10.0 ** exponent).astype(np.float32)

    def ok(self, *args):
        done = run_batch(self.area, *args)
        self.assertEqual(done.returncode, 0, done.stderr)
        return done


class FilesFromH5py(SampleArea):
    def test_values_arrive_exactly_whatever_the_storage(self):
        cij = self.float32_values((self.n, self.n))
        fij = self.float32_values((self.n, self.n))
        write_omx(self.area / "in.omx", [self.n, self.n], {
            # float64 in odd chunks, strongly compressed ...
            "Cij": (cij.astype(np.float64), {"chunks": (3, 5), "compression": "gzip",
                                             "compression_opts": 9}),
            # ... and float32, contiguous.
            "Fij": (fij, {}),
        }, {"labels": np.array([p.encode() for p in self.places]),
            "ids": np.arange(1, self.n + 1, dtype=np.int32)})
        self.ok("import", "Cij", "in.omx", "import", "Fij", "in.omx",
                "export", "Cij", "c.csv", "export", "Fij", "f.csv", "export", "out.omx", "--all")
        labels, c_back = read_csv_layer(self.area / "c.csv")
        self.assertEqual(labels, self.places)
        np.testing.assert_array_equal(c_back, cij)
        np.testing.assert_array_equal(read_csv_layer(self.area / "f.csv")[1], fij)
        with h5py.File(self.area / "out.omx", "r") as f:
            np.testing.assert_array_equal(f["data/Cij"][()], cij.astype(np.float64))
            np.testing.assert_array_equal(f["data/Fij"][()], fij.astype(np.float64))

    def test_every_layer_is_read_by_its_sector(self):
        layers = {name: self.float32_values((self.n, self.n)) for name in self.sectors}
        write_omx(self.area / "pij.omx", [self.n, self.n],
                  {name: (v.astype(np.float64), {"chunks": True}) for name, v in layers.items()},
                  # A variable-length text lookup, as h5py writes str arrays.
                  {"zone": np.array(self.places, dtype=h5py.string_dtype())})
        self.ok("import", "Pij", "pij.omx",
                *[w for k in range(len(self.sectors))
                  for w in ("export", "Pij", f"p{k}.csv", "--layer", str(k))])
        for k, name in enumerate(self.sectors):
            np.testing.assert_array_equal(read_csv_layer(self.area / f"p{k}.csv")[1],
                                          layers[name], err_msg=name)

    def test_a_bad_file_changes_nothing_and_says_why(self):
        good = self.float32_values((self.n, self.n)).astype(np.float64)
        nan, inf, huge = good.copy(), good.copy(), good.copy()
        nan[2, 3] = np.nan
        inf[0, 1] = -np.inf
        huge[4, 4] = 1e300
        labels = np.array([p.encode() for p in self.places])
        unknown, twice = labels.copy(), labels.copy()
        unknown[2] = b"Nessuno"
        twice[1] = twice[0]
        cases = [
            ("shape", {"shape": [self.n - 1, self.n - 1],
                       "matrices": {"Cij": (good[1:, 1:], {})}},
             f"ha matrici {self.n - 1} x {self.n - 1} (SHAPE), la matrice Cij è "
             f"{self.n} x {self.n}"),
            ("missing", {"matrices": {"am": (good, {}), "pm": (good, {})}},
             "non c'è la matrice \"Cij\"; il file contiene: \"am\", \"pm\""),
            ("nan", {"matrices": {"Cij": (nan, {})}},
             "riga 3, colonna 4: il valore non è un numero (NaN)"),
            ("inf", {"matrices": {"Cij": (inf, {})}}, "riga 1, colonna 2: il valore è infinito"),
            ("beyond float32", {"matrices": {"Cij": (huge, {"chunks": (2, 2)})}},
             "riga 5, colonna 5: il valore supera il massimo di un float a 32 bit"),
            ("text", {"matrices": {"Cij": (labels, {})}}, "non è quella dell'attributo SHAPE"),
            ("a label the area lacks", {"matrices": {"Cij": (good, {})},
                                        "lookups": {"labels": unknown}},
             "/lookup/labels non corrisponde alle righe di Cij: alla posizione 3 ha "
             "\"Nessuno\", che non è un'etichetta dell'area di studio"),
            ("a label twice", {"matrices": {"Cij": (good, {})}, "lookups": {"labels": twice}},
             f"/lookup/labels nomina due volte \"{self.places[0]}\" fra le righe di Cij "
             f"(posizioni 1 e 2)"),
            ("compressed with lzf", {"matrices": {"Cij": (good, {"compression": "lzf"})}},
             "è compresso col filtro lzf (filtro HDF5 n. 32000), che qui non è installato"),
            ("shape of 64-bit ints", {"shape_dtype": "int64", "matrices": {"Cij": (nan, {})}},
             "il valore non è un numero"),
        ]
        for name, layout, says in cases:
            with self.subTest(name):
                layout.setdefault("shape", [self.n, self.n])
                write_omx(self.area / "bad.omx", layout["shape"], layout["matrices"],
                          layout.get("lookups"), layout.get("shape_dtype", "int32"))
                done = run_batch(self.area, "import", "Cij", "bad.omx")
                self.assertEqual(done.returncode, 1, done.stderr)
                self.assertIn(says, done.stderr)
                self.assertIn("Niente è stato cambiato" if name != "shape"
                              else "niente è stato cambiato", done.stderr)

    def test_lookups_that_differ_are_skipped_by_index(self):
        write_omx(self.area / "taz.omx", [self.n, self.n],
                  {"Cij": (np.full((self.n, self.n), 2.5), {})},
                  {"taz": np.arange(101, 101 + self.n, dtype=np.int32)})
        refused = run_batch(self.area, "import", "Cij", "taz.omx")
        self.assertEqual(refused.returncode, 1)
        self.assertIn("/lookup/taz non corrisponde alle righe di Cij: alla posizione 1 ha 101",
                      refused.stderr)
        self.assertIn("--by-index", refused.stderr)
        self.ok("import", "Cij", "taz.omx", "--by-index", "export", "Cij", "c.csv")
        self.assertTrue((read_csv_layer(self.area / "c.csv")[1] == 2.5).all())

    def test_rows_and_columns_are_placed_by_their_labels_in_any_order(self):
        cij = self.float32_values((self.n, self.n))
        order = self.rng.permutation(self.n)
        shuffled = cij[np.ix_(order, order)]
        write_omx(self.area / "mixed.omx", [self.n, self.n], {"Cij": (shuffled, {})},
                  {"nomi_zone": np.array([self.places[k] for k in order],
                                         dtype=h5py.string_dtype())})
        self.ok("import", "Cij", "mixed.omx", "export", "Cij", "c.csv")
        np.testing.assert_array_equal(read_csv_layer(self.area / "c.csv")[1], cij)

    @unittest.skipUnless(Path("/usr/lib/x86_64-linux-gnu/hdf5/serial/plugins/libh5lz4.so").exists(),
                         "Debian's hdf5-filter-plugin is not installed")
    def test_a_filter_of_debians_plugins_is_used_and_no_other_folder(self):
        cij = self.float32_values((self.n, self.n))
        write_omx(self.area / "lz4.omx", [self.n, self.n],
                  {"Cij": (cij, {"compression": 32004, "chunks": (7, 7)})})
        self.ok("import", "Cij", "lz4.omx", "export", "Cij", "c.csv")
        np.testing.assert_array_equal(read_csv_layer(self.area / "c.csv")[1], cij)
        # A folder named by the environment is not searched: a file can only
        # run the filters Debian installed.
        empty = self.area / "plugins"
        empty.mkdir()
        done = subprocess.run([BATCH, "--dir", str(self.area), "import", "Cij", "lz4.omx"],
                              capture_output=True, text=True,
                              env={"HDF5_PLUGIN_PATH": str(empty), "PATH": "/usr/bin:/bin"})
        self.assertEqual(done.returncode, 0, done.stderr)

    def test_links_out_of_the_file_are_not_followed(self):
        other = self.area / "other.omx"
        write_omx(other, [self.n, self.n], {"Cij": (np.full((self.n, self.n), 7.0), {})})
        with h5py.File(self.area / "links.omx", "w") as f:
            f.attrs["SHAPE"] = np.array([self.n, self.n], dtype=np.int32)
            f["data"] = h5py.ExternalLink(str(other), "/data")
        done = run_batch(self.area, "import", "Cij", "links.omx")
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertIn("manca il gruppo /data", done.stderr)
        with h5py.File(self.area / "links.omx", "a") as f:
            del f["data"]
            data = f.create_group("data")
            data["Cij"] = h5py.ExternalLink(str(other), "/data/Cij")
        done = run_batch(self.area, "import", "Cij", "links.omx")
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertIn("il file contiene: nessuna", done.stderr)

    def test_damaged_and_foreign_files_are_refused(self):
        write_omx(self.area / "good.omx", [self.n, self.n],
                  {"Cij": (np.ones((self.n, self.n)), {"chunks": (1, self.n),
                                                       "compression": "gzip"})})
        whole = (self.area / "good.omx").read_bytes()
        (self.area / "cut.omx").write_bytes(whole[: len(whole) // 2])
        (self.area / "text.omx").write_text("Cij\n1 2 3\n")
        with h5py.File(self.area / "plain.h5", "w") as f:
            f.create_dataset("Cij", data=np.ones((self.n, self.n)))
        for name, says in [("cut.omx", "\"cut.omx\""),
                           ("text.omx", "non è un file OMX: non è in formato HDF5"),
                           ("plain.h5", "non è un file OMX: manca l'attributo SHAPE")]:
            with self.subTest(name):
                done = run_batch(self.area, "import", "Cij", name, "--form", "omx")
                self.assertEqual(done.returncode, 1, done.stderr)
                self.assertIn(says, done.stderr)


class NumberedZones(SampleArea):
    """A study area whose zones are the numbers of a travel model's zones."""

    def setUp(self):
        super().setUp()
        zones = [str(331 + k) for k in range(12)]
        (self.area / "zone.dat").write_text("12\n" + "".join(z + "\n" for z in zones))
        info = json.loads(run_batch(self.area, "info", "--json").stdout)
        self.places = info["labels"]["Cij"]["rows"]
        self.zones = zones

    def test_a_lookup_of_zone_numbers_places_rows_and_columns(self):
        cij = self.float32_values((self.n, self.n))
        # Zone numbers in reverse, the point units by name, as 64-bit integers
        # cannot name them: a second lookup by text names every place.
        order = np.arange(self.n)[::-1]
        write_omx(self.area / "skim.omx", [self.n, self.n],
                  {"tempo": (cij[np.ix_(order, order)].astype(np.float64), {})},
                  {"zone_labels": np.array([self.places[k].encode() for k in order])})
        self.ok("import", "Cij", "skim.omx", "--name", "tempo", "export", "Cij", "c.csv")
        np.testing.assert_array_equal(read_csv_layer(self.area / "c.csv")[1], cij)

    def test_ids_of_a_number_lookup_are_matched_by_value(self):
        rows = 12
        p = np.arange(rows * 4, dtype=np.float64).reshape(rows, 4)
        order = np.arange(rows)[::-1]
        with h5py.File(self.area / "p.omx", "w") as f:
            f.attrs["OMX_VERSION"] = np.bytes_("0.2")
            f.attrs["SHAPE"] = np.array([rows, 4], dtype=np.int32)
            f.create_group("data").create_dataset("P", data=p[order])
            lookup = f.create_group("lookup")
            lookup.create_dataset("taz", data=np.array([int(self.zones[k]) for k in order],
                                                       dtype=np.int64))
            lookup["taz"].attrs["DIM"] = np.int32(0)
        self.ok("import", "P", "p.omx", "--lookup", "taz", "export", "P", "p.csv")
        labels, back = read_csv_layer(self.area / "p.csv")
        self.assertEqual(labels, self.zones)
        np.testing.assert_array_equal(back, p.astype(np.float32))
        refused = run_batch(self.area, "import", "P", "p.omx", "--lookup", "zona")
        self.assertEqual(refused.returncode, 1)
        self.assertIn("non c'è la tabella /lookup/zona; il file ha: \"taz\"", refused.stderr)

    def test_exports_write_the_zone_numbers_as_ids(self):
        self.ok("export", "P", "p.omx")
        with h5py.File(self.area / "p.omx", "r") as f:
            self.assertEqual(list(f["lookup/row_ids"][()]), [int(z) for z in self.zones])


class FilesForH5pyAndPyTables(SampleArea):
    def test_the_state_arrives_exactly(self):
        self.ok("load", "sample", "simulate", "export", "all.omx", "--all",
                "export", "Cij", "c.csv",
                *[w for k in range(len(self.sectors))
                  for w in ("export", "Pij", f"p{k}.csv", "--layer", str(k))])
        with h5py.File(self.area / "all.omx", "r") as f:
            np.testing.assert_array_equal(f["data/Cij"][()],
                                          read_csv_layer(self.area / "c.csv")[1])
            for k, name in enumerate(self.sectors):
                back = f["data"][name][()]
                self.assertEqual(back.dtype, np.float64)
                np.testing.assert_array_equal(back, read_csv_layer(self.area / f"p{k}.csv")[1])

    def test_layout_as_the_omx_reader_walks_it(self):
        self.ok("load", "sample", "simulate", "export", "all.omx", "--all",
                "export", "Pij (r)", "r.omx")
        with warnings.catch_warnings():
            warnings.simplefilter("error")  # PyTables warns about what it does not understand
            with tables.open_file(str(self.area / "all.omx"), "r") as f:
                attrs = f.root._v_attrs
                self.assertEqual(attrs["OMX_VERSION"], b"0.2")
                self.assertEqual(attrs["SHAPE"].dtype, np.int32)
                self.assertEqual(list(attrs["SHAPE"]), [self.n, self.n])
                listed = sorted(node.name for node in f.list_nodes(f.root.data, "CArray"))
                self.assertEqual(listed, sorted(["Cij", "Fij", *self.sectors]))
                for node in f.list_nodes(f.root.data):
                    self.assertEqual(node.atom.dtype, np.float64)
                    self.assertEqual(node.shape, (self.n, self.n))
                    self.assertEqual((node.filters.complib, node.filters.complevel,
                                      node.filters.shuffle), ("zlib", 1, True))
                    self.assertIsNotNone(node.chunkshape)
                lookup = f.root.lookup
                self.assertEqual([b.decode() for b in lookup.labels.read()], self.places)
                self.assertEqual(lookup.ids.read().dtype, np.int32)
                self.assertEqual(list(lookup.ids.read()), list(range(1, self.n + 1)))
            with tables.open_file(str(self.area / "r.omx"), "r") as f:
                zones = json.loads(run_batch(self.area, "info", "--json").stdout)
                zones = zones["labels"]["P"]["rows"]
                self.assertEqual(list(f.root._v_attrs["SHAPE"]), [len(zones), self.n])
                self.assertEqual([b.decode() for b in f.root.lookup.row_labels.read()], zones)
                self.assertEqual(f.root.lookup.row_labels._v_attrs["DIM"], 0)
                self.assertEqual(f.root.lookup.col_labels._v_attrs["DIM"], 1)


if __name__ == "__main__":
    BATCH, SAMPLE = sys.argv[1], sys.argv[2]
    unittest.main(argv=[sys.argv[0], "-v"])
