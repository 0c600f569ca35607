"""starsim from Python: runs of the flat star system as objects.

A heavy central star and up to 1000 stars orbit under their mutual Newtonian
gravity; stars closer than 2 units merge, strays are put back on fresh
orbits. This package runs the same engine as the desktop program and the
headless runner ``starsim-batch``, and gives the same bits:

>>> import starsim
>>> run = starsim.Run(stars=1000, seed=7)   # presses Simulate
>>> run.advance(200)                        # passes made; the GIL is let go meanwhile
200
>>> x, y, vx, vy, mass = run.stars          # numpy arrays, slot 0 the central star
>>> text = run.dump()                       # starsim-batch --stars 1000 --seed 7 --passes 200 --dump

``Run`` is one run; ``open`` goes on with a saved run (the files of the
desktop program, the runner and the page); ``sweep`` runs a grid of runs on
local worker processes or a Dask cluster.
"""

import builtins
import collections
import math
import numbers
import os
import re

import numpy

from . import _starsim
from ._starsim import SnapshotError

__version__ = _starsim.version

__all__ = [
    "Run",
    "Stars",
    "SnapshotError",
    "SweepError",
    "SERIES_COLUMNS",
    "open",
    "series_csv",
    "sweep",
    "__version__",
]

#: The columns of a series row, in the order ``starsim-batch --series``
#: writes them: run, pass, StarCount, live, StarCountStart, merges,
#: replacements, removals, escapes, rmin, mass, px, py, Lz, kinetic,
#: potential, energy.
SERIES_COLUMNS = tuple(_starsim.row_dtype.names)

#: The star table of the stars that take part in the passes (slots 0 to
#: StarCount; slot 0 is the central star): numpy arrays of float64 in the
#: table's units (display pixels, pixels per unit of time, masses).
Stars = collections.namedtuple("Stars", "x y vx vy mass")

# The options of a run and the runner's defaults (the control window's own
# texts, a 312 x 279 display, the generator's default seed).
_DEFAULTS = {
    "stars": 10,
    "end": 1,
    "ecc": 0,
    "mcor": 1,
    "limit": 1,
    "width": 312,
    "height": 279,
    "seed": 5489,
}
_FIELDS = ("stars", "end", "ecc", "mcor", "limit")
_MOST_SIDE = 16384
_MOST_SEED = 4294967295
# A whole number as the runner's command line takes it.
_WHOLE = re.compile(r"[+-]?[0-9]+")


class SweepError(RuntimeError):
    """A point of a sweep failed: ``index`` is its place in the grid,
    ``point`` its arguments."""

    def __init__(self, message, index=None, point=None):
        super().__init__(message)
        self.index = index
        self.point = point

    def __reduce__(self):
        return (type(self), (self.args[0], self.index, self.point))


def _field_text(name, value):
    """A field's value as the bytes typed into it: a text as it stands, a
    number in a form that reads back as the same number."""
    if isinstance(value, str):
        try:
            return value.encode("utf-8", "surrogateescape")
        except UnicodeEncodeError:
            raise ValueError(f"{name}: {value!r} cannot be typed into a field") from None
    if isinstance(value, (bytes, bytearray)):
        return bytes(value)
    if isinstance(value, bool):
        raise TypeError(f"{name}: give a number or a text, not {value!r}")
    if isinstance(value, numbers.Integral):
        value = int(value)
        # Beyond any double the field reads the largest one of its sign,
        # as it would from all the digits.
        if abs(value) > 10**400:
            return b"-1e400" if value < 0 else b"1e400"
        return str(value).encode()
    if isinstance(value, numbers.Real):
        number = float(value)
        if not math.isfinite(number):
            raise ValueError(f"{name}: {value!r} is not a finite number (a text such as 'inf' reads as 0)")
        return repr(number).encode()
    raise TypeError(f"{name}: give a number or a text, not {type(value).__name__}")


