#!/usr/bin/python3
"""What the Python package costs beside the headless runner.

    bench/bench_python.py [BUILD_DIR] [--repeat N] [--baseline-batch PATH]

Runs, by turns and N times each (medians; a shared machine varies), the
runner and the package on the same work:
  - advance() at 1000 stars (merged stars replaced, so the count stays)
    against the runner's passes per second;
  - a loop of advance(1) at 10 stars (kept at 10) against the runner: the
    cost of a call;
  - run.stars at 1000 stars;
  - starting a run of 1000 stars from a lesson (Run(setup=...)) and from
    numpy arrays (Run.from_stars), to standing before its first pass;
  - run.stars and run.dump() from another thread while a run of 1000 stars
    advances (a look waits for the end of the current pass), and the rate
    of that advance;
  - the runner with --events (every merger, replacement, removal and
    escape written) against without, at 1000 stars; with --baseline-batch
    (a runner built without star ids), the runner against it as well;
  - two runs of 1000 stars in two threads against one after the other, and
    how many cores the two threads kept busy (on a loaded machine they
    cannot be faster than the free cores allow);
  - a 200-point sweep on two local workers against scripts/sweep.sh (GNU
    parallel, two jobs) on the same grid.
"""

import argparse
import os
import pathlib
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import timeit

here = pathlib.Path(__file__).resolve().parent.parent
parser = argparse.ArgumentParser()
parser.add_argument("build", nargs="?", default=str(here / "build"))
parser.add_argument("--repeat", type=int, default=5)
parser.add_argument("--baseline-batch", help="a runner to compare this one's passes with (one built before star ids)")
options = parser.parse_args()
build = pathlib.Path(options.build).resolve()
sys.path.insert(0, str(build / "python"))
import starsim  # noqa: E402

batch = build / "starsim-batch"


