# Runs from Python against the headless runner, byte for byte; several runs
# in one process; stopping, looking and Ctrl+C from other threads; rows of
# an interrupted collect; star ids and events; bad arguments and hostile
# saved-run files.
import csv
import io
import json
import os
import signal
import subprocess
import sys
import threading
import time

import numpy
import PIL.Image
import pytest

import starsim


def runner_options(options):
    """The runner's command line for Run's keyword arguments: the texts the
    package types into the fields."""
    args = []
    for name, value in options.items():
        text = value if isinstance(value, str) else repr(value) if isinstance(value, float) else str(value)
        args += [f"--{name}", text]
    return args


# Field values as numbers and as texts (read as the runner reads them: a
# fractional star count, a negative eccentricity, a mass correction raised
# to 1), display sizes and seeds.
SEEDED = [
    (dict(stars=300, ecc=0.3, seed=7), 150, 10),
    (dict(stars="1000", end="1100", mcor="0.25", limit="2", width=400, height=300, seed=4294967295), 40, 7),
    (dict(stars=" 7.5", ecc="-2", mcor=3, limit=0, width="200", height=150, seed="0"), 400, 1),
]


@pytest.mark.parametrize("options, passes, every", SEEDED)
def test_seeded_runs_give_the_runners_dump_picture_and_series(batch, tmp_path, options, passes, every):
    files = {name: tmp_path / name for name in ("dump.json", "picture.png", "series.csv")}
    batch(*runner_options(options), "--passes", passes, "--every", every, "--dump", files["dump.json"],
          "--png", files["picture.png"], "--series", files["series.csv"])

    run = starsim.Run(**options)
    rows = run.collect(passes, every, frame=False)
    assert run.passes == passes
    assert run.dump() == files["dump.json"].read_text()
    png = files["picture.png"].read_bytes()
    assert run.png() == png and run._repr_png_() == png
    assert numpy.array_equal(run.picture(), numpy.asarray(PIL.Image.open(io.BytesIO(png)).convert("RGB")))
    assert starsim.series_csv(rows) == files["series.csv"].read_text()
    # The last row is the state now, and the star table is the dump's.
    assert run.diagnostics() == {name: rows[-1][name].item() for name in starsim.SERIES_COLUMNS}
    dump = json.loads(run.dump())
    stars = run.stars
    count = len(stars.x)
    assert count == int(dump["StarCount"]) + 1
    assert numpy.array_equal(numpy.column_stack(stars), numpy.array(dump["stars"][:count]))


TWO = [dict(stars=200, ecc=0.5, seed=3), dict(stars=120, end=200, width=250, height=200, seed=9)]


def test_runs_in_turn_and_in_threads_keep_their_bits(batch):
    expected = [batch(*runner_options(options), "--passes", 100, "--dump", "-").decode() for options in TWO]

    runs = [starsim.Run(**options) for options in TWO]
    for _ in range(10):
        for run in runs:
            assert run.advance(10) == 10
    assert [run.dump() for run in runs] == expected

    runs = [starsim.Run(**options) for options in TWO]
    threads = [threading.Thread(target=run.advance, args=(100,)) for run in runs]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert [run.dump() for run in runs] == expected


def test_saved_runs_go_on_bit_for_bit_both_ways(batch, tmp_path):
    options = runner_options(dict(stars=400, ecc=0.2, seed=5))
    straight = batch(*options, "--passes", 120, "--dump", "-").decode()

    batch(*options, "--passes", 50, "--save", tmp_path / "runner.json")
    run = starsim.open(tmp_path / "runner.json")
    assert run.passes == 50 and run.options is None
    assert run.advance(70) == 70
    assert run.dump() == straight

    run = starsim.Run(stars=400, ecc=0.2, seed=5)
    run.advance(50)
    run.save(tmp_path / "python.json")
    assert batch("--resume", tmp_path / "python.json", "--passes", 70, "--dump", "-").decode() == straight


