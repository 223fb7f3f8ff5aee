#!/usr/bin/env python3
"""Turns the JSON outputs of the benchmark programs into one table of ratios
and an SVG chart of the multi-threaded figures.

Usage: report.py OUTPUT_DIR RESULT.json...

Benchmarks are named <figure>/<impl>[/<param>] (bench/README.md); the
library is the impl "commondef", every other impl is a peer. A name part
"load:busy" marks the loaded-machine variant of a multi-threaded figure (a
busy thread on every core), which gets a column of its own. Every value is
the median over the repetitions of a ratio taken within one repetition index,
so that no absolute time is reported: the machines are shared and noisy.

Rows of the table, per figure (and param):
- "commondef / <peer>": items per second of the library over the peer's, at
  each thread count;
- "<impl>: total / 1 thread" (or "per thread", for the read figures, whose
  ideal is 1.0 at every count): each impl's total items per second at n
  threads over its own at one thread (divided by n);
- for figures that report counters instead of a rate (memory):
  "<counter>: commondef / <peer>", with both medians in the label.

The chart (OUTPUT_DIR/scaling.svg, drawn by gnuplot when it is installed)
has one panel per multi-threaded figure: each impl's total items per second
at each thread count over the library's at one thread, on log scales; the
loaded variants as single points.
"""
import json
import math
import shutil
import statistics
import subprocess
import sys
from collections import defaultdict, namedtuple
from pathlib import Path

PROJECT = "commondef"
# Figures whose scaling is judged per thread (1.0 is perfect scaling); the
# others are judged as the total against one thread.
PER_THREAD_FIGURES = {"plugin_cached_lookup", "rw_read_pair"}
READ_FIGURES = PER_THREAD_FIGURES
# The figures the table shows first, in this order; others follow by name.
FIGURE_ORDER = [
    "plugin_cached_lookup",
    "context_codec_pair",
    "context_window_pair_live",
    "context_window_pair_fragmented",
    "context_window_churn",
    "context_id_pool_memory",
    "guid_translate_hit_contended",
    "guid_translate_hit",
    "guid_translate_miss",
    "guid_translate_first_miss",
    "guid_reverse_translate",
    "guid_load",
    "guid_flood_first_miss",
    "plugin_memory",
    "rw_mix_1pct_writes",
    "rw_readers_beside_writer",
    "rw_writer_beside_readers",
    "rw_read_pair",
    "rw_write_uncontended",
    "mutex_uncontended",
    "mutex_contended",
    "mutex_handover",
]
PEER_ORDER = [
    "commondef_std_locks",
    "unlocked",
    "std_mutex",
    "std_shared_mutex",
    "pthread_rwlock",
    "tbb_spin_rw",
    "tbb_queuing_rw",
    "absl_flat_hash_map",
    "random_keys",
    "malloc",
    "calloc",
]
NAME_SUFFIXES = ("threads:", "min_time:", "min_warmup_time:", "repeats:", "iterations:")
NAME_MARKERS = {"real_time", "process_time", "manual_time"}
LOADED_MARKER = "load:busy"
RATE = "items_per_second"
STANDARD_FIELDS = {
    "name", "family_index", "per_family_instance_index", "run_name", "run_type", "repetitions",
    "repetition_index", "threads", "iterations", "real_time", "cpu_time", "time_unit", "label",
    "items_per_second", "bytes_per_second", "error_occurred", "error_message", "aggregate_name",
    "aggregate_unit",
}


# A column of the table: a thread count, on a quiet or a loaded machine.
Column = namedtuple("Column", "loaded threads")
ONE_THREAD = Column(False, 1)


def split_name(run_name):
    """(figure, impl, param, loaded) of a benchmark's run name, or None."""
    all_parts = run_name.split("/")
    parts = [part for part in all_parts
             if part not in NAME_MARKERS and part != LOADED_MARKER and not part.startswith(NAME_SUFFIXES)]
    if len(parts) < 2:
        return None
    return parts[0], parts[1], "/".join(parts[2:]), LOADED_MARKER in all_parts


