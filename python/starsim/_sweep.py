"""Sweeps: a grid of runs on local worker processes or a Dask cluster."""

import collections.abc
import os
import pickle
import signal
import subprocess
import sys
import threading

from . import Run, SweepError, _checked, _count, _DEFAULTS, _table


def run_point(point, passes, every):
    """One point of a sweep: a fresh run with the point's arguments, `passes`
    passes, its dump (and its series rows every `every` passes). The same
    function runs it wherever it runs, so the bits are the same."""
    with Run(**point) as run:
        if every:
            rows = run.collect(passes, every, frame=False)
        else:
            run.advance(passes)
        result = dict(point)
        result["dump"] = run.dump()
        if every:
            result["series"] = rows
    return result


def _failure(index, point, reason):
    return SweepError(f"point {index} of the grid, {point!r}, failed: {reason}", index, point)


def _dask_point(index, point, passes, every):
    try:
        return run_point(point, passes, every)
    except Exception as e:
        raise _failure(index, point, f"{type(e).__name__}: {e}") from None


def _checked_grid(grid):
    points = []
    for index, point in enumerate(grid):
        if not isinstance(point, collections.abc.Mapping):
            raise TypeError(f"grid[{index}]: give a dict of Run's arguments, not {type(point).__name__}")
        point = dict(point)
        unknown = [name for name in point if name not in _DEFAULTS]
        if unknown:
            raise TypeError(
                f"grid[{index}]: unknown option {unknown[0]!r} (Run takes {', '.join(_DEFAULTS)})"
            )
        try:
            _checked(point)
        except (TypeError, ValueError) as e:
            raise type(e)(f"grid[{index}] {point!r}: {e}") from None
        points.append(point)
    return points


def sweep(grid, passes, every=None, client=None, *, workers=None, frame=None):
    """Runs every point of `grid` (a list of dicts of Run's arguments) for
    `passes` passes, and returns a list in grid order: each entry a dict with
    the point's arguments, "dump" (the dump text after the last pass) and,
    with `every`, "series" (the rows after every `every`-th pass and the
    last, as ``Run.collect`` gives them).

    Without a client the points run in worker processes on this machine, one
    per processor (`workers` says how many). With
    ``client=distributed.Client(...)`` they run on that Dask cluster, whose
    workers need starsim installed; a point whose worker is lost is run
    again elsewhere. Each point is a fresh run, so the results are the same
    bits wherever they ran. The first point that fails raises SweepError,
    naming the point.
    """
    points = _checked_grid(grid)
    passes = _count("passes", passes, lowest=1)
    every = None if every is None else _count("every", every, lowest=1)
    if client is None:
        results = _local(points, passes, every, workers)
    else:
        results = _on_dask(client, points, passes, every)
    if every:
        for result in results:
            result["series"] = _table(result["series"], frame)
    return results


def _on_dask(client, points, passes, every):
    futures = client.map(
        _dask_point, range(len(points)), points, passes=passes, every=every, key="starsim-point", pure=False
    )
    try:
        return client.gather(futures)
    finally:
        client.cancel(futures)


# -- local worker processes --------------------------------------------------
#
# Each worker is `python -m starsim._worker`, taking points on its standard
# input and answering on its standard output, pickled. Processes of our own
# rather than multiprocessing's: those import the caller's main module again,
# so a script that calls sweep() without an `if __name__ == "__main__"` guard
# would start its sweep again in every worker.


class _Worker:
    def __init__(self):
        package_parent = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
        env = dict(os.environ)
        env["PYTHONPATH"] = os.pathsep.join(p for p in (package_parent, env.get("PYTHONPATH")) if p)
        self.process = subprocess.Popen(
            [sys.executable, "-m", "starsim._worker"],
            stdin=subprocess.PIPE,
            stdout=subprocess.PIPE,
            env=env,
        )

    def run(self, job):
        pickle.dump(job, self.process.stdin, protocol=pickle.HIGHEST_PROTOCOL)
        self.process.stdin.flush()
        return pickle.load(self.process.stdout)

    def end(self, kill=False):
        if kill and self.process.poll() is None:
            self.process.kill()
        for stream in (self.process.stdin, self.process.stdout):
            try:
                stream.close()
            except OSError:
                pass
        self.process.wait()


def _local(points, passes, every, workers):
    if workers is None:
        workers = len(os.sched_getaffinity(0))
    workers = min(_count("workers", workers, lowest=1), len(points))
    results = [None] * len(points)
    failures = []
    lock = threading.Lock()
    next_point = iter(range(len(points)))
    pool = []

    def serve(worker):
        while True:
            with lock:
                if failures:
                    return
                index = next(next_point, None)
            if index is None:
                return
            try:
                status, answer = worker.run((points[index], passes, every))
            except (OSError, EOFError, pickle.UnpicklingError):
                worker.process.wait()
                status, answer = "error", f"its worker process ended (exit status {worker.process.returncode})"
            if status == "ok":
                results[index] = answer
                continue
            with lock:
                failures.append(_failure(index, points[index], answer))
            # The others need not finish theirs.
            for other in pool:
                if other is not worker and other.process.poll() is None:
                    other.process.send_signal(signal.SIGKILL)
            return

    threads = []
    try:
        for _ in range(workers):
            pool.append(_Worker())
        for worker in pool:
            thread = threading.Thread(target=serve, args=(worker,), daemon=True)
            thread.start()
            threads.append(thread)
        for thread in threads:
            thread.join()
    except BaseException:
        for worker in pool:
            worker.end(kill=True)
        raise
    for worker in pool:
        worker.end(kill=bool(failures))
    if failures:
        raise failures[0]
    return results
