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

A run can also start from stars you choose, as ``starsim-batch --setup``
does: from numpy arrays, a setup file (CSV or JSON) or a built-in lesson
(``setups()`` lists them); ``run.setup()`` takes a run's stars out again as
a ``Setup`` to edit, save or start from:

>>> run = starsim.Run.from_stars(x=[0, 40], y=[0, 0], vx=[0, 0], vy=[0, 5], mass=[1000, 1])
>>> run = starsim.Run(setup="kepler")       # a lesson by name, or a file
>>> setup = run.setup()                     # starsim.Setup: x, y, vx, vy, mass arrays and the fields

Every star has an id from its placement on (``run.ids``, ``run.stars.ids``),
which follows it from slot to slot; ``run.events()`` lists its mergers,
replacements, removals and escapes.
"""

import builtins
import collections
import math
import numbers
import os
import re

import numpy

from . import _starsim
from ._starsim import SetupError, SnapshotError

__version__ = _starsim.version

__all__ = [
    "Run",
    "Setup",
    "SetupError",
    "Stars",
    "EVENT_COLUMNS",
    "EVENT_KINDS",
    "SnapshotError",
    "SweepError",
    "SERIES_COLUMNS",
    "open",
    "series_csv",
    "setups",
    "Lesson",
    "sweep",
    "__version__",
]

#: The columns of a series row, in the order ``starsim-batch --series``
#: writes them: run, pass, StarCount, live, StarCountStart, merges,
#: replacements, removals, escapes, rmin, mass, px, py, Lz, kinetic,
#: potential, energy.
SERIES_COLUMNS = tuple(_starsim.row_dtype.names)


class Stars(collections.namedtuple("Stars", "x y vx vy mass")):
    """The star table of the stars that take part in the passes (slots 0 to
    StarCount; slot 0 is the central star): numpy arrays of float64 in the
    table's units (display pixels, pixels per unit of time, masses). Its
    ``ids`` (numpy int64) name the stars of the same slots, taken at the
    same moment."""

    ids = None


#: The kinds of a star event, as ``Run.events`` names them: a merger (``id``
#: survived, ``other`` was absorbed), a replacement (``id`` is a new star in
#: the slot of the absorbed ``other``), a removal (no new star: ``id``, the
#: highest live star, moved into the slot of the absorbed ``other``; -1 when
#: ``other`` was that highest star) and an escape (``id`` put back on a fresh
#: orbit, ``other`` -1).
EVENT_KINDS = ("merge", "replace", "remove", "escape")

#: The columns of ``Run.events`` and of ``starsim-batch --events``: run,
#: pass, kind, id, other, x, y, mass (where the star ``id`` stands after the
#: event and its mass then, in the star table's units).
EVENT_COLUMNS = ("run", "pass", "kind", "id", "other", "x", "y", "mass")
_EVENT_DTYPE = numpy.dtype(
    [("run", "i8"), ("pass", "i8"), ("kind", "U7"), ("id", "i8"), ("other", "i8"), ("x", "f8"), ("y", "f8"),
     ("mass", "f8")]
)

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
    ``point`` its arguments, ``results`` the points that did finish (in grid
    order, None for the others; None where not known)."""

    def __init__(self, message, index=None, point=None, results=None):
        super().__init__(message)
        self.index = index
        self.point = point
        self.results = results

    def __reduce__(self):
        return (type(self), (self.args[0], self.index, self.point, self.results))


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
            raise ValueError(f"{name}={value!r}: {name} must be a whole number from {lowest} to {highest}")
        raise TypeError(f"{name}: give a whole number from {lowest} to {highest}, not {type(value).__name__}")
    if not lowest <= number <= highest:
        raise ValueError(f"{name}={value!r}: {name} must be a whole number from {lowest} to {highest}")
    return number


def _count(name, value, lowest=0):
    """A count of passes (or rows), a whole number of at least `lowest`."""
    if isinstance(value, bool) or not isinstance(value, numbers.Integral):
        raise TypeError(f"{name}: give a whole number, not {type(value).__name__}")
    number = int(value)
    if number < lowest:
        raise ValueError(f"{name}: give a whole number of at least {lowest}, not {number}")
    return min(number, 2**62)


