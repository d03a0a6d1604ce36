"""Maps of a study area: the zone geometry as a geopandas GeoDataFrame, a
matrix's column by zone drawn with matplotlib on the classes of the batch
tool's maps, and a model's summary as a notebook shows it."""

import html
import math
import warnings

from ._errors import StudyAreaWarning


def _shape(rings):
    """A zone's rings under the even-odd rule as one shapely geometry."""
    from shapely.geometry import Point, Polygon

    if not rings:
        return None
    if len(rings) == 1 and len(rings[0]) == 1:
        return Point(rings[0][0])
    shape = None
    for ring in rings:
        if len(ring) < 3:
            continue
        part = Polygon(ring)
        shape = part if shape is None else shape.symmetric_difference(part)
    return shape


def geometry(self, path=None, zone_field=None):
    """The zones and point units with their shapes, as a GeoDataFrame.

    One row per zone, then one per point unit (enel, then porto), indexed by
    label, with the column ``tipo`` ("zona" or "unità puntuale"). The shapes
    come from ``path`` (any vector file GDAL reads) or, without it, from the
    study folder's zone.gpkg, zone.geojson or zone.shp; zones are matched by
    the attribute ``zone_field`` or, without it, by the attribute whose
    values are the zone labels. A place without a shape has geometry None;
    zones without a shape and shapes without a zone come as
    StudyAreaWarning. The plane is the file's projected one, or an
    equal-area plane in metres centred on the area for longitude and
    latitude. Raises FileError when no geometry is found or read.
    """
    import geopandas
    import pandas

    data = self._geometry("" if path is None else str(path), zone_field or "")
    for message in data["warnings"]:
        warnings.warn(message, StudyAreaWarning, stacklevel=2)
    names, kinds, shapes = [], [], []
    for label, rings in data["zones"]:
        names.append(label)
        kinds.append("zona")
        shapes.append(_shape(rings))
    from shapely.geometry import Point

    for label, at in data["units"]:
        names.append(label)
        kinds.append("unità puntuale")
        shapes.append(Point(at) if at is not None else None)
    table = geopandas.GeoDataFrame(
        {"tipo": kinds},
        geometry=shapes,
        index=pandas.Index(names, dtype="object"),
        crs=data["crs"],
    )
    table.attrs.update(
        file=data["file"],
        zone_field=data["zone_field"],
        metres_per_unit=data["metres_per_unit"],
    )
    return table


def frame(plain):
    def frame(self, name, layer=0, geo=False):
        """frame(self, name: str, layer: int = 0, geo: bool = False) -> pandas.DataFrame

        One layer of a matrix as a pandas DataFrame: rows and columns by name.

        With ``geo=True`` a GeoDataFrame with each row's shape (see
        ``geometry``): for the matrices whose rows are zones or locations.
        """
        table = plain(self, name, layer)
        if not geo:
            return table
        import geopandas

        shapes = self.geometry()
        return geopandas.GeoDataFrame(
            table, geometry=shapes.geometry.reindex(table.index).values, crs=shapes.crs
        )

    return frame


def _column_values(table, name, column):
    values = table.drop(columns="geometry")
    if column is None:
        return values.sum(axis=1), f"{name}: totale delle colonne" if values.shape[1] > 1 else name
    if column in values.columns:
        return values[column], f"{name}: {column}"
    if isinstance(column, int) and 0 <= column < values.shape[1]:
        return values.iloc[:, column], f"{name}: {values.columns[column]}"
    raise KeyError(
        f'la matrice "{name}" non ha la colonna {column!r} (si indica con la sua etichetta '
        f"o col suo numero, da 0 a {values.shape[1] - 1})."
    )


