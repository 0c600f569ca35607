# Runs from a setup in Python against the runner's --setup, byte for byte:
# from arrays, from files and lessons, from a run's own stars taken out
# again (after a stop and an edit too), and from a dump's star table; bad
# arrays and bad files.
import json

import numpy
import pytest

import starsim


def write_csv(path, rows):
    path.write_text("x,y,vx,vy,mass\n" + "".join(",".join(repr(float(v)) for v in row) + "\n" for row in rows))
    return path


def runner_fields(options):
    return [text for name, value in options.items() for text in (f"--{name}", str(value))]


def columns(rows):
    return [list(column) for column in zip(*rows)]


# Small setups with their fields: two planets; a star beyond twice the
# radius scale, whose escape puts it back through the generator; two stars
# at one place, merged in the first pass and replaced (End above N) through
# the generator; other fields and a smaller display.
SETUPS = [
    ([(0, 0, 0, 0, 1000), (40, 0, 0, 5, 1), (-70.5, 3.25, 0.4, -3.7, 2)], {}, 300, None),
    ([(0, 0, 0, 0, 1000), (40, 0, 0, 5, 1), (300, 0, 0, 0, 1)], dict(seed=11), 200, "escape"),
    ([(0, 0, 0, 0, 1000), (40, 0, 0, 5, 1), (40, 0, 0, 5, 1), (-50, 10, 0, -4, 1)], dict(end=4, seed=3), 200,
     "replace"),
    ([(1.5, -2, 0.01, 0, 800), (30, 20, -2, 3, 0.5), (-25, -25, 2.5, -2, 0.5)],
     dict(ecc=0.4, mcor=2, limit=3, width=200, height=160, seed=4294967295), 250, None),
]


@pytest.mark.parametrize("rows, options, passes, event", SETUPS)
def test_runs_from_arrays_and_files_give_the_runners_dump_and_picture(batch, tmp_path, rows, options, passes, event):
    csv = write_csv(tmp_path / "setup.csv", rows)
    dump, png = tmp_path / "dump.json", tmp_path / "picture.png"
    batch("--setup", csv, *runner_fields(options), "--passes", passes, "--dump", dump, "--png", png)

    run = starsim.Run.from_stars(*map(numpy.array, columns(rows)), **options)
    assert run.passes == 0
    assert run.advance(passes) == passes
    assert run.dump() == dump.read_text()
    assert run.png() == png.read_bytes()
    if event:
        assert event in run.events(frame=False)["kind"]

    # The same file read by Python, sequences of ints and floats given.
    from_file = starsim.Run(setup=csv, **options)
    from_file.advance(passes)
    assert from_file.dump() == dump.read_text()


def test_a_lesson_by_name_and_the_lesson_list(batch):
    listed = batch("--list-setups").decode()
    lessons = starsim.setups()
    assert [lesson.name for lesson in lessons] == [line.split()[0] for line in listed.splitlines() if line.strip()]
    assert all(lesson.title and lesson.description for lesson in lessons)

    expected = batch("--setup", "kepler", "--passes", 500, "--dump", "-").decode()
    run = starsim.Run(setup="kepler")
    run.advance(500)
    assert run.dump() == expected
    # The lesson's own fields, overridden by the keyword arguments as the
    # runner's options override them.
    assert starsim.Setup.read("kepler").title == lessons[0].title
    expected = batch("--setup", "kepler", "--ecc", 0.5, "--seed", 9, "--passes", 200, "--dump", "-").decode()
    run = starsim.Run(setup="kepler", ecc=0.5, seed=9)
    run.advance(200)
    assert run.dump() == expected


