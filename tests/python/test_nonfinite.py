"""Python warns (NonFiniteWarning) wherever the batch tool warns of nan or an
infinity, with the batch tool's words."""

import warnings

import numpy as np
import pytest

import ombrive
from conftest import run_batch


def warned(call):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        call()
    return [str(w.message) for w in caught if issubclass(w.category, ombrive.NonFiniteWarning)]


def batch_warnings(done, step):
    prefix = f"ombrive-batch: attenzione: {step}: "
    return [line[len(prefix):] for line in done.stderr.splitlines() if line.startswith(prefix)]


def test_a_finite_run_warns_of_nothing(sample):
    m = ombrive.Model.load(sample, "sample")
    assert warned(lambda: (m.simulate(), m.calibrate_beta(), m.set_beta_text("0.1"))) == []


def test_beta_typed_beyond_a_float_is_refused_as_the_batch_tool_refuses_it(sample):
    m = ombrive.Model.load(sample, "sample")
    with pytest.raises(ValueError) as raised:
        m.set_beta_text("1e999")
    assert m.beta == pytest.approx(0.15)
    done = run_batch(sample, "load", "sample", "beta", "1e999", check=False)
    assert done.returncode == 1 and str(raised.value) in done.stderr


# (simulate is stopped before it changes anything when Cij is not finite: a
# NotSettledWarning, as the batch tool's status 3.)
@pytest.mark.parametrize("step, call", [("calibrate-beta 1", "calibrate_beta")])
def test_nan_in_cij_before_a_step(sample, step, call):
    m = ombrive.Model.load(sample, "sample")
    m.matrix("Cij")[1, 0] = np.nan
    said = warned(getattr(m, call))
    m.export_matrix("Cij", sample / "cij.csv")
    done = run_batch(
        sample, "load", "sample", "import", "Cij", "cij.csv", "--allow-nonfinite", *step.split()
    )
    from_batch = batch_warnings(done, f"passo 3 ({step})")
    assert said and all(text in from_batch for text in said), (said, from_batch)


def test_state_file_with_a_nan_beta(sample):
    data = (sample / "sample.OMB").read_bytes()
    (sample / "nanbeta.OMB").write_bytes(data[:-4] + b"\0\0\xc0\x7f")
    m = ombrive.Model(sample)
    said = warned(lambda: m.load(sample / "nanbeta.OMB"))
    assert len(said) == 1 and "beta nel file non è un numero finito (nan)" in said[0]
    assert m.beta == 0.0
    done = run_batch(sample, "load", "nanbeta")
    assert batch_warnings(done, "passo 1 (load nanbeta)") == said