def _whole(name, value, lowest, highest):
    """A whole number from lowest to highest, given as a number or a text."""
    if isinstance(value, str) and _WHOLE.fullmatch(value):
        number = int(value)
    elif isinstance(value, numbers.Integral) and not isinstance(value, bool):
        number = int(value)
    else:
        if isinstance(value, (str, numbers.Real)):
            raise ValueError(f"{name}: give a whole number from {lowest} to {highest}, not {value!r}")
        raise TypeError(f"{name}: give a whole number from {lowest} to {highest}, not {type(value).__name__}")
    if not lowest <= number <= highest:
        raise ValueError(f"{name}: give a whole number from {lowest} to {highest}, not {value!r}")
    return number


def _count(name, value, lowest=0):
    """A count of passes (or rows), a whole number of at least `lowest`."""
    if isinstance(value, bool) or not isinstance(value, numbers.Integral):
        raise TypeError(f"{name}: give a whole number, not {type(value).__name__}")
    number = int(value)
    if number < lowest:
        raise ValueError(f"{name}: give a whole number of at least {lowest}, not {number}")
    return min(number, 2**62)


def _checked(options):
    """The keyword arguments of a Run as the extension takes them."""
    checked = {}
    for name in _FIELDS:
        value = options.get(name)
        checked[name] = None if value is None else _field_text(name, value)
    for name in ("width", "height"):
        value = options.get(name)
        checked[name] = _DEFAULTS[name] if value is None else _whole(name, value, 1, _MOST_SIDE)
    seed = options.get("seed")
    checked["seed"] = None if seed is None else _whole("seed", seed, 0, _MOST_SEED)
    return checked


def _table(rows, frame):
    """Series rows as a numpy structured array, or a pandas DataFrame."""
    if frame is False:
        return rows
    try:
        import pandas
    except ImportError:
        if frame:
            raise
        return rows
    return pandas.DataFrame.from_records(rows, columns=SERIES_COLUMNS)


def _row_dict(rows):
    row = rows[0]
    return {name: row[name].item() for name in SERIES_COLUMNS}