def test_a_runs_setup_starts_the_run_the_runner_starts_from_it(batch, tmp_path):
    csv = write_csv(tmp_path / "start.csv", SETUPS[2][0])
    options = dict(end=4, ecc=0.2, mcor=1.5, width=260, height=240, seed=21)
    saved = tmp_path / "taken.json"
    batch("--setup", csv, *runner_fields(options), "--passes", 150, "--save-setup", saved)

    run = starsim.Run(setup=csv, **options)
    run.advance(150)
    taken = run.setup()
    assert taken.json() == saved.read_text()
    assert starsim.Setup.read(saved) == taken

    # Started again from it, in Python and in the runner.
    expected = batch("--setup", saved, "--passes", 120, "--dump", "-").decode()
    again = starsim.Run(setup=taken)
    again.advance(120)
    assert again.dump() == expected
    assert starsim.Run.from_setup(saved).advance(120) == 120

    # A stopped run, edited: a star heavier, another added, then written
    # as JSON and CSV; the CSV gives the stars alone, the fields beside it.
    run.stop()
    edited = run.setup()
    edited.mass[1] *= 3
    for name, value in zip(("x", "y", "vx", "vy", "mass"), (-90, 15, 0.5, -3, 2)):
        setattr(edited, name, numpy.append(getattr(edited, name), value))
    edited.save(tmp_path / "edited.json")
    edited.save(tmp_path / "edited.CSV")
    assert (tmp_path / "edited.CSV").read_text() == edited.csv()
    fields = dict(end=edited.end, ecc=edited.ecc, mcor=edited.mcor, limit=edited.limit, width=edited.width,
                  height=edited.height, seed=edited.seed)
    expected = batch("--setup", tmp_path / "edited.json", "--passes", 100, "--dump", "-").decode()
    assert expected == batch("--setup", tmp_path / "edited.CSV", *runner_fields(fields), "--passes", 100,
                             "--dump", "-").decode()
    for started in (starsim.Run(setup=edited), starsim.Run(setup=tmp_path / "edited.json")):
        started.advance(100)
        assert started.dump() == expected


def test_a_run_from_a_setup_saves_and_goes_on_bit_for_bit(batch, tmp_path):
    rows, options, passes, _ = SETUPS[2]
    csv = write_csv(tmp_path / "setup.csv", rows)
    expected = batch("--setup", csv, *runner_fields(options), "--passes", 2 * passes, "--dump", "-").decode()

    run = starsim.Run.from_stars(*columns(rows), **options)
    run.advance(passes)
    run.save(tmp_path / "saved.json")
    resumed = starsim.open(tmp_path / "saved.json")
    resumed.advance(passes)
    assert resumed.dump() == expected
    assert batch("--resume", tmp_path / "saved.json", "--passes", passes, "--dump", "-").decode() == expected


def test_a_dumps_star_table_as_a_setup_csv_starts_the_same_run_everywhere(batch, tmp_path):
    dump = json.loads(batch("--stars", 200, "--ecc", 0.3, "--seed", 7, "--passes", 300, "--dump", "-"))
    rows = dump["stars"][: int(dump["StarCount"]) + 1]
    csv = write_csv(tmp_path / "from-dump.csv", rows)
    options = dict(ecc=0.3, seed=7)
    expected = batch("--setup", csv, *runner_fields(options), "--passes", 200, "--dump", "-").decode()

    run = starsim.Run.from_stars(*map(numpy.array, columns(rows)), **options)
    run.advance(200)
    assert run.dump() == expected


def test_starting_a_run_from_a_setup_leaves_the_setup_alone():
    setup = starsim.Setup.read("kepler")
    kept = setup.copy()
    run = starsim.Run(setup=setup, seed=1)
    run.advance(10)
    assert setup == kept and setup.seed != 1


STAR = ([0, 40], [0, 0], [0, 0], [0, 5], [1000, 1])


def star_table(**changed):
    table = dict(zip(("x", "y", "vx", "vy", "mass"), STAR))
    table.update(changed)
    return table


BAD_STARS = [
    (star_table(vx=[0, float("nan")]), ValueError, "vx: row 1 is nan, not a finite number"),
    (star_table(y=numpy.array([0, numpy.inf])), ValueError, "y: row 1 is inf, not a finite number"),
    (star_table(x=[0, 1e51]), ValueError, "x: row 1 is 1e+51, more than 1e50 in size"),
    (star_table(x=[0, 10**400]), ValueError, "x: row 1 is (a number of about 1e400), more than 1e50 in size"),
    (star_table(mass=[1000, 0]), ValueError, "mass: row 1 is 0.0; every star needs a mass above 0"),
    (star_table(mass=[1000, -1]), ValueError, "mass: row 1 is -1.0; every star needs a mass above 0"),
    (star_table(vy=[0, "fast"]), ValueError, "vy: row 1 is 'fast', not a number"),
    (star_table(vy=[0, True]), ValueError, "vy: row 1 is True, not a number"),
    (star_table(vy="05"), TypeError, "vy: give a sequence of numbers (one per star), not a text"),
    (star_table(x=7), ValueError, "x: give a sequence of numbers (one per star), not an array of shape ()"),
    (star_table(x=[[0, 40]]), ValueError, "not an array of shape (1, 2)"),
    (star_table(vy=[0, 5, 6]), ValueError, "vy has 3 rows but x has 2"),
    (star_table(x=[], y=[], vx=[], vy=[], mass=[]), ValueError, "no rows; a setup has at least slot 0"),
    ({name: numpy.ones(1002) for name in ("x", "y", "vx", "vy", "mass")}, ValueError,
     "1002 rows; a setup has at most 1001"),
    (dict(star_table(), end=0), ValueError, "end=0: end must be a whole number from 1 to 32767"),
    (dict(star_table(), ecc=float("nan")), ValueError, "ecc=nan: ecc must be a finite number"),
    (dict(star_table(), mcor="2"), TypeError, "mcor: give a number, not str"),
    (dict(star_table(), width=39), ValueError, "width=39: width must be a whole number from 40 to 16384"),
    (dict(star_table(), seed=-1), ValueError, "seed=-1: seed must be a whole number from 0 to 4294967295"),
]