def load(paths):
    """figure key -> impl -> column -> repetition index -> run."""
    runs = defaultdict(lambda: defaultdict(lambda: defaultdict(dict)))
    for path in paths:
        text = Path(path).read_text()
        if not text.strip():
            continue  # a --benchmark_filter that matched nothing in this program
        for run in json.loads(text)["benchmarks"]:
            if run.get("run_type") != "iteration" or run.get("error_occurred"):
                continue
            name = split_name(run["run_name"])
            if name is None:
                print(f"report: {run['run_name']} does not follow <figure>/<impl>, left out", file=sys.stderr)
                continue
            figure, impl, param, loaded = name
            column = Column(loaded, run["threads"])
            runs[(figure, param)][impl][column][run.get("repetition_index", 0)] = run
    return runs


def paired_median(numerators, denominators, field, scale=1.0):
    """Median over repetition indices of numerator/denominator, or None."""
    ratios = [numerators[rep][field] / (denominators[rep][field] * scale)
              for rep in numerators
              if rep in denominators and field in numerators[rep] and field in denominators[rep]
              and denominators[rep][field] > 0]
    return statistics.median(ratios) if ratios else None


def ordered(names, order):
    rank = {name: index for index, name in enumerate(order)}
    return sorted(names, key=lambda name: (rank.get(name, len(order)), name))


def figure_keys(runs):
    figures = ordered({figure for figure, _ in runs}, FIGURE_ORDER)
    return [key for figure in figures for key in sorted(k for k in runs if k[0] == figure)]


def label_of(key):
    figure, param = key
    return f"{figure}/{param}" if param else figure


def counters_of(run):
    return [field for field, value in run.items()
            if field not in STANDARD_FIELDS and isinstance(value, (int, float))]


def rate_rows(key, impls):
    """Rows of one figure measured as items per second."""
    rows = []
    if PROJECT in impls:
        for peer in ordered((impl for impl in impls if impl != PROJECT), PEER_ORDER):
            values = {column: paired_median(impls[PROJECT][column], impls[peer][column], RATE)
                      for column in impls[PROJECT] if column in impls[peer]}
            rows.append((label_of(key), f"{PROJECT} / {peer}", values))
    per_thread = key[0] in PER_THREAD_FIGURES
    for impl in ordered(impls, [PROJECT] + PEER_ORDER):
        counts = impls[impl]
        if len(counts) < 2 or ONE_THREAD not in counts:
            continue
        values = {column: paired_median(counts[column], counts[ONE_THREAD], RATE,
                                        column.threads if per_thread else 1.0)
                  for column in counts if column != ONE_THREAD}
        kind = "per thread" if per_thread else "total / 1 thread"
        rows.append((label_of(key), f"{impl}: {kind}", values))
    return rows


def counter_rows(key, impls):
    """Rows of one figure that reports counters instead of a rate."""
    rows = []
    if PROJECT not in impls or ONE_THREAD not in impls[PROJECT]:
        return rows
    project = impls[PROJECT][ONE_THREAD]
    counters = sorted({counter for run in project.values() for counter in counters_of(run)})
    for peer in ordered((impl for impl in impls if impl != PROJECT), PEER_ORDER):
        if ONE_THREAD not in impls[peer]:
            continue
        for counter in counters:
            ratio = paired_median(project, impls[peer][ONE_THREAD], counter)
            if ratio is None:
                continue
            mine = statistics.median(run[counter] for run in project.values())
            theirs = statistics.median(run[counter] for run in impls[peer][ONE_THREAD].values() if counter in run)
            rows.append((label_of(key), f"{counter}: {PROJECT} / {peer} ({mine:,.1f} / {theirs:,.1f})",
                         {ONE_THREAD: ratio}))
    return rows


def format_ratio(value):
    if value is None:
        return "-"
    if value >= 100:
        return f"{value:.0f}"
    if value >= 10:
        return f"{value:.1f}"
    if value >= 0.1:
        return f"{value:.2f}"
    return f"{value:.2g}"


def column_header(column):
    return f"{column.threads} thr loaded" if column.loaded else f"{column.threads} thr"