def test_a_run_stands_before_its_first_pass_until_advanced_and_stops(tmp_path):
    run = starsim.Run(stars=50, seed=2)
    assert run.passes == 0 and run.running
    assert json.loads(run.dump())["passCount"] == 0
    assert len(run.stars.x) == 51
    # Saved before its first pass, it goes on as the run does.
    run.save(tmp_path / "start.json")
    with starsim.open(tmp_path / "start.json") as resumed:
        resumed.advance(30)
        run.advance(30)
        assert resumed.dump() == run.dump()
    assert resumed.closed
    with pytest.raises(ValueError, match="closed"):
        resumed.advance()

    run.stop()
    assert not run.running and run.passes == 30
    assert run.advance(5) == 0
    # Stopped before its first pass, a run makes that pass.
    early = starsim.Run(stars=50)
    early.stop()
    assert early.passes == 1 and not early.running


class ctrl_c_after:
    """Raises KeyboardInterrupt in the main thread after `seconds`, as Ctrl+C
    does (SIGALRM's handler stands for SIGINT's)."""

    def __init__(self, seconds):
        self.seconds = seconds

    def __enter__(self):
        def interrupt(*_):
            raise KeyboardInterrupt

        self.previous = signal.signal(signal.SIGALRM, interrupt)
        signal.setitimer(signal.ITIMER_REAL, self.seconds)

    def __exit__(self, *_):
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, self.previous)


def test_ctrl_c_ends_a_long_advance_after_a_pass_and_the_run_goes_on(batch):
    run = starsim.Run(stars=100)
    with ctrl_c_after(0.3), pytest.raises(KeyboardInterrupt):
        run.advance(10**15)
    made = run.passes
    assert made > 0 and run.running
    assert run.advance(2) == 2
    assert run.dump() == batch("--stars", 100, "--passes", made + 2, "--dump", "-").decode()


def test_closing_a_run_that_another_thread_advances_ends_that_advance():
    run = starsim.Run(stars=50)
    made = []
    thread = threading.Thread(target=lambda: made.append(run.advance(10**15)))
    thread.start()
    while run.passes == 0:
        time.sleep(0.01)
    run.close()
    thread.join(timeout=60)
    assert not thread.is_alive() and run.closed
    assert 0 < made[0] < 10**15


def test_another_thread_looks_between_passes_stops_the_advance_and_the_bits_stay(batch):
    run = starsim.Run(stars=60, seed=4)
    made = []
    thread = threading.Thread(target=lambda: made.append(run.advance(10**15)))
    thread.start()
    looks = []
    while len(looks) < 2:
        if run.passes >= 200 * (len(looks) + 1):
            # A dump's own passCount says which pass it was taken after.
            text = run.dump()
            looks.append((json.loads(text)["passCount"], text))
            stars = run.stars
            assert "<starsim.Run pass " in repr(run) and len(stars.x) == len(stars.ids)
        time.sleep(0.001)
    # Ctrl+C in this thread while it waits for the run (here for its turn to
    # advance) raises here, and the other thread's advance goes on.
    with ctrl_c_after(0.2), pytest.raises(KeyboardInterrupt):
        run.advance(5)
    assert thread.is_alive() and run.running
    run.stop()
    assert not run.running
    thread.join(timeout=60)
    assert not thread.is_alive() and made == [run.passes]
    assert run.advance(3) == 0
    for pass_, text in looks + [(run.passes, run.dump())]:
        assert text == batch("--stars", 60, "--seed", 4, "--passes", pass_, "--dump", "-").decode()


def test_rows_of_an_interrupted_collect_are_handed_over_by_the_next(batch):
    run = starsim.Run(stars=80, seed=3)
    with ctrl_c_after(0.3), pytest.raises(KeyboardInterrupt):
        run.collect(10**15, every=50, frame=False)
    made = run.passes
    rows = run.collect(0, frame=False)
    # Every 50th pass and the last one made, none lost.
    assert list(rows["pass"]) == list(range(50, made + 1, 50)) + ([made] if made % 50 else [])
    expected = batch("--stars", 80, "--seed", 3, "--passes", made, "--every", 50, "--series", "-").decode()
    assert starsim.series_csv(rows) == expected
    assert len(run.collect(0, frame=False)) == 0


def test_a_progress_bar_changes_no_bit_and_tqdm_comes_only_when_asked(batch, capfd):
    run = starsim.Run(stars=50, seed=6)
    assert run.advance(400, progress=True) == 400
    rows = run.collect(100, every=25, frame=False, progress=True)
    shown = capfd.readouterr().err
    assert "pass/s" in shown and "100%" in shown
    assert run.dump() == batch("--stars", 50, "--seed", 6, "--passes", 500, "--dump", "-").decode()
    assert list(rows["pass"]) == [425, 450, 475, 500]
    quiet = "import starsim, sys; starsim.Run().advance(20); print('tqdm' in sys.modules)"
    assert subprocess.run([sys.executable, "-c", quiet], capture_output=True, text=True).stdout == "False\n"