@pytest.mark.parametrize("arguments, error, says", BAD_STARS, ids=lambda value: None if isinstance(value, dict) else "")
def test_bad_arrays_and_fields_raise_naming_the_argument_and_row(arguments, error, says):
    with pytest.raises(error) as raised:
        starsim.Run.from_stars(**arguments)
    assert says in str(raised.value)


BAD_FILES = [
    ("x,y,vx,mass\n0,0,0,1000\n", 'line 1: a setup\'s CSV begins with the header "x,y,vx,vy,mass", not "x,y,vx,mass"'),
    ("x,y,vx,vy,mass\n0,0,0,0,1000\n40,0,0,5\n",
     "line 3: the row has 4 values, not the 5 of a star (x, y, vx, vy, mass)"),
    ("x,y,vx,vy,mass\n0,0,0,0,1000,2\n", "line 2: the row has 6 values, not the 5 of a star (x, y, vx, vy, mass)"),
    ("x,y,vx,vy,mass\n0,0,0,0,1000\n40,0,abc,5,1\n", 'line 3: "abc" in column vx is not a number'),
    ("x,y,vx,vy,mass\n0,0,nan,0,1000\n", 'line 2: "nan" in column vx is not a number'),
    ("x,y,vx,vy,mass\n0,0,0,0,1000\n1e400,0,0,0,1\n", 'line 3: "1e400" in column x is more than 1e50 in size'),
    ("x,y,vx,vy,mass\n" + "1,0,0,0,1\n" * 1002, "line 1,003: more than 1001 stars (slot 0 and 1000 more)"),
    ("", "the file is empty"),
    (b"\x00\x01\x02binary\xff" * 20, "the file holds binary data, not text, so it is not a setup"),
    ("a" * (2 << 20), "the file is 2 MiB, more than the 1 MiB a setup may take"),
    ('{"format": "starsim-setup", "version": 1, "stars": [[0, 0, 0, 0, 0]]}',
     "line 1, column 66: mass of star 0 (0) is not above 0; every star needs a mass above 0"),
]


@pytest.mark.parametrize("content, says", BAD_FILES, ids=[
    "header", "missing", "extra", "text", "nan", "huge-number", "rows", "empty", "binary", "large", "json"])
def test_files_that_are_not_setups_raise_one_sentence_naming_the_line(tmp_path, content, says):
    path = tmp_path / "bad.csv"
    if isinstance(content, bytes):
        path.write_bytes(content)
    else:
        path.write_text(content)
    with pytest.raises(starsim.SetupError) as raised:
        starsim.Run(setup=path)
    assert str(raised.value) == f"cannot load '{path}': {says}"
    assert isinstance(raised.value, ValueError)


def test_what_setup_takes_and_refuses_beside_it(tmp_path):
    with pytest.raises(ValueError, match="give stars= or setup=, not both"):
        starsim.Run(setup="kepler", stars=10)
    with pytest.raises(starsim.SetupError, match="there is no setup file or lesson named 'keppler'"):
        starsim.Run(setup="keppler")
    with pytest.raises(FileNotFoundError):
        starsim.Run(setup=tmp_path / "kepler")
    with pytest.raises(TypeError, match="a starsim.Setup, not int"):
        starsim.Run(setup=3)
    with pytest.raises(ValueError, match="ecc=2: ecc must be at most 0.9"):
        starsim.Run(setup="kepler", ecc=2)
    # An edit that breaks the setup is refused when it is used.
    setup = starsim.Setup.read("kepler")
    setup.mass[0] = 0
    with pytest.raises(ValueError, match="mass: row 0 is 0.0; every star needs a mass above 0"):
        starsim.Run(setup=setup)
    with pytest.raises(ValueError, match="mass: row 0"):
        setup.save(tmp_path / "broken.json")
    assert not (tmp_path / "broken.json").exists()
