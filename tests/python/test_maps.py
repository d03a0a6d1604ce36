"""The zone geometry in Python: GeoDataFrames, maps with matplotlib, the
report's maps, and a model in a notebook."""

import json

import geopandas
import h5py
import matplotlib
import numpy as np
import pytest

import ombrive
from conftest import run_batch

matplotlib.use("Agg")


@pytest.fixture
def model(sample):
    return ombrive.Model.load(sample, "sample.OMB")


def square(lon, lat, d=0.01):
    return [[lon, lat], [lon + d, lat], [lon + d, lat + d], [lon, lat + d], [lon, lat]]


def test_the_study_folders_geometry_is_a_geodataframe_of_zones_then_units(model):
    g = model.geometry()
    places = model.labels()["Cij"]["rows"]
    assert list(g.index) == places
    assert list(g["tipo"]) == ["zona"] * 12 + ["unità puntuale"] * 2
    assert (g.geom_type[:12] == "Polygon").all()
    assert (g.geom_type[12:] == "Point").all()
    assert g.crs.to_epsg() == 32633
    # The made-up municipalities cover the land without overlapping.
    assert g.geometry[:12].unary_union.area == pytest.approx(g.area[:12].sum(), rel=1e-9)
    assert g.loc["Porto di Civitavecchia"].geometry.within(g.loc["Civitavecchia"].geometry)


def test_degrees_are_projected_to_metres_and_missing_zones_warned(model, tmp_path):
    path = tmp_path / "due.geojson"
    path.write_text(json.dumps({"type": "FeatureCollection", "features": [
        {"type": "Feature", "properties": {"comune": name},
         "geometry": {"type": "Polygon", "coordinates": [square(11.8 + k / 50, 42.0)]}}
        for k, name in enumerate(["Tolfa", "Ladispoli"])]}))
    with pytest.warns(ombrive.StudyAreaWarning, match="10 zone senza forma"):
        g = model.geometry(path)
    assert g.crs.is_projected
    assert g.loc["Tolfa"].geometry.area == pytest.approx(1112.0 * 827.0, rel=0.02)
    assert g.loc["Civitavecchia"].geometry is None
    with pytest.raises(ombrive.FileError, match="non ha l'attributo \"nome\""):
        model.geometry(path, zone_field="nome")


def test_a_frame_with_geo_carries_each_rows_shape(model):
    e = model.frame("E", geo=True)
    assert isinstance(e, geopandas.GeoDataFrame)
    assert list(e.columns[:-1]) == list(model.frame("E").columns)
    assert e.geometry.notna().all()
    p = model.frame("P", geo=True)
    assert len(p) == 12 and (p.geom_type == "Polygon").all()


def test_plot_map_colours_zones_by_class_and_refuses_what_has_no_zones(model):
    ax = model.plot_map("E", column="Costruzioni")
    zone_colours = {tuple(c) for c in ax.collections[0].get_facecolors()}
    bounds = model._class_bounds(list(model.frame("E")["Costruzioni"]), 5, False)
    assert len(zone_colours) <= len(bounds) - 1
    assert len(zone_colours) >= 3
    legend = [t.get_text() for t in ax.get_legend().get_texts()]
    assert len(legend) == len(bounds) - 1
    assert ax.get_title() == "E: Costruzioni"
    assert any(t.get_text().endswith("km") for t in ax.texts)
    with pytest.raises(KeyError, match="da 0 a 10"):
        model.plot_map("E", column="Pesca")
    with pytest.raises(ValueError, match="non ha una riga per zona"):
        model.plot_map("Gamma")


def test_a_geopackage_export_holds_every_column_of_the_matrix(sample, model):
    run_batch(sample, "load", "sample", "export", "E", "e.gpkg")
    zones = geopandas.read_file(sample / "e.gpkg", layer="zone").set_index("nome")
    units = geopandas.read_file(sample / "e.gpkg", layer="unita").set_index("nome")
    e = model.frame("E")
    np.testing.assert_array_equal(zones[e.columns].to_numpy(), e.iloc[:12].to_numpy())
    np.testing.assert_array_equal(units[e.columns].to_numpy(), e.iloc[12:].to_numpy())
    assert zones.crs.to_epsg() == 32633


def test_the_report_has_maps_when_the_folder_has_a_geometry(sample, model, tmp_path):
    model.report(tmp_path / "r.html")
    page = (tmp_path / "r.html").read_text(encoding="utf-8")
    assert "<h2>Mappe</h2>" in page
    assert page.count("<svg") > 10
    (sample / "zone.gpkg").unlink()
    model.report(tmp_path / "senza.html")
    assert "<h2>Mappe</h2>" not in (tmp_path / "senza.html").read_text(encoding="utf-8")


def test_a_notebook_shows_counts_beta_and_the_last_press(model):
    page = model._repr_html_()
    assert "beta = 0.150000" in page
    assert "<th>nZones</th><td>12</td>" in page
    assert "Nessuna pressione" in page
    model.calibrate_beta()
    page = model._repr_html_()
    assert "Ultima pressione: step = calibrate-beta" in page


def test_an_omx_file_open_in_h5py_is_read(model, tmp_path):
    path = tmp_path / "c.omx"
    n = 14
    cij = np.arange(n * n, dtype=np.float64).reshape(n, n)
    with h5py.File(path, "w") as f:
        f.attrs["OMX_VERSION"] = np.bytes_("0.2")
        f.attrs["SHAPE"] = np.array([n, n], dtype=np.int32)
        f.create_group("data").create_dataset("Cij", data=cij)
    with h5py.File(path, "r") as still_open:
        model.import_matrix("Cij", path)
        assert still_open["data/Cij"][0, 1] == 1.0
    np.testing.assert_array_equal(model.matrix("Cij"), cij.astype(np.float32))


def test_flows_as_records_and_lookups_by_value_through_the_package(model, tmp_path):
    records = tmp_path / "f.csv"
    records.write_text("origine,destinazione,flusso\nCivitavecchia,Tarquinia,120\n2,1,35.5\n")
    model.import_matrix("Fij", records, long=True)
    fij = model.frame("Fij")
    assert fij.loc["Civitavecchia", "Tarquinia"] == 120
    assert fij.loc["Tarquinia", "Civitavecchia"] == 35.5
    assert fij.to_numpy().sum() == pytest.approx(155.5)
    records.write_text("Civitavecchia,Tarquinia,1\nCivitavecchia,Tarquinia,2\n")
    with pytest.raises(ombrive.FileFormatError, match="c'è già alla riga 1"):
        model.import_matrix("Fij", records, long=True)
    assert model.frame("Fij").loc["Civitavecchia", "Tarquinia"] == 120

    places = model.labels()["Cij"]["rows"]
    n = len(places)
    cij = np.arange(n * n, dtype=np.float64).reshape(n, n)
    order = np.arange(n)[::-1]
    path = tmp_path / "c.omx"
    with h5py.File(path, "w") as f:
        f.attrs["OMX_VERSION"] = np.bytes_("0.2")
        f.attrs["SHAPE"] = np.array([n, n], dtype=np.int32)
        f.create_group("data").create_dataset("Cij", data=cij[np.ix_(order, order)])
        f.create_group("lookup").create_dataset(
            "zone", data=np.array([places[k].encode() for k in order]))
    model.import_matrix("Cij", path, lookup="zone")
    np.testing.assert_array_equal(model.matrix("Cij"), cij.astype(np.float32))
