#!/usr/bin/python3
"""Draws starsim-batch time series (the CSV files --series writes) into one PNG.

    scripts/plot-series.py -o plot.png a.csv b.csv ...
    scripts/plot-series.py -o plot.png --label "ecc 0" --label "ecc 0.5" a.csv b.csv

Four panels over the passes: the star count (StarCount), the mergers so far,
the energy and the angular momentum Lz. One line per file, and per run
where a file holds several runs (a name without {run} with --runs).

Runs under Debian's own /usr/bin/python3 with python3-matplotlib.
"""

import argparse
import csv
import math
import os
import sys

import matplotlib

matplotlib.use("Agg")  # no display needed
import matplotlib.pyplot as plt  # noqa: E402 (the backend is chosen first)

PANELS = [
    ("StarCount", "star count"),
    ("merges", "mergers so far"),
    ("energy", "energy"),
    ("Lz", "angular momentum Lz"),
]
NEEDED = {"run", "pass"} | {column for column, _ in PANELS}


def read_series(path):
    """The rows of one series file, grouped by run: {run: {column: [values]}}."""
    runs = {}
    with open(path, newline="", encoding="ascii") as f:
        reader = csv.DictReader(f)
        missing = NEEDED - set(reader.fieldnames or [])
        if missing:
            raise ValueError(f"{path}: not a starsim-batch series (no column {', '.join(sorted(missing))})")
        for line, row in enumerate(reader, start=2):
            try:
                values = {column: float(row[column]) for column in NEEDED}
            except (TypeError, ValueError):
                raise ValueError(f"{path}, line {line}: not a number in every column") from None
            series = runs.setdefault(int(values["run"]), {column: [] for column in NEEDED})
            for column in NEEDED:
                series[column].append(values[column])
    if not runs:
        raise ValueError(f"{path}: no rows")
    return runs


def main():
    parser = argparse.ArgumentParser(description="Plot starsim-batch time series into one PNG.")
    parser.add_argument("series", nargs="+", help="CSV files written by starsim-batch --series")
    parser.add_argument("-o", "--output", required=True, help="the PNG to write")
    parser.add_argument("--label", action="append", default=[],
                        help="a label per file, in order (default: the file's name)")
    parser.add_argument("--title", default="", help="a title over the panels")
    args = parser.parse_args()
    if args.label and len(args.label) != len(args.series):
        parser.error(f"{len(args.label)} labels for {len(args.series)} files")

    try:
        data = [read_series(path) for path in args.series]
    except (OSError, ValueError) as e:
        print(f"plot-series.py: {e}", file=sys.stderr)
        return 1

    figure, axes = plt.subplots(2, 2, figsize=(10, 6.5), sharex=True)
    for k, (path, runs) in enumerate(zip(args.series, data)):
        name = args.label[k] if args.label else os.path.splitext(os.path.basename(path))[0]
        for run, series in sorted(runs.items()):
            label = name if len(runs) == 1 else f"{name} run {run}"
            for axis, (column, _) in zip(axes.flat, PANELS):
                # Non-finite values (a pair at distance 0) leave a gap.
                values = [v if math.isfinite(v) else math.nan for v in series[column]]
                axis.plot(series["pass"], values, label=label, linewidth=1.2)
    for axis, (_, title) in zip(axes.flat, PANELS):
        axis.set_title(title, fontsize=10)
        axis.grid(True, alpha=0.3)
        axis.ticklabel_format(axis="y", style="sci", scilimits=(-3, 4), useOffset=False)
    for axis in axes[1]:
        axis.set_xlabel("pass")
    handles, labels = axes[0][0].get_legend_handles_labels()
    figure.legend(handles, labels, loc="lower center", ncol=min(len(labels), 6), fontsize=9, frameon=False)
    if args.title:
        figure.suptitle(args.title)
    rows = (len(labels) + 5) // 6
    figure.tight_layout(rect=(0, 0.04 * rows + 0.02, 1, 1))
    try:
        # No software version in the file: the same series give the same bytes.
        figure.savefig(args.output, dpi=80, metadata={"Software": None})
    except OSError as e:
        print(f"plot-series.py: cannot write {args.output}: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