def runner(*args, program=None):
    """The runner's passes per second (its summary line) and its processor
    seconds."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    out = subprocess.run([program or batch, *map(str, args)], capture_output=True, text=True, check=True).stdout
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    words = out.split()
    cpu = (after.ru_utime + after.ru_stime) - (before.ru_utime + before.ru_stime)
    return float(words[words.index("passes/s") + 1]), cpu


def cpu_now():
    usage = resource.getrusage(resource.RUSAGE_SELF)
    return usage.ru_utime + usage.ru_stime


def median(values):
    return statistics.median(values)


rows = []

# advance at 1000 stars against the runner.
passes = 600
runner_rates, runner_cpu, python_rates, python_cpu = [], [], [], []
for _ in range(options.repeat):
    rate, cpu = runner("--stars", 1000, "--end", 30000, "--passes", passes)
    runner_rates.append(rate)
    runner_cpu.append(passes / cpu)
    cpu = cpu_now()
    run = starsim.Run(stars=1000, end=30000)
    start = time.perf_counter()
    run.advance(passes)
    python_rates.append(passes / (time.perf_counter() - start))
    python_cpu.append(passes / (cpu_now() - cpu))
    run.close()
rows.append(("advance, 1000 stars (passes/s)", median(python_rates), median(runner_rates),
             f"{100 * median(python_rates) / median(runner_rates):.1f} %"))
rows.append(("advance, 1000 stars (passes per processor second)", median(python_cpu), median(runner_cpu),
             f"{100 * median(python_cpu) / median(runner_cpu):.1f} %"))

# A loop of advance(1) at 10 stars (kept at 10): the cost of one call.
calls = 20000
runner_rates, python_rates = [], []
for _ in range(options.repeat):
    runner_rates.append(runner("--stars", 10, "--end", 30000, "--passes", 200000)[0])
    run = starsim.Run(stars=10, end=30000)
    start = time.perf_counter()
    for _ in range(calls):
        run.advance(1)
    python_rates.append(calls / (time.perf_counter() - start))
    run.close()
per_call = 1e6 / median(python_rates) - 1e6 / median(runner_rates)
rows.append(("loop of advance(1), 10 stars (passes/s)", median(python_rates), median(runner_rates),
             f"{per_call:.1f} µs a call"))

# run.stars at 1000 stars.
run = starsim.Run(stars=1000)
run.advance(1)
micro = [1e6 * t / 2000 for t in timeit.repeat(lambda: run.stars, number=2000, repeat=options.repeat)]
rows.append(("run.stars, 1001 stars (µs)", median(micro), "", ""))
run.close()

# Starting a run of 1000 stars from a lesson and from numpy arrays: the
# file checked, a thread started, the windows set up, the stars put in.
def started(make):
    times = []
    for _ in range(10 * options.repeat):
        begun = time.perf_counter()
        run = make()
        times.append(time.perf_counter() - begun)
        run.close()
    return 1e3 * median(times)


disc = starsim.Setup.read("cold-disc")
rows.append(("Run(setup='cold-disc'), 1000 stars, to before its first pass (ms)",
             started(lambda: starsim.Run(setup="cold-disc")), "", ""))
rows.append(("Run.from_stars(numpy arrays of 1001 rows) (ms)",
             started(lambda: starsim.Run.from_stars(disc.x, disc.y, disc.vx, disc.vy, disc.mass)), "", ""))

# Looks from another thread while a run of 1000 stars advances: each waits
# for the end of the pass going on (and a pass that serves a look costs a
# little more). Against the time of a pass of the same advance.
run = starsim.Run(stars=1000, end=30000)
run.advance(1)
advancing = threading.Thread(target=run.advance, args=(10**9,))
advancing.start()
time.sleep(0.5)
looks = {"stars": [], "dump": []}
first, start = run.passes, time.perf_counter()
for _ in range(20 * options.repeat):
    for name, look in (("stars", lambda: run.stars), ("dump", run.dump)):
        begun = time.perf_counter()
        look()
        looks[name].append(time.perf_counter() - begun)
    time.sleep(0.01)
rate = (run.passes - first) / (time.perf_counter() - start)
run.stop()
advancing.join()
run.close()
for name, times in looks.items():
    rows.append((f"run.{name}{'()' if name == 'dump' else ''} from another thread while 1000 stars advance (ms)",
                 1e3 * median(times), f"{1e3 / rate:.2f} a pass", f"{rate:,.0f} passes/s meanwhile"))

# Star events: the runner with --events against without (and against a
# runner without star ids, when given), at 1000 stars kept at 1000.
passes = 600
kinds = {"runner": [batch], "runner --events": [batch, "--events", "/dev/null"]}
if options.baseline_batch:
    kinds["runner without ids"] = [options.baseline_batch]
rates = {kind: [] for kind in kinds}
cpus = {kind: [] for kind in kinds}
for _ in range(options.repeat):
    for kind, command in kinds.items():
        rate, cpu = runner(*command[1:], "--stars", 1000, "--end", 30000, "--passes", passes, program=command[0])
        rates[kind].append(rate)
        cpus[kind].append(passes / cpu)
reference = "runner without ids" if options.baseline_batch else "runner"
for kind in kinds:
    if kind == reference:
        continue
    rows.append((f"{kind}, 1000 stars (passes/s; per processor second)",
                 f"{median(rates[kind]):,.1f}; {median(cpus[kind]):,.1f}",
                 f"{median(rates[reference]):,.1f}; {median(cpus[reference]):,.1f} ({reference})",
                 f"{100 * median(rates[kind]) / median(rates[reference]):.1f} %; "
                 f"{100 * median(cpus[kind]) / median(cpus[reference]):.1f} %"))

# Two runs in two threads against one after the other.
passes = 300
apart, together, cores = [], [], []
for _ in range(options.repeat):
    runs = [starsim.Run(stars=1000, end=30000, seed=s) for s in (1, 2)]
    start = time.perf_counter()
    for run in runs:
        run.advance(passes)
    apart.append(time.perf_counter() - start)
    runs = [starsim.Run(stars=1000, end=30000, seed=s) for s in (1, 2)]
    threads = [threading.Thread(target=run.advance, args=(passes,)) for run in runs]
    start = time.perf_counter()
    cpu = cpu_now()
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    together.append(time.perf_counter() - start)
    # Processor seconds per second: near 2 when both ran at once.
    cores.append((cpu_now() - cpu) / together[-1])
rows.append(("two runs of 300 passes at 1000 stars (s)", median(together), median(apart),
             f"{median(apart) / median(together):.2f}x faster in two threads, "
             f"{median(cores):.2f} cores busy"))

# A 200-point sweep on two workers against scripts/sweep.sh with two jobs.
# 0 to 0.855: the eccentricities up to 0.9, the most a run takes.
eccs = [f"{0.045 * k:.3f}" for k in range(20)]
seeds = [str(s) for s in range(1, 11)]
grid = [dict(ecc=float(e), seed=int(s), stars=100) for e in eccs for s in seeds]
sweep_passes, every = 1000, 20
python_times, script_times, plot_times = [], [], []
repeat = max(1, options.repeat // 2)
for _ in range(repeat):
    start = time.perf_counter()
    starsim.sweep(grid, passes=sweep_passes, every=every, workers=2, frame=False)
    python_times.append(time.perf_counter() - start)
    out = tempfile.mkdtemp(prefix="bench-sweep-")
    start = time.perf_counter()
    subprocess.run([here / "scripts" / "sweep.sh", "--ecc", " ".join(eccs), "--seeds", " ".join(seeds), "--stars", "100",
                    "--passes", str(sweep_passes), "--every", str(every), "--jobs", "2", "--batch", batch,
                    "--out", out], check=True, capture_output=True)
    script_times.append(time.perf_counter() - start)
    # The script ends with a plot of every series: timed on its own.
    series = sorted(str(p) for p in pathlib.Path(out).glob("series-*.csv"))
    start = time.perf_counter()
    subprocess.run(["/usr/bin/python3", here / "scripts" / "plot-series.py", "-o", os.path.join(out, "again.png"),
                    *series], check=True, capture_output=True)
    plot_times.append(time.perf_counter() - start)
    shutil.rmtree(out)
script = median(script_times)
plot = median(plot_times)
rows.append(("200-point sweep, 2 workers (s)", median(python_times), f"{script:.2f} ({script - plot:.2f} without its plot)",
             f"{(script - plot) / median(python_times):.1f}x faster than the script's points"))

print(f"\nPython package against the headless runner (medians of {options.repeat}; sweeps of {repeat})")
print("| measure | Python | runner / sweep.sh | |")
print("|---|---|---|---|")
for name, python, reference, note in rows:
    fmt = lambda v: f"{v:,.2f}" if isinstance(v, float) else str(v)  # noqa: E731
    print(f"| {name} | {fmt(python)} | {fmt(reference)} | {note} |")
