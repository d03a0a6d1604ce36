"""Fixtures of the Python package's tests: the sample study area on a scratch
copy, the batch tool, and small synthetic areas."""

import os
import pathlib
import shutil
import subprocess

import numpy as np
import pytest

import ombrive

SOURCE = pathlib.Path(
    os.environ.get("OMBRIVE_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2])
)
SAMPLE = SOURCE / "examples" / "sample"
# In the build tree the batch tool sits beside the package: <build>/batch/ombrive-batch.
BATCH = pathlib.Path(
    os.environ.get(
        "OMBRIVE_BATCH", pathlib.Path(ombrive.__file__).parents[1] / "batch" / "ombrive-batch"
    )
)


@pytest.fixture
def sample(tmp_path):
    """A scratch copy of the sample study area (label files and sample.OMB)."""
    folder = tmp_path / "sample"
    shutil.copytree(SAMPLE, folder)
    return folder


def run_batch(folder, *steps, check=True):
    """Runs ombrive-batch --dir folder with the steps; returns the finished process."""
    done = subprocess.run(
        [str(BATCH), "--dir", str(folder), *map(str, steps)],
        capture_output=True,
        text=True,
        timeout=120,
    )
    if check:
        assert done.returncode == 0, done.stderr
    return done


def batch_message(done):
    """The message of the step that failed, without "ombrive-batch: passo N (...): "."""
    line = done.stderr.strip().splitlines()[-1]
    assert line.startswith("ombrive-batch: "), line
    return line.split("): ", 1)[1] if "): " in line else line.split(": ", 2)[-1]


def write_labels(folder, **groups):
    """Writes label files: write_labels(folder, zone=["A", "B"], ind=[...])."""
    folder.mkdir(parents=True, exist_ok=True)
    for group, names in groups.items():
        text = f"{len(names)}\n" + "".join(f"{name}\n" for name in names)
        (folder / f"{group}.dat").write_text(text)
    return folder


def synthetic_area(folder, zones, seed=1):
    """A study area of `zones` zones with every input matrix filled through
    the views: costs, activities, residents, coefficients and flows."""
    write_labels(
        folder,
        zone=[f"Z{n}" for n in range(zones)],
        ind=["I1", "I2"],
        mot=["M1"],
        enel=["Centrale"],
        porto=["Porto"],
        simp=["S1"],
        simppop=["SP1"],
        spop=["SO1"],
        occup=["Operai", "Impiegati"],
    )
    m = ombrive.Model(folder)
    rng = np.random.default_rng(seed)
    cij = m.matrix("Cij")
    cij[...] = rng.uniform(1, 60, cij.shape).astype(np.float32)
    np.fill_diagonal(cij, 2.0)
    m.matrix("Fij")[...] = rng.uniform(0, 50, cij.shape).astype(np.float32)
    for name in ("E", "D"):
        v = m.matrix(name)
        v[...] = rng.uniform(0, 100, v.shape).astype(np.float32)
    for name in ("Gamma", "C"):
        v = m.matrix(name)
        v[...] = rng.uniform(0, 0.05, v.shape).astype(np.float32)
    for name in ("Delta", "Tfr"):
        v = m.matrix(name)
        v[...] = rng.uniform(0, 0.5, v.shape).astype(np.float32)
    m.matrix("P")[...] = rng.uniform(0, 500, m.matrix("P").shape).astype(np.float32)
    m.matrix("T")[...] = rng.uniform(0, 300, m.matrix("T").shape).astype(np.float32)
    m.set_beta_text("0.05")
    return m