class Run:
    """One run of the simulation, on a thread of its own.

    Run(stars=10, end=1, ecc=0, mcor=1, limit=1, width=312, height=279, seed=5489)

    The options are those of ``starsim-batch``, with its defaults. ``stars``
    ('# of stars Start'), ``end`` ('# of stars End'), ``ecc``
    ('Eccentricity'), ``mcor`` ('Mass Correction') and ``limit`` ('Limit') are
    typed into the control window's fields: a text exactly as the runner
    types it (so ``"abc"`` reads as 0, as in the program), a number as the
    text that reads back as that number. ``width`` and ``height`` are the
    display's size in pixels (1 to 16384; (width + height) / 4 above 5),
    ``seed`` the random generator's (0 to 4294967295).

    Making the run presses Simulate: the run is set up (its stars placed)
    and stands before its first pass. ``advance`` makes passes. Every run
    has its own state, so runs may be advanced in turn or in several threads
    at once, and each gives exactly the bits it gives alone, the same as
    ``starsim-batch`` with the same options.

    A run holds a thread and its state (about 0.6 MB at the default size)
    until it is closed (``close()``, the end of a ``with`` block, or when it
    is no longer referenced).
    """

    def __init__(self, *, stars=10, end=1, ecc=0, mcor=1, limit=1, width=312, height=279, seed=5489):
        options = {
            "stars": stars,
            "end": end,
            "ecc": ecc,
            "mcor": mcor,
            "limit": limit,
            "width": width,
            "height": height,
            "seed": seed,
        }
        self._run = _starsim._Run(**_checked(options))
        #: The arguments the run was made with (None for an opened run).
        self.options = options

    @classmethod
    def _adopt(cls, native):
        run = cls.__new__(cls)
        run._run = native
        run.options = None
        return run

    # -- passes ---------------------------------------------------------

    def advance(self, passes=1):
        """Makes `passes` more passes and returns how many were made: fewer
        only when the run has been stopped. Other Python threads go on
        meanwhile (the GIL is let go); Ctrl+C ends the call after the current
        pass, with the passes made so far kept."""
        return self._run.advance(_count("passes", passes), 0)

    def collect(self, passes, every=1, *, frame=None):
        """Makes `passes` more passes, like ``advance``, and returns the series
        rows taken after every pass whose number is a multiple of `every` and
        after the last pass made: the rows and values ``starsim-batch
        --series FILE --every EVERY`` writes for those passes (see
        ``series_csv``). A numpy structured array with the columns
        ``SERIES_COLUMNS``, or a pandas DataFrame where pandas is installed
        (``frame=False``: always the array; ``frame=True``: always a
        DataFrame). Pass numbers count from the run's start, a saved run's
        passes included."""
        count = _count("passes", passes)
        step = _count("every", every, lowest=1)
        self._run.take_rows()
        self._run.advance(count, step)
        return _table(self._run.take_rows(), frame)

    def stop(self):
        """Presses Stop: the run ends (a run that has not made a pass yet makes
        its first, as the program does after a Stop during a run's start).
        Its state stays to be read and saved."""
        self._run.stop()

    @property
    def passes(self):
        """Passes made since the run started (a saved run's included)."""
        return self._run.passes

    @property
    def running(self):
        """True until the run is stopped."""
        return self._run.running

    @property
    def closed(self):
        return self._run.closed

    # -- what the run holds ------------------------------------------------

    @property
    def stars(self):
        """x, y, vx, vy and mass of the stars that take part in the passes,
        as numpy arrays, copied in one call: index k is slot k, 0 the
        central star, up to StarCount."""
        return Stars(*self._run.stars())

    def diagnostics(self):
        """The ``--series`` columns at this pass, as a dict (see
        SERIES_COLUMNS): the counts, the pass's closest distance, mass,
        momentum, angular momentum and energies of the live stars."""
        return _row_dict(self._run.diagnostics())

    def picture(self):
        """The display, a numpy uint8 array of shape (height, width, 3) (red,
        green, blue): pixel for pixel what ``starsim-batch --png`` writes."""
        return self._run.picture()

    def png(self):
        """The display as PNG: the bytes ``starsim-batch --png`` writes."""
        return self._run.png()

    def _repr_png_(self):
        return self._run.png()

    def dump(self):
        """The JSON text ``starsim-batch --dump`` writes for this run at this
        pass (one line and a newline)."""
        return self._run.dump()

    def save(self, path):
        """Saves the run to a file that the desktop program opens (Open run),
        ``starsim-batch --resume`` and ``starsim.open`` go on with, bit for
        bit. A run can be saved from the end of its first pass on."""
        path = os.fspath(path)
        if isinstance(path, bytes):
            path = os.fsdecode(path)
        # "-" names a file here, not standard output.
        self._run.save("./-" if path == "-" else path)

    # -- life --------------------------------------------------------------

    def close(self):
        """Stops the run and lets its thread and state go; the run can then
        no longer be used. Closing twice does nothing."""
        if not self._run.closed:
            self._run.close()

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()

    def __repr__(self):
        if self.closed:
            return "<starsim.Run closed>"
        state = "running" if self.running else "stopped"
        live = len(self._run.stars()[0])
        return f"<starsim.Run pass {self.passes}, stars 0 to {live - 1}, {state}>"


def open(path):
    """Goes on with a saved run: a file the desktop program (Save run), the
    runner (--save), the page or ``Run.save`` wrote. The run stands before
    its next pass and gives the bits the saved run would have given.
    Raises OSError when the file cannot be read and SnapshotError (a
    ValueError) when it is not a sound saved run."""
    path = os.fspath(path)
    if isinstance(path, bytes):
        path = os.fsdecode(path)
    # The interpreter's own errors (FileNotFoundError, PermissionError,
    # IsADirectoryError) for a file that cannot be opened.
    with builtins.open(path, "rb"):
        pass
    return Run._adopt(_starsim._Run.open("./-" if path == "-" else path))


def series_csv(rows):
    """Series rows (from ``Run.collect`` or a sweep, an array or a DataFrame)
    as the CSV text ``starsim-batch --series`` writes: its header and a line
    per row, numbers in the shortest form that reads back as the same
    double."""
    table = numpy.empty(len(rows), dtype=_starsim.row_dtype)
    for name in SERIES_COLUMNS:
        table[name] = numpy.asarray(rows[name])
    return _starsim.series_csv(table)


from ._sweep import sweep  # noqa: E402  (uses Run)
