"""The example notebook, its code cells run in order in one namespace as a
kernel would, and what it shows: the model with its counts and beta, the
report's figures as the batch tool gives them, and a map."""

import ast
import html.parser
import json
import shutil

import matplotlib
import nbformat
import pytest

import ombrive
from conftest import SAMPLE, SOURCE, run_batch

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

NOTEBOOK = SOURCE / "examples" / "sample.ipynb"


def code_cells():
    notebook = nbformat.read(NOTEBOOK, as_version=4)
    nbformat.validate(notebook)
    return [c for c in notebook.cells if c.cell_type == "code"]


def shown_number(text):
    """A number as shown and the error its rounding allows."""
    decimals = len(text.split(".")[1]) if "." in text else 0
    return pytest.approx(float(text), abs=0.5 * 10.0**-decimals + 1e-12)


def run_cell(source, namespace):
    """Runs a cell and returns what a notebook shows under it: the value of
    its last line when that is an expression not ended by ';', else None."""
    tree = ast.parse(source)
    shown = None
    if tree.body and isinstance(tree.body[-1], ast.Expr) and not source.rstrip().endswith(";"):
        last = ast.Expression(tree.body.pop().value)
        exec(compile(tree, "<cell>", "exec"), namespace)
        shown = eval(compile(last, "<cell>", "eval"), namespace)
    else:
        exec(compile(tree, "<cell>", "exec"), namespace)
    return shown


class Tables(html.parser.HTMLParser):
    """The tables of a page as rows of cell texts, and the definitions the
    captions carry (abbr titles) by caption."""

    def __init__(self, page):
        super().__init__()
        self.tables, self.definitions, self._cell, self._abbr = [], {}, None, None
        self.feed(page)

    def handle_starttag(self, tag, attrs):
        if tag == "table":
            self.tables.append([])
        elif tag == "tr":
            self.tables[-1].append([])
        elif tag in ("th", "td"):
            self._cell = ""
        elif tag == "abbr":
            self._abbr = dict(attrs)["title"]

    def handle_endtag(self, tag):
        if tag in ("th", "td"):
            self.tables[-1][-1].append(self._cell)
            self._cell = None

    def handle_data(self, data):
        if self._cell is not None:
            self._cell += data
        if self._abbr is not None:
            self.definitions[data] = self._abbr
            self._abbr = None


@pytest.fixture
def shown(tmp_path, monkeypatch):
    """Runs the notebook from a scratch copy of the examples folder: what
    each code cell showed, the namespace, and the state when the figures
    were shown."""
    shutil.copytree(SAMPLE, tmp_path / "sample")
    monkeypatch.chdir(tmp_path)
    namespace, outputs = {}, []
    for cell in code_cells():
        value = run_cell(cell.source, namespace)
        # What the page holds is the HTML made when the cell ran.
        outputs.append((value, value._repr_html_() if hasattr(value, "_repr_html_") else None))
        if isinstance(value, ombrive.Figures):
            namespace["m"].save(tmp_path / "al_rapporto.OMB")
    yield outputs, namespace, tmp_path
    plt.close("all")


def test_the_notebook_is_stored_without_outputs():
    cells = code_cells()
    assert cells
    assert all(c.outputs == [] and c.execution_count is None for c in cells)


def test_the_model_shows_its_counts_and_beta_then_its_last_press(shown):
    outputs, namespace, _ = shown
    pages = [page for value, page in outputs if isinstance(value, ombrive.Model)]
    assert len(pages) == 2
    counts = {k: str(v) for k, v in namespace["m"].info()["counts"].items()}
    for page in pages:
        assert dict(r for r in Tables(page).tables[0] if len(r) == 2) == counts
    assert "beta = 0.150000" in pages[0] and "Nessuna pressione" in pages[0]
    assert f"beta = {namespace['m'].beta:.6f}" in pages[1]
    assert namespace["m"].beta != pytest.approx(0.15)
    assert "Ultima pressione: step = simulate" in pages[1]


def test_the_report_view_holds_the_batch_tools_figures_for_the_same_state(shown):
    outputs, _, folder = shown
    figures, page = next(o for o in outputs if isinstance(o[0], ombrive.Figures))
    run_batch(folder / "sample", "load", folder / "al_rapporto.OMB", "report", folder / "r.html",
              "--json", folder / "r.json")
    batch = json.loads((folder / "r.json").read_text(encoding="utf-8"))
    # The batch tool's run has no presses of its own (nor the steps they
    # name), and names its file.
    for key in ("history", "observed", "state"):
        batch.pop(key)
    assert {k: v for k, v in figures.items() if k in batch} == batch

    view = Tables(page)
    summary, flows, sectors, occupations = view.tables
    assert batch["beta"] == shown_number(dict(summary)["beta"])
    assert dict(summary)["beta"] == f"{batch['beta']:.6f}"
    flow_rows = dict(flows)
    for key, caption in [("srmse", "SRMSE"), ("r2", "R²"), ("sorensen", "Indice di Sørensen"),
                         ("observed_total", "Totale osservato"), ("pairs", "Coppie")]:
        assert batch["flows"][key] == shown_number(flow_rows[caption]), key
    for table, records in [(sectors, batch["activities"]), (occupations, batch["residents"])]:
        header, rows = table[0], table[1:]
        assert [r[0] for r in rows] == [c["name"] for c in records]
        observed = header.index("Totale osservato")
        srmse = header.index("SRMSE")
        for row, record in zip(rows, records):
            assert record["observed_total"] == shown_number(row[observed])
            assert record["srmse"] == shown_number(row[srmse])


def test_every_figure_in_the_view_carries_its_definition(shown):
    outputs, _, _ = shown
    figures, page = next(o for o in outputs if isinstance(o[0], ombrive.Figures))
    view = Tables(page)
    captions = {row[0] for table in view.tables[:2] for row in table}
    captions |= set(view.tables[2][0][1:])
    assert captions <= set(view.definitions)
    assert "correlazione" in view.definitions["R²"]
    everything = figures.definitions()
    assert set(everything["flows"]) >= {k for k, v in figures["flows"].items()
                                        if not isinstance(v, (list, dict))}


def test_the_map_cell_draws_the_modelled_activities(shown):
    axes = plt.gcf().axes
    assert [a.get_title() for a in axes] == ["Esim: Pubblica Amministrazione"]
    assert len(axes[0].collections[0].get_facecolors()) == 12
    plt.close("all")
