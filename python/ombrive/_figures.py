"""The figures of the calibration report as a notebook shows them: the same
dict as ``ombrive-batch report --json``, with a compact HTML view and each
figure's definition."""

import html
import math

# What each figure is, in the words of the report page; keyed as in the JSON.
FLOW_DEFINITIONS = {
    "pairs": "Coppie di località confrontate: tutte le nLoc × nLoc.",
    "observed_total": "Somma dei flussi osservati Fij.",
    "modelled_total": "Somma dei flussi modellati di «Calib. Beta» al beta corrente.",
    "observed_pairs": "Coppie con flusso osservato (F > 0).",
    "observed_cost": "Σ F · C in double: il costo totale dei flussi osservati.",
    "modelled_cost": "Σ F̂ · C in double: il costo totale dei flussi modellati.",
    "observed_mean_cost": "Σ F · C / Σ F: il costo medio di uno spostamento osservato.",
    "modelled_mean_cost": "Σ F̂ · C / Σ F̂: il costo medio di uno spostamento modellato.",
    "srmse": "√(Σ (F − F̂)² / N) / (Σ F / N), su tutte le N coppie: F osservato, F̂ modellato.",
    "r2": "1 − SSres / SStot = 1 − Σ (F − F̂)² / Σ (F − media di F)²: 1 solo se F̂ = F "
    "ovunque (non la correlazione al quadrato, che è r2_correlation).",
    "r2_correlation": "Quadrato della correlazione di Pearson tra F e F̂ sulle coppie: 1 anche "
    "per F̂ = 2F.",
    "common_part": "Parte comune: 2 Σ min(F, F̂) / (Σ F + Σ F̂).",
    "sorensen": "Media di 2 min(F, F̂) / (F + F̂) sulle coppie con F + F̂ > 0.",
    "cost_bands": "Quota di ogni flusso nelle fasce uguali di costo da 0 al costo massimo di "
    "una coppia con flusso.",
}
COLUMN_DEFINITIONS = {
    "cells": "Località (per i settori) o zone (per le categorie) confrontate.",
    "observed_total": "Totale osservato: E per i settori, P per le categorie.",
    "modelled_total": "Totale modellato: Esim o Psim di un passaggio di «Calib. W» sullo "
    "stato corrente.",
    "srmse": "√(Σ (x − x̂)² / N) / (Σ x / N) sulle celle della colonna.",
    "r2": "1 − SSres / SStot sulle celle della colonna (non la correlazione al quadrato, che "
    "è r2_correlation).",
    "r2_correlation": "Quadrato della correlazione di Pearson tra osservato e modellato sulle "
    "celle.",
    "max_gap": "Lo scarto (modellato − osservato) / max(|osservato|, 1) più grande in valore "
    "assoluto, col suo segno.",
    "max_gap_location": "Dove cade lo scarto massimo.",
}
SUMMARY_DEFINITIONS = {
    "beta": "Il beta corrente, come lo mostra la casella Beta.",
    "cTot": "Costo totale osservato: Σ Fij · Cij.",
    "cTotCal": "Costo totale dei flussi modellati di «Calib. Beta» al beta corrente.",
    "cTot_accurate": "cTot sommato in double sugli stessi termini.",
    "cTotCal_accurate": "cTot (cal) sommato in double sugli stessi termini.",
}
CAPTIONS = {
    "pairs": "Coppie",
    "observed_total": "Totale osservato",
    "modelled_total": "Totale modellato",
    "observed_mean_cost": "Costo medio osservato",
    "modelled_mean_cost": "Costo medio modellato",
    "srmse": "SRMSE",
    "r2": "R²",
    "r2_correlation": "r² (correlazione)",
    "common_part": "Parte comune",
    "observed_pairs": "Coppie con flusso osservato",
    "observed_cost": "Costo totale osservato",
    "modelled_cost": "Costo totale modellato",
    "sorensen": "Indice di Sørensen",
    "cells": "Celle",
    "max_gap": "Scarto massimo",
    "max_gap_location": "dove",
    "beta": "beta",
    "cTot": "cTot",
    "cTotCal": "cTot (cal)",
}


