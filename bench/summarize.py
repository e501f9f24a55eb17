#!/usr/bin/env python3
"""Turns the JSON output of RV93's benchmarks into one Markdown table.

Every figure is a ratio against its floor measured in the same run; the table gives the
program's figure, the floor's, the ratio and the target. Usage:

    summarize.py RESULTS_DIR
"""

import json
import os
import sys


def load(directory, name):
    path = os.path.join(directory, name)
    if not os.path.exists(path):
        return []
    with open(path) as stream:
        return json.load(stream).get("benchmarks", [])


def find(runs, run_name, aggregate=None):
    for run in runs:
        if run.get("run_name") != run_name or run.get("error_occurred"):
            continue
        if aggregate is None and run.get("run_type") == "iteration":
            return run
        if aggregate is not None and run.get("aggregate_name") == aggregate:
            return run
    return None


def verdict(ratio, limit, absolute=None, absolute_limit=None):
    if ratio is None:
        return "not measured"
    met = ratio <= limit and (absolute is None or absolute <= absolute_limit)
    return "met" if met else "**missed**"


rows = []


def row(figure, program, floor, ratio, target, result):
    rows.append((figure, program, floor, ratio, target, result))


def ratio_text(ratio):
    return "—" if ratio is None else f"{ratio:.2f}×"


def startup(directory):
    runs = load(directory, "startup.json")
    program = find(runs, "Startup/program/iterations:1/manual_time", "median")
    minimal = find(runs, "Startup/minimal/iterations:1/manual_time", "median")
    if not program or not minimal:
        row("Start-up to three windows drawn", "not measured", "", None, "≤ 1.10×", "not measured")
        return
    count = program.get("repetitions", "?")
    ratio = program["real_time"] / minimal["real_time"]
    row(f"Start-up: spawn to all three windows mapped, exposed and drawn (median of {count}, "
        "Xvfb + openbox)",
        f"{program['real_time']:.1f} ms", f"{minimal['real_time']:.1f} ms (minimal program)",
        ratio, "≤ 1.10×", verdict(ratio, 1.10))
    peak_ratio = program["peak_rss_KiB"] / minimal["peak_rss_KiB"]
    row(f"Peak resident memory once drawn, VmHWM (median of {count})",
        f"{program['peak_rss_KiB'] / 1024:.1f} MiB",
        f"{minimal['peak_rss_KiB'] / 1024:.1f} MiB (minimal program)",
        peak_ratio, "≤ 1.10×", verdict(peak_ratio, 1.10))
    instructions(runs)


def instructions(runs):
    def median(name):
        # One run has no aggregates: then that run is the figure.
        mine = [run for run in runs if run.get("run_name", "").startswith(f"Instructions/{name}/")
                and not run.get("error_occurred")]
        for run in mine:
            if run.get("aggregate_name") == "median":
                return run
        return mine[0] if len(mine) == 1 else None
    program, minimal = median("program"), median("minimal")
    if not program or not minimal:
        return
    count = program.get("repetitions", "?")
    ratio = program["instructions"] / minimal["instructions"]
    row(f"Start-up instructions: exec to all three windows drawn, under callgrind (median of "
        f"{count}, Xvfb + openbox)",
        f"{program['instructions'] / 1e6:.1f} M",
        f"{minimal['instructions'] / 1e6:.1f} M (minimal program)",
        ratio, "≤ 1.03×", verdict(ratio, 1.03))


def ticks(directory):
    runs = load(directory, "tick.json")
    kinds = [("event_warnings", "Tick raising a warning (check, reset, line, append, flash, repaint)"),
             ("event_alarms", "Tick raising an alarm (check, reset, line, append, flash, repaint)"),
             ("flash", "Tick that only flashes both logs (flash step, repaint)")]
    counts = sorted({int(run["run_name"].split("lines:")[1].split("/")[0])
                     for run in runs if "lines:" in run.get("run_name", "")})
    if not counts:
        row("Tick cost against log length", "not measured", "", None, "≤ 1.2×", "not measured")
        return
    top = counts[-1]
    for kind, title in kinds:
        for count in counts:
            run = find(runs, f"Tick/{kind}/lines:{count}/manual_time", "median")
            if not run:
                continue
            # The ratio of the sums over the same turns, median over the repetitions.
            ratio = run["ratio"]
            floor = f"{run['floor_us']:.0f} µs at 10 lines, tick for tick in turn"
            if count == top:
                target, result = "≤ 1.2×", verdict(ratio, 1.2)
            elif count == 10:
                target, result = "(method check: 1.00)", ""
            else:
                target, result = "(flat)", ""
            row(f"{title}, main-thread CPU, {count:,} lines in the logs (median of "
                f"{run.get('repetitions', '?')})",
                f"{run['real_time']:.0f} µs", floor, ratio, target, result)


