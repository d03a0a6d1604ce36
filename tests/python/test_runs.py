"""Runs until the model settles, the fit of beta, the report and the history:
the same bits and figures as the batch tool, and a run is only presses."""

import json
import threading
import _thread

import numpy as np
import pytest

import ombrive
from conftest import batch_message, run_batch


def test_calibration_pipeline_is_the_batch_tools(sample):
    m = ombrive.Model.load(sample, "sample")
    beta_run = m.calibrate_beta(until=1e-3)
    fit = m.fit_beta()
    w_run = m.calibrate_w(until=5e-3, max=50)
    figures = m.report(sample / "python.html", json=sample / "python.json")
    sim_run = m.simulate(until=1e-6)
    m.save(sample / "python.OMB")

    done = run_batch(
        sample, "load", "sample", "calibrate-beta", "--until", "1e-3", "fit-beta",
        "calibrate-w", "--until", "5e-3", "--max", "50", "report", "batch.html", "--json",
        "batch.json", "simulate", "--until", "1e-6", "save", "batch.OMB",
    )
    assert (sample / "python.OMB").read_bytes() == (sample / "batch.OMB").read_bytes()
    batch_figures = json.loads((sample / "batch.json").read_text())
    assert figures == batch_figures
    assert json.loads((sample / "python.json").read_text()) == batch_figures
    assert m.history()[: len(batch_figures["history"])] == batch_figures["history"]

    lines = done.stdout.splitlines()
    shown = [f"beta={t['beta']} cTot={t['cTot']} cTotCal={t['cTotCal']}" for t in beta_run["shown"]]
    assert lines[: len(shown)] == shown
    assert f"fit-beta: beta={fit['shown']['beta']} " in done.stdout
    assert all(run["settled"] for run in (beta_run, w_run, sim_run))
    assert (beta_run["presses"], fit["stop"]) == (5, "closest")
    assert m.beta == np.float32(fit["beta"]) and fit["shown"]["beta"] == "0.097118"


@pytest.mark.parametrize(
    "press, tolerance",
    [("simulate", 1e-4), ("calibrate_w", 5e-3), ("calibrate_beta", 1e-3)],
)
def test_a_run_until_is_the_same_number_of_presses(sample, press, tolerance):
    ran = ombrive.Model.load(sample, "sample")
    pressed = ran.copy()
    run = getattr(ran, press)(until=tolerance, max=200)
    assert run["settled"] and run["presses"] >= 2
    getattr(pressed, press)(run["presses"])
    for name in ombrive.MATRIX_NAMES:
        assert ran.matrix(name).tobytes() == pressed.matrix(name).tobytes(), name
    assert ran.beta == pressed.beta
    assert ran.history() == pressed.history()
    changes = [row["change"] for row in ran.history()]
    assert changes[-1] == run["change"] <= tolerance < min(changes[:-1])


def test_a_run_that_does_not_settle_warns(sample):
    m = ombrive.Model.load(sample, "sample")
    with pytest.warns(ombrive.NotSettledWarning):
        run = m.calibrate_w(until=1e-9, max=3)
    assert (run["stop"], run["presses"], run["settled"]) == ("max_reached", 3, False)
    done = run_batch(sample, "load", "sample", "calibrate-w", "--until", "1e-9", "--max", "3",
                     check=False)
    assert done.returncode == 3


def test_the_beta_boxs_fixed_point_is_not_settled_and_names_fit_beta(sample):
    m = ombrive.Model.load(sample, "sample")
    with pytest.warns(ombrive.NotSettledWarning, match="fit_beta\\(\\) la cerca con sei decimali"):
        run = m.calibrate_beta(until=1e-9)
    assert (run["stop"], run["settled"], run["cycle_length"]) == ("fixed_point", False, 1)
    assert run["change"] > 1e-9
    assert "mostra lo stesso testo della pressione precedente" in run["reason"]
    done = run_batch(sample, "load", "sample", "calibrate-beta", "--until", "1e-9", check=False)
    assert done.returncode == 3


def test_totals_out_of_reach_are_named(sample):
    # After the fit the model's totals of nine columns stay a few parts in
    # ten thousand from the observed ones, whatever W is.
    m = ombrive.Model.load(sample, "sample")
    m.fit_beta()
    with pytest.warns(ombrive.NotSettledWarning, match="non sono raggiungibili") as caught:
        run = m.calibrate_w(until=1e-4, max=1000)
    assert (run["stop"], run["settled"]) == ("unreachable", False)
    assert run["change"] <= 1e-4
    named = {c["name"]: c for c in run["unreachable"]}
    assert len(named) == 9
    transport = named["Trasporti e logistica"]
    assert not transport["resident"]
    assert transport["reached"] == pytest.approx(1.0007, abs=1e-4)
    assert transport["factor"] == pytest.approx(1 / transport["reached"], rel=1e-4)
    assert named["Operai"]["resident"]
    assert "«Trasporti e logistica» (settore) 100.07 %" in str(caught[0].message)


def test_a_press_that_would_leave_a_nan_is_stopped(sample):
    m = ombrive.Model.load(sample, "sample")
    m.matrix("D")[0, 0] = np.nan
    before = {name: m.matrix(name).copy() for name in ("E", "P", "W")}
    with pytest.warns(ombrive.NotSettledWarning, match="la pressione 1 è stata fermata") as caught:
        assert m.simulate() is None
    assert "E avrebbe un valore non finito" in str(caught[0].message)
    for name, values in before.items():
        assert m.matrix(name).tobytes() == values.tobytes(), name
    assert m.history() == []
    with pytest.warns(ombrive.NotSettledWarning):
        run = m.calibrate_w(until=1e-4)
    assert (run["stop"], run["presses"], run["settled"]) == ("halted", 0, False)