def runner_events(batch, *args):
    """The runner's --events rows, as Run.events() gives them."""
    rows = list(csv.DictReader(io.StringIO(batch(*args, "--events", "-").decode())))
    return [(int(r["pass"]), r["kind"], int(r["id"]), int(r["other"]), float(r["x"]), float(r["y"]),
             float(r["mass"])) for r in rows]


def test_ids_follow_the_stars_and_events_match_the_runner_and_the_table(batch):
    # Mergers with replacements, then removals, and escapes, in 300 passes.
    options = dict(stars=300, end=310, ecc=-0.99)
    run = starsim.Run(**options)
    ids_then = run.stars
    events = []
    moved = 0
    for pass_ in range(1, 301):
        assert run.advance(1) == 1
        now = run.stars
        assert list(now.ids) == list(run.ids) and len(set(now.ids)) == len(now.ids)
        happened = run.events(frame=False)
        events += [tuple(e.item() for e in event)[1:] for event in happened]
        named = set(happened["id"]) | set(happened["other"])
        before = {int(i): k for k, i in enumerate(ids_then.ids)}
        for k, star in enumerate(now.ids):
            if star in named or star not in before:
                continue
            # The same star, one small step on, wherever its slot went.
            was = before[star]
            assert abs(now.x[k] - ids_then.x[was]) < 3 and abs(now.y[k] - ids_then.y[was]) < 3
            moved += was != k
        for event in happened:
            mentions = list(happened["id"]) + list(happened["other"])
            if event["kind"] in ("merge", "escape") and mentions.count(event["id"]) == 1:
                # Where the star stands at the end of the pass of its event.
                k = list(now.ids).index(event["id"])
                assert (now.x[k], now.y[k], now.mass[k]) == (event["x"], event["y"], event["mass"])
        ids_then = now
    assert moved > 0
    kinds = [event[1] for event in events]
    counts = json.loads(run.dump())["counts"]
    assert {kind: kinds.count(kind) for kind in starsim.EVENT_KINDS} == {
        "merge": counts["merges"], "replace": counts["replacements"], "remove": counts["removals"],
        "escape": counts["escapes"]}
    assert all(counts.values())
    assert events == runner_events(batch, *runner_options(options), "--passes", 300)


def test_a_saved_run_keeps_its_ids(tmp_path):
    run = starsim.Run(stars=300, end=310, ecc=-0.99)
    run.advance(40)
    run.save(tmp_path / "run.json")
    opened = starsim.open(tmp_path / "run.json")
    assert list(opened.ids) == list(run.ids) and max(run.ids) > 300
    run.events(frame=False)
    opened.advance(60)
    run.advance(60)
    assert list(opened.ids) == list(run.ids)
    assert numpy.array_equal(opened.events(frame=False), run.events(frame=False))


# A number the run would not use as it is, with what the run takes.
OUT_OF_RANGE = [
    (dict(ecc=5), "ecc=5: ecc must be at most 0.9"),
    (dict(ecc=-1e301), "ecc=-1e+301: ecc must be at least -1e+300"),
    (dict(stars=0), 'stars=0: stars must be at least 1 (the text "0" gives 10 stars'),
    (dict(stars=-5), "stars=-5: stars must be at least 1"),
    (dict(stars=1500), "stars=1500: stars must be at most 1000"),
    (dict(end=0), "end=0: end must be a whole number from 1 to 32767"),
    (dict(end=2.5), "end=2.5: end must be a whole number from 1 to 32767"),
    (dict(end=10**30 + 1), "end=(a number of about 1e30): end must be a whole number from 1 to 32767"),
    (dict(mcor=0), "mcor=0: mcor must be at least 1"),
    (dict(limit=40000), "limit=40000: limit must be a whole number from -32768 to 32767"),
    (dict(width=0), "width=0: width must be a whole number from 1 to 16384"),
    (dict(seed=2**32), "seed=4294967296: seed must be a whole number from 0 to 4294967295"),
]


