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
    LayerError,
    StudyAreaError,
    UnknownMatrixError,
)
from ._core import EDITOR_TITLES, MATRIX_NAMES, Model, set_thread_count, thread_count

__all__ = [
    "Model",
    "MATRIX_NAMES",
    "EDITOR_TITLES",
    "set_thread_count",
    "thread_count",
    "Error",
    "FileError",
    "FileFormatError",
    "StudyAreaError",
    "UnknownMatrixError",
    "LayerError",
]