# Decimals as the report page shows each figure: beta as the Beta box, the
# totals to the thousandth, the largest gap as a percentage.
DECIMALS = {"beta": 6, "cTot": 3, "cTotCal": 3, "observed_total": 3, "modelled_total": 3}


def _text(value, key=""):
    if value is None:
        return "–"
    if isinstance(value, bool) or isinstance(value, int):
        return str(value)
    if isinstance(value, float):
        if not math.isfinite(value):
            return "–"
        if key == "max_gap":
            return f"{100.0 * value:+.2f} %"
        return f"{value:.{DECIMALS.get(key, 4)}f}"
    return html.escape(str(value))


def _caption(key, definitions):
    text = html.escape(CAPTIONS.get(key, key))
    if key in definitions:
        return f'<abbr title="{html.escape(definitions[key])}">{text}</abbr>'
    return text


def _scalars(record):
    return [(k, v) for k, v in record.items() if not isinstance(v, (list, dict))]


def _columns_table(title, columns):
    if not columns:
        return f"<h4>{title}</h4><p>Nessuna.</p>"
    keys = [k for k in columns[0] if k not in ("name", "column")]
    head = "".join(f"<th>{_caption(k, COLUMN_DEFINITIONS)}</th>" for k in keys)
    rows = "".join(
        f"<tr><th>{html.escape(str(c['name']))}</th>"
        + "".join(f"<td>{_text(c.get(k), k)}</td>" for k in keys)
        + "</tr>"
        for c in columns
    )
    return f"<h4>{title}</h4><table><tr><th></th>{head}</tr>{rows}</table>"


def _definition_list(definitions):
    return "".join(
        f"<dt>{html.escape(CAPTIONS.get(k, k))}</dt><dd>{html.escape(v)}</dd>"
        for k, v in definitions.items()
    )


class Figures(dict):
    """The figures of the report: a dict with the keys of ``ombrive-batch
    report --json`` ("beta", "cTot", "cTotCal", "flows", "activities",
    "residents", "history", "observed").

    In a notebook it shows as a compact table: beta and the two totals, the
    flow figures, and one row per sector and per occupation; each caption
    carries its definition, and ``definitions()`` gives them all.
    """

    @staticmethod
    def definitions():
        """What each figure is: {"summary", "flows", "columns"}, each a dict
        from the figure's key to its definition."""
        return {
            "summary": dict(SUMMARY_DEFINITIONS),
            "flows": dict(FLOW_DEFINITIONS),
            "columns": dict(COLUMN_DEFINITIONS),
        }

    def _repr_html_(self):
        summary = "".join(
            f"<tr><th>{_caption(k, SUMMARY_DEFINITIONS)}</th><td>{_text(self.get(k), k)}</td></tr>"
            for k in ("beta", "cTot", "cTotCal")
            if k in self
        )
        flows = self.get("flows", {})
        flow_rows = "".join(
            f"<tr><th>{_caption(k, FLOW_DEFINITIONS)}</th><td>{_text(v, k)}</td></tr>"
            for k, v in _scalars(flows)
        )
        observed = self.get("observed") or {}
        origin = (
            f"dati osservati da {html.escape(str(observed['base']))}"
            if observed.get("base")
            else "dati osservati dallo stato stesso"
        )
        return (
            "<div><strong>Rapporto di calibrazione</strong>"
            f"<p>{origin}; {len(self.get('history', []))} righe nella storia delle pressioni</p>"
            f"<table>{summary}</table>"
            "<h4>Flussi: Fij osservati contro i flussi modellati di «Calib. Beta»</h4>"
            f"<table>{flow_rows}</table>"
            + _columns_table("Attività per settore (E contro Esim)", self.get("activities", []))
            + _columns_table("Residenti per categoria (P contro Psim)", self.get("residents", []))
            + "<details><summary>Definizioni</summary><dl>"
            + _definition_list(SUMMARY_DEFINITIONS)
            + _definition_list(FLOW_DEFINITIONS)
            + _definition_list(COLUMN_DEFINITIONS)
            + "</dl></details></div>"
        )