# What a run does with each field's number, as (lowest, highest, whole,
# why): a number outside is refused, since the run would use another. The
# ends are those of the run start's corrections; a text is typed as given
# and keeps the control window's reading.
_FIELD_RANGES = {
    "stars": (1, 1000, False, 'the text "0" gives 10 stars, as the control window does'),
    "end": (1, 32767, True, None),
    "ecc": (-1e300, 0.9, False, None),
    "mcor": (1, None, False, None),
    "limit": (-32768, 32767, True, None),
}


def _field_range(name):
    """The range of a field's number as words: "from 1 to 1000", "at least 1"."""
    lowest, highest, whole, _ = _FIELD_RANGES[name]
    kind = "a whole number " if whole else ""
    if highest is None:
        return f"{kind}at least {lowest:g}"
    return f"{kind}from {lowest:g} to {highest:g}"


def _check_field_number(name, value):
    """Refuses a number the run would not use as it is, naming the field,
    the number and what the run takes."""
    lowest, highest, whole, why = _FIELD_RANGES[name]
    note = f" ({why})" if why and value < lowest else ""
    if highest is not None and value > highest:
        bound = f"at most {highest:g}"
    elif value < lowest:
        bound = f"at least {lowest:g}"
    elif whole and value != math.floor(value):
        bound = None
    else:
        return
    if whole:
        message = f"{name} must be {_field_range(name)}"
    else:
        message = f"{name} must be {bound}"
    raise ValueError(f"{name}={_shown(value)}: {message}{note}")


def _shown(value):
    """A number for a message: as Python shows it, or its size when its
    digits would be too many to show."""
    if isinstance(value, numbers.Integral) and abs(value) > 10**30:
        return f"{'-' if value < 0 else ''}(a number of about 1e{int(math.log10(abs(value)))})"
    return repr(value)


def _checked(options):
    """The keyword arguments of a Run as the extension takes them."""
    checked = {}
    for name in _FIELDS:
        value = options.get(name)
        if value is None:
            checked[name] = None
            continue
        text = _field_text(name, value)
        if not isinstance(value, (str, bytes, bytearray)):
            _check_field_number(name, value)
        checked[name] = text
    for name in ("width", "height"):
        value = options.get(name)
        checked[name] = _DEFAULTS[name] if value is None else _whole(name, value, 1, _MOST_SIDE)
    seed = options.get("seed")
    checked["seed"] = None if seed is None else _whole("seed", seed, 0, _MOST_SEED)
    return checked


def _progress_bar(total, unit, description):
    """A tqdm bar (tqdm is imported only here): a widget in a Jupyter that
    has ipywidgets, else a line of text on standard error, which a terminal
    and Jupyter both show in place."""
    import warnings

    with warnings.catch_warnings():
        # tqdm.auto warns when ipywidgets is missing; its text bar serves.
        warnings.simplefilter("ignore")
        from tqdm.auto import tqdm

        return tqdm(total=total, unit=unit, unit_scale=True, desc=description, dynamic_ncols=True)


def _passes_shown(bar, target):
    """A callable that moves `bar` to the passes made so far."""

    def show(made):
        if made > bar.n:
            bar.update(min(made, target) - bar.n)

    return show


def _table(rows, frame, columns=None):
    """Rows as a numpy structured array, or a pandas DataFrame."""
    if frame is False:
        return rows
    try:
        import pandas
    except ImportError:
        if frame:
            raise
        return rows
    return pandas.DataFrame.from_records(rows, columns=columns or SERIES_COLUMNS)


def _row_dict(rows):
    row = rows[0]
    return {name: row[name].item() for name in SERIES_COLUMNS}


# -- setups: runs from stars the user chooses ------------------------------

_SETUP_COLUMNS = ("x", "y", "vx", "vy", "mass")
# Slot 0 and up to 1000 stars; values within 1e50 in size (so that every
# state a run from them reaches can be saved); a display of 40 to 16384
# pixels a side, as a saved run's.
_SETUP_MOST_ROWS = 1001
_SETUP_VALUE_MOST = 1e50
_SETUP_LEAST_SIDE = 40
_SETUP_FIELDS = ("end", "ecc", "mcor", "limit")


