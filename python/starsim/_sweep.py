"""Sweeps: a grid of runs on local worker processes or a Dask cluster."""

import collections
import collections.abc
import os
import pickle
import subprocess
import sys
import threading

from . import Run, SweepError, _checked, _count, _DEFAULTS, _progress_bar, _table

# A local point whose worker process is lost is run again on a new worker
# this many times before the sweep gives it up.
_RETRIES = 2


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


def _failure(index, point, reason, results=None):
    return SweepError(f"point {index} of the grid, {point!r}, failed: {reason}", index, point, results)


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


def sweep(grid, passes, every=None, client=None, *, workers=None, frame=None, resume=None, progress=False):
    """Runs every point of `grid` (a list of dicts of Run's arguments) for
    `passes` passes, and returns a list in grid order: each entry a dict with
    the point's arguments, "dump" (the dump text after the last pass) and,
    with `every`, "series" (the rows after every `every`-th pass and the
    last, as ``Run.collect`` gives them).

    Without a client the points run in worker processes on this machine, one
    per processor (`workers` says how many); a point whose worker process is
    lost (killed, out of memory) runs again on a new one, at most twice. With
    ``client=distributed.Client(...)`` they run on that Dask cluster, whose
    workers need starsim installed; a point whose worker is lost is run
    again elsewhere. Each point is a fresh run, so the results are the same
    bits wherever they ran.

    A point that fails raises SweepError naming it, once the points already
    running are done (locally; on Dask the rest is cancelled); its
    ``results`` hold the finished points in grid order, None for the others.

    ``resume=PATH`` keeps each finished point in the file PATH as it
    finishes; run again with the same grid, passes and every, the sweep
    takes those from the file and runs only the others (the file is a
    pickle: give it only a file of your own sweeps). ``progress=True`` shows
    a bar (tqdm) of the passes of the finished points, with the passes per
    second and the time left.
    """
    points = _checked_grid(grid)
    passes = _count("passes", passes, lowest=1)
    every = None if every is None else _count("every", every, lowest=1)
    results = [None] * len(points)
    store = None if resume is None else _Store(resume, points, passes, every, results)
    bar = None
    try:
        if progress:
            bar = _progress_bar(len(points) * passes, "pass", "sweep")
            bar.update(passes * sum(result is not None for result in results))

        def finished(index, result):
            results[index] = result
            if store is not None:
                store.add(index, result)
            if bar is not None:
                bar.update(passes)

        todo = [index for index, result in enumerate(results) if result is None]
        if todo and client is None:
            _local(points, todo, passes, every, workers, finished, results)
        elif todo:
            _on_dask(client, points, todo, passes, every, finished, results)
    finally:
        if bar is not None:
            bar.close()
        if store is not None:
            store.close()
    if every:
        for result in results:
            result["series"] = _table(result["series"], frame)
    return results


class _Store:
    """The file of a sweep's finished points: a header naming the sweep, then
    (index, result) per point as it finishes, each flushed to the disk. A
    record cut short by a crash is dropped when the file is read again."""

    _FORMAT = "starsim-sweep"

    def __init__(self, path, points, passes, every, results):
        self.path = os.fspath(path)
        header = (self._FORMAT, 1, points, passes, every)
        good = 0
        try:
            with open(self.path, "rb") as old:
                if old.read(1):
                    old.seek(0)
                    try:
                        stored = pickle.load(old)
                    except Exception:
                        stored = None
                    if stored != header:
                        # Never written over: it may be anything.
                        raise ValueError(
                            f"{self.path!r} is not the file of this sweep (another grid, passes or every, or no "
                            "sweep's file at all): resume with that sweep's arguments, or name another file"
                        )
                    good = old.tell()
                    while True:
                        try:
                            index, result = pickle.load(old)
                        except Exception:
                            # The end, or a record cut short: the points before it stand.
                            break
                        if not (isinstance(index, int) and 0 <= index < len(results)):
                            break
                        results[index] = result
                        good = old.tell()
        except FileNotFoundError:
            pass
        self.file = open(self.path, "r+b" if good else "wb")
        if good:
            self.file.truncate(good)
            self.file.seek(good)
        else:
            self._write(header)

    def _write(self, record):
        pickle.dump(record, self.file, protocol=pickle.HIGHEST_PROTOCOL)
        self.file.flush()
        os.fsync(self.file.fileno())

    def add(self, index, result):
        self._write((index, result))

    def close(self):
        self.file.close()


def _on_dask(client, points, todo, passes, every, finished, results):
    import distributed

    futures = client.map(
        _dask_point,
        todo,
        [points[index] for index in todo],
        passes=passes,
        every=every,
        key="starsim-point",
        pure=False,
    )
    where = {future.key: index for future, index in zip(futures, todo)}
    try:
        for future in distributed.as_completed(futures):
            index = where[future.key]
            try:
                result = future.result()
            except SweepError as e:
                raise SweepError(e.args[0], e.index, e.point, results) from None
            except Exception as e:
                # Lost too often (KilledWorker), cancelled, ...
                raise _failure(index, points[index], f"{type(e).__name__}: {e}", results) from None
            finished(index, result)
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


def _local(points, todo, passes, every, workers, finished, results):
    if workers is None:
        workers = len(os.sched_getaffinity(0))
    workers = min(_count("workers", workers, lowest=1), len(todo))
    failures = []
    abandoned = []  # set when the sweep itself ends (Ctrl+C): no new workers
    lost = collections.Counter()
    lock = threading.Lock()
    waiting = collections.deque(todo)
    pool = []

    def serve(worker):
        while True:
            with lock:
                # After a failure no new point starts; those running finish.
                if failures or not waiting:
                    return
                index = waiting.popleft()
            try:
                status, answer = worker.run((points[index], passes, every))
            except (OSError, EOFError, pickle.UnpicklingError):
                worker.end(kill=True)
                reason = f"its worker process ended (exit status {worker.process.returncode})"
                with lock:
                    if abandoned:
                        return
                    lost[index] += 1
                    if lost[index] > _RETRIES:
                        failures.append(_failure(index, points[index], f"{reason}, {lost[index]} times"))
                        return
                    # The point goes first to a new worker, which this thread serves.
                    waiting.appendleft(index)
                    worker = _Worker()
                    pool.append(worker)
                continue
            if status == "ok":
                with lock:
                    finished(index, answer)
                continue
            with lock:
                failures.append(_failure(index, points[index], answer))
            return

    threads = []
    try:
        for _ in range(workers):
            pool.append(_Worker())
        for worker in list(pool):
            thread = threading.Thread(target=serve, args=(worker,), daemon=True)
            thread.start()
            threads.append(thread)
        for thread in threads:
            thread.join()
    except BaseException:
        with lock:
            abandoned.append(True)
            for worker in pool:
                worker.end(kill=True)
        raise
    for worker in pool:
        worker.end(kill=bool(failures))
    if failures:
        first = failures[0]
        raise SweepError(first.args[0], first.index, first.point, results)
