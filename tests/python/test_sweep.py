# Sweeps: local worker processes and a Dask cluster give each point the
# bits of its run alone; a point whose worker is lost runs again (locally on
# a new worker, at most twice; on Dask elsewhere); a failed sweep hands over
# its finished points, and one resumed from its file runs only the others.
import os
import pickle
import signal
import threading
import time

import distributed
import pytest

import starsim
from starsim import _sweep

GRID = [dict(ecc=e, seed=s, stars=60) for e in (0, 0.5) for s in (1, 2)] + [
    dict(stars="30", mcor=2, width=200, height=180)
]


def alone(point, passes, every):
    with starsim.Run(**point) as run:
        rows = run.collect(passes, every, frame=False)
        return run.dump(), starsim.series_csv(rows)


def assert_each_runs_bits(grid, results, passes, every):
    assert len(results) == len(grid)
    for point, result in zip(grid, results):
        assert set(result) == set(point) | {"dump", "series"}
        assert {name: result[name] for name in point} == point
        assert (result["dump"], starsim.series_csv(result["series"])) == alone(point, passes, every)


def test_local_workers_give_each_point_the_bits_of_its_run():
    results = starsim.sweep(GRID, passes=80, every=20, workers=2, frame=False)
    assert_each_runs_bits(GRID, results, 80, 20)
    assert starsim.sweep([], passes=5) == []


def test_a_bad_grid_is_refused_before_anything_runs():
    for grid, error, named in [
        ([dict(stars=10), dict(starz=10)], TypeError, r"grid\[1\]: unknown option 'starz'"),
        ([dict(width=0)], ValueError, r"grid\[0\].*width"),
        ([10], TypeError, r"grid\[0\]"),
    ]:
        with pytest.raises(error, match=named):
            starsim.sweep(grid, passes=5)
    with pytest.raises(ValueError, match="passes"):
        starsim.sweep(GRID, passes=0)


def children(command_part):
    """Processes whose parent is this one and whose command line holds
    `command_part`."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                parent = int(stat.read().rsplit(")", 1)[1].split()[1])
            with open(f"/proc/{entry}/cmdline", "rb") as cmdline:
                command = cmdline.read()
        except OSError:
            continue
        if parent == os.getpid() and command_part in command:
            found.append(int(entry))
    return found


def test_a_lost_local_worker_has_its_point_run_again_on_a_new_one(monkeypatch):
    # The first worker is killed (SIGKILL, from outside) while it holds its
    # first point: killing it from a polling thread raced the sweep, which
    # could finish before the poll saw the replacement.
    grid = [dict(stars=200, end=300, seed=k) for k in range(4)]
    plain = _sweep._Worker
    started, killed = [], []

    class Watched(plain):
        def __init__(self):
            super().__init__()
            started.append(self.process.pid)

        def run(self, job):
            if not killed:
                killed.append(self.process.pid)
                pickle.dump(job, self.process.stdin, protocol=pickle.HIGHEST_PROTOCOL)
                self.process.stdin.flush()
                os.kill(self.process.pid, signal.SIGKILL)
                return pickle.load(self.process.stdout)
            return super().run(job)

    monkeypatch.setattr(_sweep, "_Worker", Watched)
    results = starsim.sweep(grid, passes=1500, every=500, workers=2, frame=False)
    # A third worker took the lost one's place.
    assert len(killed) == 1 and len(started) == 3
    assert_each_runs_bits(grid, results, 1500, 500)
    assert children(b"starsim._worker") == []


def test_a_point_that_keeps_losing_its_worker_fails_and_a_resumed_sweep_runs_only_it(tmp_path, monkeypatch):
    grid = [dict(stars=40, seed=k) for k in range(4)]
    record = tmp_path / "sweep.pickle"
    plain = _sweep._Worker

    class Doomed(plain):
        def run(self, job):
            if job[0]["seed"] == 3:
                self.process.kill()
            return super().run(job)

    monkeypatch.setattr(_sweep, "_Worker", Doomed)
    with pytest.raises(starsim.SweepError, match=r"point 3 of the grid, .*exit status -9\), 3 times") as raised:
        starsim.sweep(grid, passes=60, every=20, workers=2, resume=record, frame=False)
    done = raised.value.results
    assert raised.value.point == grid[3] and done[3] is None
    assert_each_runs_bits(grid[:3], done[:3], 60, 20)
    assert children(b"starsim._worker") == []

    sent = []

    class Counted(plain):
        def run(self, job):
            sent.append(job[0])
            return super().run(job)

    monkeypatch.setattr(_sweep, "_Worker", Counted)
    results = starsim.sweep(grid, passes=60, every=20, workers=2, resume=record, frame=False, progress=True)
    assert sent == [grid[3]]
    assert_each_runs_bits(grid, results, 60, 20)
    assert starsim.sweep(grid, passes=60, every=20, resume=record, frame=False)[3]["dump"] == results[3]["dump"]
    assert sent == [grid[3]]

    # Another sweep's file, or a file of something else, is refused untouched.
    notes = tmp_path / "notes.txt"
    notes.write_text("mine")
    for path, passes in [(record, 61), (notes, 60)]:
        kept = path.read_bytes()
        with pytest.raises(ValueError, match="not the file of this sweep"):
            starsim.sweep(grid, passes=passes, every=20, resume=path)
        assert path.read_bytes() == kept


@pytest.fixture(scope="module")
def client():
    with distributed.LocalCluster(
        n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1", dashboard_address=None
    ) as cluster, distributed.Client(cluster) as client:
        yield client


def test_a_dask_cluster_gives_the_local_bits(client):
    results = starsim.sweep(GRID, passes=80, every=20, client=client, frame=False)
    assert_each_runs_bits(GRID, results, 80, 20)


def test_points_of_a_killed_dask_worker_run_again_with_the_same_bits(client):
    grid = [dict(stars=400, end=500, seed=k) for k in range(6)]
    local = starsim.sweep(grid, passes=1500, workers=2)
    pids = client.run(os.getpid)
    killed = []

    def kill_a_busy_worker():
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            busy = [address for address, tasks in client.processing().items() if tasks]
            if busy:
                os.kill(pids[busy[0]], signal.SIGKILL)
                killed.append(busy[0])
                return
            time.sleep(0.02)

    killer = threading.Thread(target=kill_a_busy_worker)
    killer.start()
    results = starsim.sweep(grid, passes=1500, client=client)
    killer.join()
    assert killed
    assert [r["dump"] for r in results] == [r["dump"] for r in local]