def flash_step(directory):
    run = find(load(directory, "tick.json"), "FlashStep/against_before/lines:10/manual_time",
               "median")
    if not run:
        row("Flash step against the way before", "not measured", "", None, "≤ 0.6×",
            "not measured")
        return
    ratio = run["ratio"]
    row("Tick that only flashes both logs (flash step, repaint), main-thread CPU, 10 lines, "
        "against the same step the way the text area applied colours before (a copy in "
        f"bench_tick), tick for tick in turn (median of {run.get('repetitions', '?')})",
        f"{run['real_time']:.0f} µs", f"{run['before_us']:.0f} µs (before)", ratio, "≤ 0.6×",
        verdict(ratio, 0.6))

    def paints(prefix):
        return " / ".join(f"{run[prefix + part + '_paints']:.0f}"
                          for part in ("text", "frame", "bar"))
    bar = run["bar_paints"]
    row("Paint events of the warnings log per flash step: text (viewport) / frame / scroll bar",
        paints(""), paints("before_") + " (before)", None, "scroll bar: 0",
        "met" if bar == 0 else "**missed**")


def memory(directory):
    program = find(load(directory, "memory-program.json"), "MemoryPerLine/program/iterations:1")
    bare = find(load(directory, "memory-bare.json"), "MemoryPerLine/bare/iterations:1")
    undo = find(load(directory, "memory-bare-undo.json"),
                "MemoryPerLine/bare_with_undo/iterations:1")
    if not program or not bare:
        row("Memory per stored line", "not measured", "", None, "≤ 1.05×, ≤ 1 KB", "not measured")
        return
    lines = int(program["lines"])
    for key, what in (("rss_bytes_per_line", "resident, /proc/self/statm"),
                      ("heap_bytes_per_line", "heap, mallinfo2")):
        ratio = program[key] / bare[key]
        row(f"Memory per stored line at {lines:,} lines ({what})",
            f"{program[key]:.0f} B", f"{bare[key]:.0f} B (bare QPlainTextEdit)", ratio,
            "≤ 1.05× and ≤ 1024 B", verdict(ratio, 1.05, program[key], 1024))
    raw = program["raw_bytes_per_line"]
    row(f"Memory per stored line at {lines:,} lines against the raw text (resident)",
        f"{program['rss_bytes_per_line']:.0f} B", f"{raw:.0f} B (UTF-16 chars × 2)",
        program["rss_bytes_per_line"] / raw, "(information)", "")
    if undo:
        row("Bare QPlainTextEdit with Qt's default undo record on (resident, information)",
            f"{undo['rss_bytes_per_line']:.0f} B", f"{bare['rss_bytes_per_line']:.0f} B (undo off)",
            undo["rss_bytes_per_line"] / bare["rss_bytes_per_line"], "(information)", "")


def idle(directory):
    run = find(load(directory, "idle.json"), "IdleCpu/iterations:1/manual_time")
    if not run:
        row("Idle CPU", "not measured", "", None, "≤ 1.2×", "not measured")
        return
    seconds = run["window_s"]
    instances = int(run.get("instances_per_kind", 1))

    def cpu(name):
        return run[f"{name}_sched_cpu_ms"], run[f"{name}_cpu_ms"]

    def text(name):
        fine, ticks = cpu(name)
        low, high = run.get(f"{name}_sched_cpu_ms_min"), run.get(f"{name}_sched_cpu_ms_max")
        spread = f", {low:.1f}–{high:.1f}" if low is not None and high is not None else ""
        return f"{fine:.1f} ms ({ticks:.0f} ms{spread})"

    minimal = cpu("minimal")[0]
    for name, title in (("program_quiet", "nothing to flash"),
                        ("program_flashing", "both logs flashing")):
        ratio = cpu(name)[0] / minimal
        row(f"Idle CPU over {seconds:.0f} s, {title}: median of {instances} processes, "
            "scheduler CPU time (utime+stime; min–max)",
            text(name), text("minimal") + " (minimal program)", ratio, "≤ 1.2×",
            verdict(ratio, 1.2))
    ratio = cpu("program_flashing")[0] / cpu("minimal_flashing")[0]
    row(f"Idle CPU over {seconds:.0f} s, both logs flashing, against the minimal program "
        f"flashing its two text areas (median of {instances})",
        text("program_flashing"), text("minimal_flashing") + " (minimal --flash)", ratio,
        "≤ 1.0×", verdict(ratio, 1.0))


def main():
    directory = sys.argv[1] if len(sys.argv) > 1 else "."
    startup(directory)
    ticks(directory)
    flash_step(directory)
    memory(directory)
    idle(directory)
    print("| Figure | Program | Floor | Ratio | Target | Result |")
    print("| --- | --- | --- | --- | --- | --- |")
    for figure, program, floor, ratio, target, result in rows:
        print(f"| {figure} | {program} | {floor} | {ratio_text(ratio)} | {target} | {result} |")


if __name__ == "__main__":
    main()
