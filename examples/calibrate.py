#!/usr/bin/python3
"""Calibrates the sample study area and compares observed and modelled jobs.

Run it with the package on the path, for example from the repository's top
folder after a build:

    PYTHONPATH=build/test /usr/bin/python3 examples/calibrate.py

It loads examples/sample/sample.OMB, fits beta to the observed commuter flows,
balances the location weights W against the observed jobs and residents, and
prints, for every zone, the observed jobs (E) beside the jobs the calibrated
model gives (Esim), with the fit of the flows. Nothing is written.
"""

import pathlib

import pandas as pd

import ombrive

SAMPLE = pathlib.Path(__file__).resolve().parent / "sample"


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
    fit = m.fit_beta()
    print(f"beta adattato {fit['shown']['beta']} in {fit['evaluations']} valutazioni")
    run = m.calibrate_w(until=1e-3, max=200)
    print(f"W stabile dopo {run['presses']} pressioni (variazione {run['change']:.1e})")
    flows = m.diagnostics()["flows"]
    print(f"flussi: SRMSE {flows['srmse']:.3f}, R2 {flows['r2']:.4f}")
    with pd.option_context("display.float_format", "{:,.1f}".format):
        print(jobs_by_zone(m))


if __name__ == "__main__":
    main()