def _star_column(name, values):
    """One column of a star table as a new float64 array, checked row by row:
    ValueError names the argument, the row and the problem."""
    if isinstance(values, (str, bytes, bytearray)):
        raise TypeError(f"{name}: give a sequence of numbers (one per star), not a text")
    try:
        array = numpy.array(values)
    except (TypeError, ValueError) as e:
        raise TypeError(f"{name}: give a sequence of numbers (one per star): {e}") from None
    if array.ndim != 1:
        raise ValueError(f"{name}: give a sequence of numbers (one per star), not an array of shape {array.shape}")
    if not isinstance(values, numpy.ndarray) or array.dtype.kind not in "iuf":
        # Each value as given: numpy would have made [0, "a"] two texts and
        # [0, True] two whole numbers.
        given = list(values) if not isinstance(values, numpy.ndarray) else array.tolist()
        for row, value in enumerate(given):
            if isinstance(value, (bool, numpy.bool_)) or not isinstance(value, numbers.Real):
                raise ValueError(f"{name}: row {row} is {value!r}, not a number")
            try:
                float(value)
            except OverflowError:
                raise ValueError(f"{name}: row {row} is {_shown(value)}, more than 1e50 in size") from None
        array = numpy.array([float(value) for value in given], dtype=numpy.float64)
    column = array.astype(numpy.float64)
    bad = ~numpy.isfinite(column)
    if bad.any():
        row = int(numpy.argmax(bad))
        raise ValueError(f"{name}: row {row} is {column[row]!r}, not a finite number")
    bad = numpy.abs(column) > _SETUP_VALUE_MOST
    if bad.any():
        row = int(numpy.argmax(bad))
        raise ValueError(f"{name}: row {row} is {column[row]!r}, more than 1e50 in size")
    if name == "mass":
        bad = ~(column > 0)
        if bad.any():
            row = int(numpy.argmax(bad))
            raise ValueError(f"mass: row {row} is {column[row]!r}; every star needs a mass above 0")
    return column


def _star_columns(columns):
    """The five columns of a star table, checked and of one length."""
    checked = [_star_column(name, values) for name, values in zip(_SETUP_COLUMNS, columns)]
    rows = len(checked[0])
    for name, column in zip(_SETUP_COLUMNS[1:], checked[1:]):
        if len(column) != rows:
            raise ValueError(f"{name} has {len(column)} rows but x has {rows}; give one row per star in every column")
    if rows == 0:
        raise ValueError("x, y, vx, vy, mass: no rows; a setup has at least slot 0, the central star")
    if rows > _SETUP_MOST_ROWS:
        raise ValueError(f"x, y, vx, vy, mass: {rows} rows; a setup has at most 1001 (slot 0 and 1000 stars)")
    return checked


def _setup_number(name, value):
    """A field of a setup: any finite number (the run start corrects it as
    it corrects a typed one)."""
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise TypeError(f"{name}: give a number, not {type(value).__name__}")
    try:
        number = float(value)
    except OverflowError:
        number = math.inf
    if not math.isfinite(number):
        raise ValueError(f"{name}={_shown(value)}: {name} must be a finite number")
    return number


def _setup_text(name, value):
    if not isinstance(value, str):
        raise TypeError(f"{name}: give a text, not {type(value).__name__}")
    return value


def _run_field(name, value):
    """A field given to a run as a keyword argument: a number the run uses
    as it is, as for Run(stars=...)."""
    number = _setup_number(name, value)
    _check_field_number(name, value)
    return number