def test_fit_without_flows_changes_nothing(sample):
    m = ombrive.Model.load(sample, "sample")
    m.matrix("Fij")[...] = 0.0
    m.save(sample / "noflows.OMB")
    before = {name: m.matrix(name).copy() for name in ombrive.MATRIX_NAMES}
    with pytest.raises(ombrive.FitError) as raised:
        m.fit_beta()
    assert all(np.array_equal(m.matrix(n), before[n]) for n in ombrive.MATRIX_NAMES)
    assert m.beta == np.float32(0.15)
    done = run_batch(sample, "load", "noflows", "fit-beta", check=False)
    assert batch_message(done) == str(raised.value)


@pytest.mark.parametrize(
    "call",
    [
        lambda m: m.simulate(until=0.0),
        lambda m: m.simulate(until=-1e-3),
        lambda m: m.calibrate_w(until=float("nan")),
        lambda m: m.calibrate_beta(until=1e-3, max=0),
        lambda m: m.fit_beta(tol=0.0),
        lambda m: m.fit_beta(max=0),
    ],
    ids=["zero", "negative", "nan", "max 0", "tol 0", "fit max 0"],
)
def test_bad_run_arguments_change_nothing(sample, call):
    m = ombrive.Model.load(sample, "sample")
    with pytest.raises(ValueError):
        call(m)
    assert m.history() == [] and np.all(m.matrix("Pij") == 0.0)


def test_report_changes_nothing_a_state_file_holds(sample, tmp_path):
    m = ombrive.Model.load(sample, "sample")
    m.simulate()
    m.save(tmp_path / "before.OMB")
    esim = m.matrix("Esim").copy()
    figures = m.report(tmp_path / "r.html")
    m.save(tmp_path / "after.OMB")
    assert (tmp_path / "before.OMB").read_bytes() == (tmp_path / "after.OMB").read_bytes()
    assert np.array_equal(m.matrix("Esim"), esim)
    assert (tmp_path / "r.html").read_text().startswith("<!DOCTYPE html>")
    assert figures["observed"]["replaced"] is True  # a Simula put the model's E in place
    assert m.diagnostics() == figures


def test_observed_base_is_the_batch_tools(sample):
    m = ombrive.Model.load(sample, "sample")
    m.simulate(3)
    m.save(sample / "simulated.OMB")
    figures = m.diagnostics(observed=sample / "sample.OMB")
    assert figures["observed"] == {"base": str(sample / "sample.OMB"), "replaced": False}
    run_batch(sample, "load", "simulated", "report", "r.html", "--json", "r.json",
              "--observed", sample / "sample.OMB")
    expected = json.loads((sample / "r.json").read_text())
    # The batch run pressed nothing itself: its history and the steps it
    # names differ.
    assert expected["state"] == {"steps": "come caricato"}
    expected["history"], expected["state"] = figures["history"], figures["state"]
    assert figures["state"] == {"steps": "simulato in questa esecuzione: simulate (3 pressioni)"}
    assert figures == expected
    with pytest.raises(ombrive.FileError):
        m.diagnostics(observed=sample / "nope.OMB")


def test_modelled_flows_are_the_exported_ones(sample):
    m = ombrive.Model.load(sample, "sample")
    m.calibrate_beta(2)
    flows = m.modelled_flows()
    assert flows.shape == m.matrix("Fij").shape and flows.dtype == np.float32
    m.export_matrix("FijCal", sample / "python.csv")
    run_batch(sample, "load", "sample", "calibrate-beta", "2", "export", "FijCal", "batch.csv")
    assert (sample / "python.csv").read_bytes() == (sample / "batch.csv").read_bytes()
    with pytest.raises(ombrive.UnknownMatrixError):
        m.import_matrix("FijCal", sample / "python.csv")


def test_ctrl_c_stops_a_run_between_presses(sample):
    m = ombrive.Model.load(sample, "sample")
    copy = m.copy()
    timer = threading.Timer(0.3, _thread.interrupt_main)
    timer.start()
    with pytest.raises(KeyboardInterrupt):
        m.simulate(10**7)  # hours of presses
    timer.cancel()
    presses = len(m.history())
    assert presses > 0
    copy.simulate(presses)
    for name in ombrive.MATRIX_NAMES:
        assert m.matrix(name).tobytes() == copy.matrix(name).tobytes(), name


def test_coefficients_no_step_reads_warn_once(sample):
    m = ombrive.Model.load(sample, "sample")
    labels = m.labels()
    gamma = m.matrix("Gamma")
    spop = labels["Gamma"]["columns"].index("Commercio al dettaglio")
    assert m.matrix("C")[0, spop] != 0
    gamma[0, spop] = 0.125
    with pytest.warns(ombrive.UnreadCoefficientsWarning, match="1 coppia di coefficienti") as seen:
        m.simulate()
    assert "«Industria manifatturiera», colonna «Commercio al dettaglio»" in str(seen[0].message)
    import warnings

    with warnings.catch_warnings():
        warnings.simplefilter("error", ombrive.UnreadCoefficientsWarning)
        m.simulate()  # the same cells: not said again