def print_table(rows, columns):
    headers = ["figure", "ratio"] + [column_header(column) for column in columns]
    cells = [[figure, ratio] + [format_ratio(values.get(column)) if column in values else "" for column in columns]
             for figure, ratio, values in rows]
    widths = [max(len(row[column]) for row in [headers] + cells) for column in range(len(headers))]

    def line(row):
        return "  ".join(cell.ljust(widths[i]) if i < 2 else cell.rjust(widths[i]) for i, cell in enumerate(row))

    print(line(headers))
    print("  ".join("-" * width for width in widths))
    previous = None
    for row in cells:
        print(line([row[0] if row[0] != previous else ""] + row[1:]))
        previous = row[0]


def chart(runs, output_dir):
    """Writes scaling.svg; returns its path, or None without gnuplot."""
    panels = []
    for key in figure_keys(runs):
        impls = runs[key]
        if not any(len(counts) > 1 for counts in impls.values()):
            continue
        base_impl = PROJECT if PROJECT in impls else ordered(impls, PEER_ORDER)[0]
        if ONE_THREAD not in impls[base_impl]:
            continue
        base = impls[base_impl][ONE_THREAD]
        names = ordered(impls, [PROJECT] + PEER_ORDER)
        loaded_names = [impl for impl in names if any(column.loaded for column in impls[impl])]
        counts = sorted({column.threads for impl in names for column in impls[impl]})
        series = [(impl, False) for impl in names] + [(impl, True) for impl in loaded_names]
        data = output_dir / f"scaling_{label_of(key).replace('/', '_')}.dat"
        with data.open("w") as out:
            out.write("threads " + " ".join(f"{impl}_loaded" if loaded else impl for impl, loaded in series) + "\n")
            for threads in counts:
                columns = [(impl, Column(loaded, threads)) for impl, loaded in series]
                values = [paired_median(impls[impl][column], base, RATE) if column in impls[impl] else None
                          for impl, column in columns]
                out.write(f"{threads} " + " ".join("?" if v is None else f"{v:.6g}" for v in values) + "\n")
        kind = "read scaling" if key[0] in READ_FIGURES else "contended throughput"
        panels.append((f"{label_of(key)} ({kind})", data, len(names), len(loaded_names), base_impl, counts))
    if not panels or shutil.which("gnuplot") is None:
        if panels:
            print("report: gnuplot is not installed; no chart written", file=sys.stderr)
        return None
    rows = math.ceil(len(panels) / 2)
    svg = output_dir / "scaling.svg"
    script = [
        f"set terminal svg size 1400,{420 * rows} dynamic noenhanced font 'sans,11' background '#ffffff'",
        f"set output '{svg}'",
        "set datafile missing '?'",
        "set logscale xy",
        "set grid",
        "set key outside right top",
        "set xlabel 'threads'",
        f"set multiplot layout {rows},2 title 'Total items per second, relative to one thread of the library "
        "(median of per-repetition ratios)'",
    ]
    for title, data, columns, loaded_columns, base_impl, counts in panels:
        loaded_plot = (f", for [i={columns + 2}:{columns + loaded_columns + 1}] '{data}' using 1:i with points "
                       "pointtype 7 title columnheader(i)") if loaded_columns else ""
        script += [
            f"set title '{title}'",
            f"set ylabel 'x {base_impl} at 1 thread'",
            "set xtics (" + ", ".join(f"'{c}' {c}" for c in counts) + ")",
            f"set xrange [{counts[0] * 0.9}:{counts[-1] * 1.1}]",
            f"plot for [i=2:{columns + 1}] '{data}' using 1:i with linespoints title columnheader(i){loaded_plot}",
        ]
    script.append("unset multiplot")
    subprocess.run(["gnuplot"], input="\n".join(script) + "\n", text=True, check=True)
    return svg


def main(argv):
    if len(argv) < 3:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    output_dir = Path(argv[1])
    runs = load(argv[2:])
    if not runs:
        print("report: no benchmark results", file=sys.stderr)
        return 1
    rows = []
    for key in figure_keys(runs):
        impls = runs[key]
        sample = next(run for counts in impls.values() for reps in counts.values() for run in reps.values())
        rows += rate_rows(key, impls) if RATE in sample else counter_rows(key, impls)
    columns = sorted({column for impls in runs.values() for counts in impls.values() for column in counts})
    print_table(rows, columns)
    svg = chart(runs, output_dir)
    if svg is not None:
        print(f"\nchart: {svg}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