class Setup:
    """The start of a run given star by star: what ``starsim-batch --setup``
    reads from a CSV or JSON setup file.

    Setup(x, y, vx, vy, mass, *, end=1, ecc=0, mcor=1, limit=1, width=312,
          height=279, seed=5489, title="", description="", name="")

    ``x``, ``y``, ``vx``, ``vy``, ``mass`` are the star table's rows, slot 0
    (the central star) first, then stars 1 to N (N from 0 to 1000), in the
    table's units: display pixels from the centre, pixels per unit of time,
    masses as the table holds them (1000 for the usual central star, 1 /
    mcor for an ordinary one). Numpy arrays or sequences of one length,
    finite numbers within 1e50 in size, every mass above 0; they are kept as
    float64 arrays (copies) that may be edited in place or replaced.

    ``end``, ``ecc``, ``mcor`` and ``limit`` are typed into the fields '#
    of stars End', 'Eccentricity', 'Mass Correction' and 'Limit' and
    corrected by the run's start as any typed number is. ``width`` and
    ``height`` (40 to 16384) are the display's, ``seed`` the random
    generator's (escapes and replacements draw from it; nothing is drawn
    before the first pass). ``title``, ``description`` and ``name`` are a
    lesson's.

    ``Run(setup=s)`` starts a run from it, ``save(path)`` writes it (CSV for
    a name ending in .csv: the stars alone; JSON otherwise: everything),
    ``Setup.read(path_or_name)`` reads a file or a lesson, ``run.setup()``
    takes a run's stars out as one.
    """

    __hash__ = None

    def __init__(self, x, y, vx, vy, mass, *, end=1, ecc=0, mcor=1, limit=1, width=312, height=279, seed=5489,
                 title="", description="", name=""):
        self.x, self.y, self.vx, self.vy, self.mass = _star_columns((x, y, vx, vy, mass))
        for field, value in zip(_SETUP_FIELDS, (end, ecc, mcor, limit)):
            setattr(self, field, _setup_number(field, value))
        self.width = _whole("width", width, _SETUP_LEAST_SIDE, _MOST_SIDE)
        self.height = _whole("height", height, _SETUP_LEAST_SIDE, _MOST_SIDE)
        self.seed = _whole("seed", seed, 0, _MOST_SEED)
        self.title = _setup_text("title", title)
        self.description = _setup_text("description", description)
        self.name = _setup_text("name", name)
        _starsim.check_setup(self)

    @classmethod
    def _of(cls, fields):
        """A setup from the extension's checked fields, as they are."""
        setup = cls.__new__(cls)
        for key, value in fields.items():
            setattr(setup, key, value)
        return setup

    def _checked(self):
        """A checked copy of this setup (its attributes may have been
        edited since it was made)."""
        return Setup(*(getattr(self, column) for column in _SETUP_COLUMNS),
                     **{key: getattr(self, key) for key in _SETUP_KEYS})

    @classmethod
    def read(cls, path_or_name):
        """A setup file (CSV or JSON, as its content says) or, given a name
        with no folder that is not a file, the built-in lesson of that name
        (see ``setups()``). A CSV gives the stars with the other fields'
        defaults. Raises OSError when the file cannot be read and SetupError
        (a ValueError) with one sentence naming the file, the line and the
        problem when it is not a setup."""
        if isinstance(path_or_name, str) and "/" not in path_or_name and not os.path.lexists(path_or_name):
            if not _starsim.is_lesson(path_or_name):
                raise SetupError(
                    f"there is no setup file or lesson named {path_or_name!r} (starsim.setups() lists the lessons)"
                )
            return cls._of(_starsim.lesson(path_or_name))
        path = os.fspath(path_or_name)
        if isinstance(path, bytes):
            path = os.fsdecode(path)
        # The interpreter's own errors for a file that cannot be opened.
        with builtins.open(path, "rb"):
            pass
        return cls._of(_starsim.read_setup("./-" if path == "-" else path))

    def save(self, path):
        """Writes the setup: the CSV of its stars when the name ends in .csv
        (any case), else the JSON of it all, numbers in the shortest form
        that reads back as the same double. Raises SetupError when the setup
        is not a sound one, OSError when the file cannot be written."""
        path = os.fspath(path)
        if isinstance(path, bytes):
            path = os.fsdecode(path)
        _starsim.write_setup(self._checked(), "./-" if path == "-" else path)

    def csv(self):
        """The CSV text of its stars: the header x,y,vx,vy,mass and a line per star."""
        return _starsim.setup_text(self._checked(), True)

    def json(self):
        """The JSON text of the setup, as ``save`` writes it."""
        return _starsim.setup_text(self._checked(), False)

    def copy(self):
        return self._checked()

    def __len__(self):
        """The rows: slot 0 and the N stars."""
        return len(self.x)

    def __eq__(self, other):
        if not isinstance(other, Setup):
            return NotImplemented
        return all(numpy.array_equal(getattr(self, c), getattr(other, c)) for c in _SETUP_COLUMNS) and all(
            getattr(self, key) == getattr(other, key) for key in _SETUP_KEYS
        )

    def __repr__(self):
        label = f" {self.name!r}" if self.name else ""
        return (
            f"<starsim.Setup{label}: slot 0 and {len(self) - 1} stars, end {self.end:g}, ecc {self.ecc:g},"
            f" mcor {self.mcor:g}, limit {self.limit:g}, display {self.width} x {self.height}, seed {self.seed}>"
        )