@pytest.mark.parametrize("options, says", OUT_OF_RANGE)
def test_a_number_out_of_range_is_refused_saying_what_the_run_takes(options, says):
    with pytest.raises(ValueError) as raised:
        starsim.Run(**options)
    assert str(raised.value).startswith(says)


def test_texts_keep_the_control_windows_reading(batch):
    # "0" stars is 10, "5" eccentricity is 0.9: typed, as in the program.
    with starsim.Run(stars="0", ecc="5", end="0") as run:
        assert len(run.stars.x) == 11
        assert "ecc 0.9" in repr(run) and "end 1," in repr(run)
        assert run.advance(5) == 5
        assert run.dump() == batch("--stars", "0", "--ecc", "5", "--end", "0", "--passes", 5, "--dump", "-").decode()
    assert "0.9" in starsim.Run.__doc__ and "32767" in starsim.Run.__doc__


BAD_ARGUMENTS = [
    (dict(width=0), ValueError, "width"),
    (dict(height=16385), ValueError, "height"),
    (dict(width=1.5), ValueError, "width"),
    (dict(width="wide"), ValueError, "width"),
    (dict(width=2, height=2), ValueError, "too small"),
    (dict(seed=-1), ValueError, "seed"),
    (dict(seed=2**32), ValueError, "seed"),
    (dict(seed="7x"), ValueError, "seed"),
    (dict(stars=float("nan")), ValueError, "stars"),
    (dict(ecc=[0.5]), TypeError, "ecc"),
    (dict(mcor=True), TypeError, "mcor"),
    (dict(limit="\ud800"), ValueError, "limit"),
    (dict(sars=10), TypeError, "sars"),
]


@pytest.mark.parametrize("options, error, named", BAD_ARGUMENTS)
def test_bad_arguments_raise_naming_the_option(options, error, named):
    with pytest.raises(error, match=named):
        starsim.Run(**options)


def test_bad_counts_raise_and_odd_texts_are_typed_as_given(batch):
    run = starsim.Run(stars=20)
    for call, error, named in [
        (lambda: run.advance(-1), ValueError, "passes"),
        (lambda: run.advance(2.5), TypeError, "passes"),
        (lambda: run.collect(5, every=0), ValueError, "every"),
    ]:
        with pytest.raises(error, match=named):
            call()
    assert run.passes == 0
    # Any text goes into a field, as typed; huge numbers read as the largest double.
    odd = dict(stars=b"12\xff\x00", ecc="x" * 100000, end="9" * 5000)
    with starsim.Run(**odd) as run:
        assert run.advance(20) == 20
        assert json.loads(run.dump())["StarCount"] == 12


def good_snapshot(tmp_path):
    run = starsim.Run(stars=30, seed=1)
    run.advance(5)
    run.save(tmp_path / "good.json")
    return (tmp_path / "good.json").read_text(), run.png()


def test_files_that_are_not_sound_saved_runs_are_refused(tmp_path):
    text, png = good_snapshot(tmp_path)
    saved = json.loads(text)
    hostile = {
        "empty": b"",
        "not json": b"{not json",
        "picture": png,
        "other json": b'{"format": "something else"}',
        "truncated": text[: len(text) // 2].encode(),
        "deep": b"[" * 100000 + b"]" * 100000,
        "too many stars": json.dumps(dict(saved, StarCount=5000.0)).encode(),
        "infinite": text.replace('"Eccentricity":0.0', '"Eccentricity":1e999').encode(),
        "bad picture": json.dumps(dict(saved, picture=dict(saved["picture"], png="AAAA"))).encode(),
    }
    for name, content in hostile.items():
        path = tmp_path / name
        path.write_bytes(content)
        with pytest.raises(starsim.SnapshotError, match=name):
            starsim.open(path)
    with pytest.raises(starsim.SnapshotError, match="64 MiB"):
        starsim.open("/dev/zero")
    with pytest.raises(FileNotFoundError):
        starsim.open(tmp_path / "missing.json")
    with pytest.raises(IsADirectoryError):
        starsim.open(tmp_path)
    # Saving where no file can be made.
    with starsim.Run() as run:
        run.advance()
        with pytest.raises(OSError, match="no-such-folder"):
            run.save(tmp_path / "no-such-folder" / "run.json")
        assert not os.path.exists(tmp_path / "no-such-folder")
