#!/usr/bin/python3
"""Calibrates the sample study area and compares observed and modelled jobs.

Run it from anywhere with the package on the path, for example from the
repository's top folder after a build:

    PYTHONPATH=build/test /usr/bin/python3 examples/calibrate.py

It loads examples/sample/sample.OMB, presses "Calib. Beta" until the Beta box
settles and "Calib. W" until the weights stop moving, then prints, for every
zone, the observed jobs (E) beside the jobs the calibrated model gives (Esim).
Nothing is written.
"""

import pathlib

import numpy as np
import pandas as pd

import ombrive

SAMPLE = pathlib.Path(__file__).resolve().parent / "sample"


def settle_beta(m, presses=20):
    """Presses "Calib. Beta" until the Beta box shows the same text twice."""
    shown = []
    for texts in m.calibrate_beta(presses):
        print("beta={beta} cTot={cTot} cTotCal={cTotCal}".format(**texts))
        if shown and texts["beta"] == shown[-1]:
            break
        shown.append(texts["beta"])
    return m.beta


def balance_w(m, tolerance=5e-3, presses=100):
    """Presses "Calib. W" until no weight moves by more than the tolerance."""
    W = m.matrix("W")  # a view: it follows every press
    for press in range(1, presses + 1):
        before = W.copy()
        m.calibrate_w()
        moved = before != 0
        change = np.max(np.abs(W[moved] - before[moved]) / np.abs(before[moved]))
        if change <= tolerance:
            return press, change
    return presses, change


def jobs_by_zone(m):
    """Observed and modelled jobs of every zone, all sectors together."""
    zones = m.info()["counts"]["nZones"]
    observed = m.frame("E").iloc[:zones].sum(axis=1)
    modelled = m.frame("Esim").iloc[:zones].sum(axis=1)
    return pd.DataFrame(
        {
            "osservati": observed,
            "modello": modelled,
            "scarto %": 100 * (modelled - observed) / observed,
        }
    )


def main():
    m = ombrive.Model.load(SAMPLE, "sample.OMB")
    print(f"beta iniziale {m.beta:.6f}")
    beta = settle_beta(m)
    presses, change = balance_w(m)
    print(f"beta calibrato {beta:.3f}; W stabile dopo {presses} pressioni (variazione {change:.1e})")
    with pd.option_context("display.float_format", "{:,.1f}".format):
        print(jobs_by_zone(m))


if __name__ == "__main__":
    main()