_SETUP_KEYS = ("end", "ecc", "mcor", "limit", "width", "height", "seed", "title", "description", "name")

#: A built-in lesson as ``setups()`` lists it.
Lesson = collections.namedtuple("Lesson", "name title description")


def setups():
    """The built-in lessons, in teaching order: (name, title, description)
    each. ``Run(setup=name)`` starts one, ``Setup.read(name)`` reads it."""
    return [Lesson(*entry) for entry in _starsim.lessons()]


def _setup_of(given):
    """The Setup a run starts from: a Setup (copied), a file or a lesson's name."""
    if isinstance(given, Setup):
        return given._checked()
    if isinstance(given, (str, bytes, os.PathLike)):
        return Setup.read(given)
    raise TypeError(f"setup: give a file's path, a lesson's name or a starsim.Setup, not {type(given).__name__}")


class Run:
    """One run of the simulation, on a thread of its own.

    Run(stars=10, end=1, ecc=0, mcor=1, limit=1, width=312, height=279, seed=5489)
    Run(setup=PATH_OR_NAME_OR_SETUP, end=..., ecc=..., mcor=..., limit=..., width=..., height=..., seed=...)
    Run.from_stars(x, y, vx, vy, mass, end=1, ecc=0, mcor=1, limit=1, width=312, height=279, seed=5489)

    The options are those of ``starsim-batch``, with its defaults. ``stars``
    ('# of stars Start'), ``end`` ('# of stars End'), ``ecc``
    ('Eccentricity'), ``mcor`` ('Mass Correction') and ``limit`` ('Limit') are
    typed into the control window's fields. A number must be one the run
    uses as it is, or ValueError says what the run would take:

    ========  =============================================================
    stars     1 to 1000 (a fraction: its whole part takes part)
    end       a whole number from 1 to 32767
    ecc       -1e300 to 0.9
    mcor      at least 1
    limit     a whole number from -32768 to 32767
    width     a whole number from 1 to 16384, (width + height) / 4 above 5
    height    a whole number from 1 to 16384
    seed      a whole number from 0 to 4294967295
    ========  =============================================================

    A text is typed exactly as the runner types it and read as the control
    window reads it: ``"abc"`` reads as 0, ``"0"`` stars gives 10, ``"5"``
    eccentricity gives 0.9, as in the program.

    Making the run presses Simulate: the run is set up (its stars placed)
    and stands before its first pass.

    With ``setup`` (a ``Setup``, a CSV or JSON setup file, or a built-in
    lesson's name: see ``setups()``) the run starts from the setup's stars
    instead, as ``starsim-batch --setup`` does: no star is placed at random
    and the generator, seeded with the setup's seed, has drawn nothing
    before the first pass. ``end``, ``ecc``, ``mcor``, ``limit``, ``width``,
    ``height`` and ``seed`` given beside it (numbers) take the place of the
    setup's own; ``stars`` cannot be given with it. A file that is not a
    setup raises SetupError (a ValueError) with one sentence naming the
    line and the problem. ``from_stars`` starts from numpy arrays, and
    ``setup()`` takes a run's stars out again (a stopped run's too) to edit
    and start from. ``advance`` makes passes. Every run
    has its own state, so runs may be advanced in turn or in several threads
    at once, and each gives exactly the bits it gives alone, the same as
    ``starsim-batch`` with the same options. While one thread advances a
    run, any other may look at it (``passes``, ``stars``, ``dump()``, ...,
    answered between two passes) or ``stop()`` it.

    A run holds a thread and its state (about 0.6 MB at the default size)
    until it is closed (``close()``, the end of a ``with`` block, or when it
    is no longer referenced).
    """

    def __init__(self, *, setup=None, stars=None, end=None, ecc=None, mcor=None, limit=None, width=None, height=None,
                 seed=None):
        given = {
            "stars": stars,
            "end": end,
            "ecc": ecc,
            "mcor": mcor,
            "limit": limit,
            "width": width,
            "height": height,
            "seed": seed,
        }
        if setup is not None:
            if stars is not None:
                raise ValueError(
                    "stars: a run from a setup takes its stars from the setup; give stars= or setup=, not both"
                )
            start = _setup_of(setup)
            # The options given beside it take the place of its own, as the
            # runner's do beside --setup.
            for name in _SETUP_FIELDS:
                if given[name] is not None:
                    setattr(start, name, _run_field(name, given[name]))
            for name in ("width", "height"):
                if given[name] is not None:
                    setattr(start, name, _whole(name, given[name], _SETUP_LEAST_SIDE, _MOST_SIDE))
            if seed is not None:
                start.seed = _whole("seed", seed, 0, _MOST_SEED)
            self._run = _starsim._Run.from_setup(start)
            #: The arguments the run was made with (None for an opened run).
            self.options = {"setup": setup, **{name: value for name, value in given.items() if value is not None}}
            return
        options = {name: _DEFAULTS[name] if value is None else value for name, value in given.items()}
        self._run = _starsim._Run(**_checked(options))
        #: The arguments the run was made with (None for an opened run).
        self.options = options

    @classmethod
    def from_stars(cls, x, y, vx, vy, mass, *, end=1, ecc=0, mcor=1, limit=1, width=312, height=279, seed=5489):
        """A run from these stars, standing before its first pass: what
        ``starsim-batch --setup FILE.csv`` with the same options runs, bit
        for bit.

        ``x``, ``y``, ``vx``, ``vy``, ``mass``: numpy arrays or sequences of
        one length, 1 to 1001 rows, slot 0 (the central star) first, in the
        star table's units (see ``Setup``): finite numbers within 1e50 in
        size, every mass above 0. ``end``, ``ecc``, ``mcor``, ``limit``,
        ``width``, ``height`` and ``seed`` are numbers as for ``Run``, the
        display 40 to 16384 pixels a side. ValueError names the argument,
        the row and the problem."""
        for name, value in zip(_SETUP_FIELDS, (end, ecc, mcor, limit)):
            _run_field(name, value)
        start = Setup(x, y, vx, vy, mass, end=end, ecc=ecc, mcor=mcor, limit=limit, width=width, height=height,
                      seed=seed)
        run = cls._adopt(_starsim._Run.from_setup(start))
        run.options = {"setup": start}
        return run

    @classmethod
    def from_setup(cls, setup, **options):
        """``Run(setup=setup, **options)``: a run from a Setup, a setup file
        or a lesson's name."""
        return cls(setup=setup, **options)

    @classmethod
    def _adopt(cls, native):
        run = cls.__new__(cls)
        run._run = native
        run.options = None
        return run

    # -- passes ---------------------------------------------------------

    def advance(self, passes=1, *, progress=False):
        """Makes `passes` more passes and returns how many were made: fewer
        only when the run has been stopped (by ``stop()`` from another
        thread, say). Other Python threads go on meanwhile (the GIL is let
        go); Ctrl+C ends the call after the current pass with
        KeyboardInterrupt, the passes made so far kept. ``progress=True``
        shows a bar (tqdm) with the passes per second and the time left."""
        count = _count("passes", passes)
        return self._advance(count, 0, progress)

    def _advance(self, count, every, progress):
        if not progress:
            return self._run.advance(count, every, None)
        bar = _progress_bar(count, "pass", "passes")
        try:
            made = self._run.advance(count, every, _passes_shown(bar, count))
            _passes_shown(bar, count)(made)
            return made
        finally:
            bar.close()

    def collect(self, passes, every=1, *, frame=None, progress=False):
        """Makes `passes` more passes, like ``advance``, and returns the series
        rows taken after every pass whose number is a multiple of `every` and
        after the last pass made: the rows and values ``starsim-batch
        --series FILE --every EVERY`` writes for those passes (see
        ``series_csv``). A numpy structured array with the columns
        ``SERIES_COLUMNS``, or a pandas DataFrame where pandas is installed
        (``frame=False``: always the array; ``frame=True``: always a
        DataFrame). Pass numbers count from the run's start, a saved run's
        passes included.

        Rows are never lost: those of a collect ended by Ctrl+C (a
        KeyboardInterrupt) stay on the run, the row after its last pass
        included, and the next ``collect`` returns them first
        (``collect(0)`` hands them over without a pass). ``progress=True``
        shows a bar, as ``advance`` does."""
        count = _count("passes", passes)
        step = _count("every", every, lowest=1)
        self._advance(count, step, progress)
        return _table(self._run.take_rows(), frame)

    def stop(self):
        """Presses Stop: the run ends after its current pass (a run that has
        not made a pass yet makes its first, as the program does after a
        Stop during a run's start), also while another thread advances it,
        whose ``advance`` then returns. Returns once the run has ended. Its
        state stays to be read and saved."""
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
        central star, up to StarCount. ``.ids`` names the stars of the same
        slots at the same moment (see ``ids``)."""
        *columns, ids = self._run.stars()
        table = Stars(*columns)
        table.ids = ids
        return table

    def setup(self):
        """The run's star table now (slots 0 to StarCount) and the settings it
        uses (End, Eccentricity, Mass Correction and Limit as corrected, the
        display's size, the generator's seed), as a ``Setup``: edit it,
        ``save`` it, or start a run from it (``Run(setup=...)``). Taken
        between two passes, or after a stopped run's last one. Raises
        SetupError when the stars are beyond what a setup holds."""
        return Setup._of(self._run.setup())

    @property
    def ids(self):
        """The id of the star in each slot of ``stars`` (numpy int64): slot 0
        is 0, the stars at the run's start 1 to N, each replacement the next
        id; a star keeps its id when it moves to another slot, when it is put
        back after an escape and, the lower slot of a merger, when it
        survives one. Read together with the table, ``run.stars.ids`` is of
        the same pass even while another thread advances the run."""
        return self._run.stars()[5]

    def events(self, *, frame=None):
        """What happened to the stars since the last call (or the run's
        start): a row per merger, replacement, removal and escape, in order,
        with the columns ``EVENT_COLUMNS`` (see ``EVENT_KINDS``), the rows
        ``starsim-batch --events`` writes. A numpy structured array, or a
        pandas DataFrame (``frame`` as for ``collect``). A run keeps its
        events until they are taken (some 60 bytes each)."""
        passes, kinds, ids, others, x, y, mass = self._run.events()
        table = numpy.empty(len(passes), dtype=_EVENT_DTYPE)
        table["run"] = 1
        table["pass"] = passes
        table["kind"] = numpy.array(EVENT_KINDS)[kinds]
        table["id"] = ids
        table["other"] = others
        table["x"] = x
        table["y"] = y
        table["mass"] = mass
        return _table(table, frame, EVENT_COLUMNS)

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
        used = self._run.settings()
        # What the run uses, read between two passes, and the passes made.
        return (
            f"<starsim.Run pass {self.passes}, {state}: StarCount {used['StarCount']:g}"
            f" (of StarCountStart {used['StarCountStart']:g}), end {used['StarCountEnd']},"
            f" ecc {used['Eccentricity']:g}, mcor {used['MassCorrection']:g}, limit {used['Limit']},"
            f" display {used['width']} x {used['height']}, seed {used['seed']}>"
        )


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
