"""The exceptions of the ombrive package.

Every message is the one the batch tool prints for the same failure, in
Italian, without the "ombrive-batch: passo N (...)" prefix.
"""


class Error(Exception):
    """Base of every error of the package."""


class FileError(Error, OSError):
    """A file or folder that could not be found, opened, read or written.

    ``errno`` is the system's error number when there is one, ``filename`` the
    path concerned. ``str(e)`` is the message alone.
    """

    def __init__(self, message, errno=None, filename=None):
        super().__init__(message)
        self.errno = errno
        self.filename = filename

    def __str__(self):
        return self.args[0]

    def __reduce__(self):
        return (type(self), (self.args[0], self.errno, self.filename))


class FileFormatError(Error, ValueError):
    """A file that was read but does not fit the model: a state file of another
    size, a text or CSV file of another shape or with a bad line.

    ``filename`` is the path, ``line`` the 1-based line (or CSV record) at
    fault, 0 when the file as a whole does not fit.
    """

    def __init__(self, message, filename=None, line=0):
        super().__init__(message)
        self.filename = filename
        self.line = line

    def __reduce__(self):
        return (type(self), (self.args[0], self.filename, self.line))


class StudyAreaError(Error, ValueError):
    """Label files that give no study area this machine can hold."""


class UnknownMatrixError(Error, ValueError):
    """A name that is not one of ``ombrive.MATRIX_NAMES``."""


class LayerError(Error, ValueError):
    """A layer the matrix does not have."""


class FitError(Error, ValueError):
    """A fit of beta that found nothing to take: no observed flows to fit, or
    no beta in [-10, 10] that reaches the observed cost. Nothing changed."""


class NotSettledWarning(UserWarning):
    """A run that has not settled, with the reason: "until" stopped on its
    limit of presses, on a fixed point or a cycle of the Beta box above the
    tolerance (``fit_beta()`` goes on with six decimals), on columns of W whose
    observed totals the model cannot reach, or on a press stopped before it
    would have left E, P, W or Pij non-finite (any run)."""


class LostDigitsWarning(UserWarning):
    """The float totals of "Calib. Beta" (the button's own sums) differ from
    the same terms summed in double by more than 1e-4, relative: on a large
    area the float running sums stop growing. Both figures are in the
    message; ``fit_beta()`` and the report use the double sums."""


class UnreadCoefficientsWarning(UserWarning):
    """Pairs of Gamma and C, both non-zero, in blocks that no step of the
    model reads (the source of the row never induces the sector of the
    column), the first ones named; given after a load or an import and before
    a run, once for the same cells. See the table in docs/calibration.md."""


class StudyAreaWarning(UserWarning):
    """A study area folder without any label file (every axis is empty but
    for the fixed groups), or a label file whose names do not match its
    count."""


class NonFiniteWarning(RuntimeWarning):
    """A step that left nan or an infinity in a result (E, P, W, Pij, beta),
    or a state file whose beta is not finite: the warning the batch tool
    prints for the same step. One such value spreads through every later
    step."""
