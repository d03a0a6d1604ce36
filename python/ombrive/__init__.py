"""ombrive: the zonal activity-location model of Ombrive' in Python.

The same UI-free core as the desktop program and ``ombrive-batch``: the same
operations on the same state give the same bits. Matrices are numpy views of
the model's storage; tables are pandas DataFrames with the study area's names.

    >>> import ombrive
    >>> m = ombrive.Model.load("examples/sample", "sample.OMB")
    >>> m.calibrate_w(5)
"""

from ._errors import (
    Error,
    FileError,
    FileFormatError,
    FitError,
    LayerError,
    LostDigitsWarning,
    NonFiniteWarning,
    NotSettledWarning,
    StudyAreaError,
    StudyAreaWarning,
    UnknownMatrixError,
    UnreadCoefficientsWarning,
)
from ._figures import Figures
from ._sweep import ScenarioWarning, sweep
from ._core import EDITOR_TITLES, MATRIX_NAMES, Model, set_thread_count, thread_count



class _Load:
    """LOAD, two ways.

    ``Model.load(folder, state_file)``: a new model of the study area in
    ``folder`` with ``state_file`` loaded; a relative ``state_file`` is taken
    from ``folder``, as ``ombrive-batch --dir folder load state_file`` takes it.

    ``m.load(path)``: loads ``path`` into the model ``m`` (relative to the
    current directory, like any Python call).

    Either way ".OMB" is added to a name without any ".", the file must have
    the size the label files give (else FileFormatError and nothing changes),
    the thirteen stored matrices are copied into their storage (matrix views
    stay valid and show the loaded values), and beta ends as the Beta box
    shows it, rounded to six decimals. Esim, Psim, PijR and Pij keep their
    values: simulate to bring them in line.
    """

    def __get__(self, model, cls):
        if model is None:
            return cls._load_new
        return model._load_into


Model.load = _Load()

from . import _maps  # noqa: E402

Model.geometry = _maps.geometry
Model.frame = _maps.frame(Model.frame)
Model.plot_map = _maps.plot_map
Model._repr_html_ = _maps.repr_html

__all__ = [
    "Model",
    "Figures",
    "sweep",
    "ScenarioWarning",
    "MATRIX_NAMES",
    "EDITOR_TITLES",
    "set_thread_count",
    "thread_count",
    "Error",
    "FileError",
    "FileFormatError",
    "FitError",
    "NonFiniteWarning",
    "NotSettledWarning",
    "LostDigitsWarning",
    "StudyAreaError",
    "StudyAreaWarning",
    "UnknownMatrixError",
    "UnreadCoefficientsWarning",
    "LayerError",
]