def plot_map(self, name, layer=0, column=None, ax=None, classes=5, diverging=False):
    """Draws one column of a matrix by zone on a map with matplotlib.

    ``column`` is a column label or number; None draws the total over the
    columns. The classes are those of the batch tool's ``map`` (quantiles;
    with ``diverging`` symmetric around 0); point units are squares in the
    colour of their class, a zone without a value is grey; a legend of the
    classes and a scale bar go with it. Returns the matplotlib Axes.
    """
    import matplotlib.pyplot as plt
    import numpy as np
    from matplotlib.patches import Patch

    table = self.frame(name, layer, geo=True)
    zones = [label for label, kind in self.geometry()["tipo"].items() if kind == "zona"]
    if list(table.index[: len(zones)]) != zones:
        raise ValueError(
            f'la matrice "{name}" non ha una riga per zona con una forma: sulla mappa vanno '
            "le matrici le cui righe sono zone o località."
        )
    values, title = _column_values(table, name, column)
    bounds = self._class_bounds([float(v) for v in values], classes, diverging)
    count = max(len(bounds) - 1, 1)
    palette = plt.get_cmap("RdBu" if diverging else "YlGnBu")
    colours = [palette(0.15 + 0.7 * k / max(count - 1, 1)) for k in range(count)]

    def colour_of(v):
        if not bounds or not np.isfinite(v) or v < bounds[0] or v > bounds[-1]:
            return "#dddddd"
        k = int(np.searchsorted(bounds[1:-1], v, side="right"))
        return colours[k]

    if ax is None:
        _, ax = plt.subplots(figsize=(8, 6))
    shapes = table.geometry
    points = shapes.geom_type == "Point"
    zones = table[~points & shapes.notna()]
    zones.plot(ax=ax, color=[colour_of(values[i]) for i in zones.index], edgecolor="#555555",
               linewidth=0.6)
    units = table[points]
    if len(units):
        ax.scatter(units.geometry.x, units.geometry.y, marker="s", s=60, edgecolors="#222222",
                   c=[colour_of(values[i]) for i in units.index], zorder=3)
    decimals = 0 if len(bounds) < 2 or min(np.diff(bounds), default=10) >= 10 else 2
    handles = [Patch(facecolor=colours[k], edgecolor="#555555",
                     label=f"{bounds[k]:.{decimals}f} – {bounds[k + 1]:.{decimals}f}")
               for k in reversed(range(len(bounds) - 1))]
    ax.legend(handles=handles, loc="upper left", bbox_to_anchor=(1.0, 1.0), frameon=False)
    _scale_bar(self, ax, table)
    ax.set_title(title)
    ax.set_aspect("equal")
    ax.set_axis_off()
    return ax


def _scale_bar(self, ax, table):
    xmin, ymin, xmax, _ = table.total_bounds
    span = xmax - xmin
    length = self._scale_bar_length(float(span))
    if not length or not math.isfinite(length):
        return
    metres = table.attrs.get("metres_per_unit") or (1.0 if table.crs is not None else 0.0)
    text = self._distance_text(length * metres) if metres else f"{length:.0f}"
    y = ymin - 0.04 * (table.total_bounds[3] - ymin)
    ax.plot([xmin, xmin + length], [y, y], color="#222222", linewidth=3)
    ax.text(xmin + length * 1.05, y, text, va="center")


def repr_html(self):
    """The model in a notebook: its counts, beta and the last press."""
    info = self.info()
    counts = info["counts"]
    rows = "".join(
        f"<tr><th>{html.escape(k)}</th><td>{v}</td></tr>" for k, v in counts.items()
    )
    history = self.history()
    if history:
        last = history[-1]
        run = ", ".join(
            f"{html.escape(k)} = {html.escape(str(v))}" for k, v in last.items() if v is not None
        )
        last_run = f"<p>Ultima pressione: {run} ({len(history)} in tutto)</p>"
    else:
        last_run = "<p>Nessuna pressione su questo modello.</p>"
    return (
        "<div><strong>ombrive.Model</strong>"
        f"<p>beta = {self.beta:.6f}; {info['nLoc']} località, {info['nSectExt']} "
        f"settori estesi</p><table>{rows}</table>{last_run}</div>"
    )
