#!/usr/bin/env python3
"""Turns one benchmark run into the results table of docs/performance.md and
the picture docs/performance.png.

report.py RUN_DIR DOC PNG: RUN_DIR holds quorix.json (Google Benchmark's
output, every call on one thread), calls-1.json to calls-8.json (the
heavy rows with 1, 2, 4 and 8 threads a call, each run on its own), threads.json
(the threads/ rows, their figures as counters), peak.txt, python.json and
node.json, as scripts/bench.sh leaves them, and flint.json and flint-8.json
(the FLINT anchor's on one thread and on 8) where FLINT was measured. The
tables replace the text between the two result markers in DOC.
"""
import json
import platform
import re
import subprocess
import sys
from pathlib import Path

BEGIN, END = "<!-- results: begin -->", "<!-- results: end -->"
GOALS = {  # workload: most allowed quorix / direct GMP
    "arithmetic/add/16": 0.30,
    "arithmetic/add/1000": 0.20,
    "comparisons/compare/16": 0.35,
    "arithmetic/mul/100000": 1.00,
    "arithmetic/mul/1000000": 0.50,
    "conversions/todec/100": 0.50,
    "conversions/todec/1000": 0.50,
    "conversions/todec/10000": 0.50,
    "conversions/todec/100000": 0.50,
    "conversions/todec/1000000": 0.30,
    "conversions/todec/10000000": 0.30,
    "conversions/tohex_from_dec/1000": 0.30,
    "conversions/tohex_from_dec/100000": 0.30,
    "conversions/tohex_from_dec/1000000": 0.30,
    "number_theory/factorial_n/1000000": 0.60,
    "powers/three_pow_n/10000000": 0.50,
    "number_theory/fibonacci_n/10000000": 0.50,
}
# workload: least allowed throughput on many threads / on one thread
THREAD_GOALS = {"threads/add/16": 6.0, "threads/mul/1000000": 6.0}
# (workload, threads a call may use, most allowed quorix / direct GMP): huge
# calls on the module's helpers, each thread count run in a process of its own
CALL_GOALS = [("arithmetic/mul/8000000", 8, 0.12), ("arithmetic/mul/1000000", 8, 0.20),
              ("conversions/todec/10000000", 8, 0.08), ("conversions/tohex_from_dec/1000000", 8, 0.25),
              ("number_theory/factorial_n/1000000", 8, 0.25), ("powers/three_pow_n/10000000", 8, 0.20),
              ("number_theory/fibonacci_n/10000000", 8, 0.20), ("arithmetic/mul/8000000", 1, 0.32)]
CALL_THREADS = (1, 2, 4, 8)
SERIES = ["arithmetic/add", "arithmetic/mul", "conversions/todec", "conversions/tohex_from_dec",
          "number_theory/factorial_n", "powers/three_pow_n", "number_theory/fibonacci_n"]
# Workloads whose size is n of n!, 3^n or F(n) rather than hex digits.
BY_N = ("factorial_n", "three_pow_n", "fibonacci_n")


def fast_path(w, fast):
    """Which product the quorix figure of workload w took."""
    family, op, size = w.split("/")
    size = int(size)
    if not fast:
        return "GMP"
    if op == "mul" and size >= 16 * 500:
        return "FLINT"
    if op in BY_N and size >= {"factorial_n": 13785, "three_pow_n": 22400, "fibonacci_n": 92187}[op]:
        return "FLINT"
    # Powers of at least 700 limbs (16 hex digits each), Fibonacci numbers of
    # 1,000: pow3 triples its operand, fibonacci is named by its result's size.
    if (op == "pow3" and 3 * size >= 16 * 700) or (op == "fibonacci" and size >= 16 * 1000):
        return "FLINT"
    # GMP's own division, roots, gcd and conversions take the fast product
    # for their products of 500 limbs and more, about half their operands';
    # the module's decimal reading and writing by halves start above that.
    if op in ("div", "sqrt", "gcd", "todec", "tohex_from_dec") and size >= 2 * 16 * 500:
        return "FLINT"
    return "GMP"


def medians(path):
    data = json.loads(Path(path).read_text())
    out = {}
    for b in data["benchmarks"]:
        if b.get("aggregate_name", "median") != "median" or (b.get("run_type") == "iteration" and b.get("repetitions", 1) > 1):
            continue
        scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[b["time_unit"]]
        out[b["run_name"] if "run_name" in b else b["name"]] = b["real_time"] * scale
    return out, data["context"]


def thread_rates(path):
    """Medians of the threads/ rows by (workload, side): the counters of
    bench_exports.cpp's run_parallel; none where they did not run."""
    if not Path(path).exists():
        return {}
    data = json.loads(Path(path).read_text())
    out = {}
    for b in data["benchmarks"]:
        if "ratio" not in b or b.get("aggregate_name", "median") != "median":
            continue
        if b.get("run_type") == "iteration" and b.get("repetitions", 1) > 1:
            continue
        family, op, size, side = b["run_name"].split("/")[:4]
        out[(f"{family}/{op}/{size}", side)] = b
    return out


def fmt_rate(r):
    for unit, scale in (("G", 1e9), ("M", 1e6), ("k", 1e3)):
        if r >= scale:
            return f"{r / scale:.3g} {unit}/s"
    return f"{r:.3g} /s"


def flint_medians(path):
    """The FLINT anchor's medians by workload, and the GMP it ran on; none
    where the anchor did not run or matched no workload."""
    if not path.exists() or not path.read_text().strip():
        return {}, None
    times, context = medians(path)
    return {k.removesuffix("/flint"): t for k, t in times.items()}, context.get("gmp")


def ratio(a, b):
    return "–" if a is None or b is None else f"{a / b:.3f}"


def fmt(ns):
    if ns is None:
        return "–"
    for unit, scale in (("s", 1e9), ("ms", 1e6), ("µs", 1e3)):
        if ns >= scale:
            return f"{ns / scale:.3g} {unit}"
    return f"{ns:.3g} ns"


def pinned(name):
    sources = (Path(__file__).resolve().parent.parent / "cmake/sources.env").read_text()
    return re.search(rf"^{name}_VERSION=(.*)$", sources, re.M).group(1)


def machine(context, flint_gmp):
    cpu = platform.processor() or platform.machine()
    try:
        for line in Path("/proc/cpuinfo").read_text().splitlines():
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    except OSError:
        pass
    gmp = subprocess.run(["sh", "-c", "pkg-config --modversion gmp"], capture_output=True, text=True).stdout.strip()
    anchor = (f", FLINT {pinned('FLINT')} on GMP {flint_gmp} (fat) in a process of its own"
              if flint_gmp else ", FLINT not run")
    return (f"{cpu}, {context['num_cpus']} CPUs at {context['mhz_per_cpu']} MHz, "
            f"{platform.system()} {platform.release()}; quorix on its own GMP {pinned('GMP')} (fat), "
            f"direct GMP the system's {gmp}{anchor}; run of {context['date']}")


def main():
    run, doc, png = Path(sys.argv[1]), Path(sys.argv[2]), Path(sys.argv[3])
    times, context = medians(run / "quorix.json")
    flint, flint_gmp = flint_medians(run / "flint.json")
    flint_name = f"FLINT {pinned('FLINT')}"
    others = {}
    for name in ("python", "node"):
        data = json.loads((run / f"{name}.json").read_text())
        others[name] = (data["runtime"], data["ns"])

    workloads = []
    for key in times:
        if key.endswith("/quorix") and key[:-7] + "/gmp" in times:
            workloads.append(key[:-7])
    order = lambda w: (w.split("/")[0], w.split("/")[1], int(w.split("/")[2]))
    workloads.sort(key=order)

    cpu_flags = Path("/proc/cpuinfo").read_text() if Path("/proc/cpuinfo").exists() else ""
    fast = " avx2 " in cpu_flags.replace("\n", " ") and " fma " in cpu_flags.replace("\n", " ")
    py_name, py = others["python"]
    node_name, node = others["node"]
    lines = [f"Machine: {machine(context, flint_gmp)}. {py_name}, {node_name}.", "",
             "Fast product: " + ("FLINT's small-prime FFT (this CPU has AVX2 and FMA) above the crossovers; "
                                 "the path column says which product each quorix figure took." if fast else
                                 "GMP's (this CPU lacks AVX2 or FMA)."),
             "Rows marked n give n for n!, 3^n and F(n) instead of hex digits.",
             f"{flint_name} is FLINT's own routine on the same texts, in a process of its own, "
             "on the heavy rows only (– elsewhere).", "",
             f"| workload | hex digits | quorix | direct GMP | quorix / GMP | goal | path | {flint_name} "
             f"| quorix / FLINT | {py_name} | {node_name} |",
             "|---|---:|---:|---:|---:|---|---|---:|---:|---:|---:|"]
    for w in workloads:
        family, op, size = w.split("/")
        q, g = times[w + "/quorix"], times[w + "/gmp"]
        goal = GOALS.get(w)
        verdict = "" if goal is None else f"≤ {goal:.2f} {'met' if q / g <= goal else 'MISSED'}"
        slower = [n for n, t in ((py_name, py.get(w)), (node_name, node.get(w))) if t is not None and t <= q]
        shown = f"n = {int(size):,}" if op in BY_N else f"{int(size):,}"
        lines.append(f"| {family} {op} | {shown} | {fmt(q)} | {fmt(g)} | {q / g:.3f} | {verdict} | {fast_path(w, fast)} | "
                     f"{fmt(flint.get(w))} | {ratio(q, flint.get(w))} | {fmt(py.get(w))} | {fmt(node.get(w))} |" + (" (slower than " + ", ".join(slower) + ")" if slower else ""))
    peak = dict(re.findall(r"peak (\w+) (\d+) KiB", (run / "peak.txt").read_text()))
    q_peak, g_peak = int(peak["quorix"]), int(peak["gmp"])
    lines += ["", f"Peak memory of one multiply of two 10^6-hex-digit operands, above the operand texts: "
              f"quorix {q_peak / 1024:.2f} MiB, direct GMP {g_peak / 1024:.2f} MiB."]

    verdict = lambda ok: "met" if ok else "MISSED"
    calls = {t: medians(run / f"calls-{t}.json")[0] for t in CALL_THREADS if (run / f"calls-{t}.json").exists()}
    flint8, _ = flint_medians(run / "flint-8.json")

    def call_ratio(w, threads):
        t = calls.get(threads, {})
        return t[w + "/quorix"] / t[w + "/gmp"] if w + "/quorix" in t and w + "/gmp" in t else None

    heavy = sorted({w.removesuffix("/quorix") for t in CALL_THREADS for w in calls.get(t, {})
                    if w.endswith("/quorix")}, key=order)
    if heavy:
        lines += ["", "Threads within a call: the heavy rows again with QUORIX_THREADS at 1, 2, 4 and 8, each "
                  "in a process of its own, direct GMP measured in the 8-thread one; FLINT's own "
                  f"routines with its pool at 8 threads ({flint_name}, 8).", "",
                  "| workload | size | quorix, 1 | 2 | 4 | 8 | direct GMP | quorix, 8 / GMP "
                  f"| {flint_name}, 8 | quorix, 8 / FLINT, 8 |",
                  "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|"]
        for w in heavy:
            family, op, size = w.split("/")
            shown = f"n = {int(size):,}" if op in BY_N else f"{int(size):,}"
            per = [calls.get(t, {}).get(w + "/quorix") for t in CALL_THREADS]
            g8, q8 = calls.get(8, {}).get(w + "/gmp"), per[-1]
            lines.append(f"| {family} {op} | {shown} | " + " | ".join(fmt(t) for t in per)
                         + f" | {fmt(g8)} | {ratio(q8, g8)} | {fmt(flint8.get(w))} | {ratio(q8, flint8.get(w))} |")

    rates = thread_rates(run / "threads.json")
    many = max((int(b["threads"]) for b in rates.values()), default=8)

    def scaling(w, side, figure="ratio"):
        b = rates.get((w, side))
        return None if b is None else b[figure]

    show = lambda r: "–" if r is None else f"{r:.2f}"
    cpus = context.get("cpus_allowed")
    pinned_to = "" if not cpus else f" The run was allowed {cpus} CPU{'' if cpus == '1' else 's'}."
    lines += ["", f"Threads: throughput of {many} against 1, in calls per second of wall time, every thread "
              f"calling the export on the same operand texts; one thread and {many} in pairs of windows close "
              f"together, the figures medians.{pinned_to} CPU per call is the CPU time of a call on {many} "
              "threads against on one (1.00 when the threads do not slow each other); where only the "
              "throughput falls short, the threads did not each have a CPU.", "",
              f"| workload | hex digits | quorix, 1 thread | quorix, {many} threads | {many} against 1 | goal "
              f"| CPU per call | direct GMP, {many} against 1 | its CPU per call |",
              "|---|---:|---:|---:|---:|---|---:|---:|---:|"]
    for w, goal in THREAD_GOALS.items():
        _, op, size = w.split("/")
        b, r = rates.get((w, "quorix")), scaling(w, "quorix")
        shown = "– | –" if b is None else f"{fmt_rate(b['one_thread_calls_per_second'])} | {fmt_rate(b['calls_per_second'])}"
        lines.append(f"| {op} | {int(size):,} | {shown} | {show(r)} | ≥ {goal:g} "
                     + ("not run" if r is None else verdict(r >= goal))
                     + f" | {show(scaling(w, 'quorix', 'cpu_ratio'))} | {show(scaling(w, 'gmp'))} "
                     f"| {show(scaling(w, 'gmp', 'cpu_ratio'))} |")

    lines += ["", "| goal | measured | |", "|---|---:|---|"]
    for w, goal in GOALS.items():
        family, op, size = w.split("/")
        r = times[w + "/quorix"] / times[w + "/gmp"] if w + "/gmp" in times else None
        unit = f"n = {int(size):,}" if op in BY_N else f"{int(size):,} hex digits"
        lines.append(f"| {op} at {unit}: quorix / direct GMP ≤ {goal:.2f} | "
                     + (f"{r:.3f} | {verdict(r <= goal)} |" if r is not None else "not run | |"))
    for w, goal in THREAD_GOALS.items():
        _, op, size = w.split("/")
        r = scaling(w, "quorix")
        lines.append(f"| {op} at {int(size):,} hex digits on {many} threads: throughput / one thread's ≥ {goal:g} | "
                     + (f"{r:.2f} | {verdict(r >= goal)} |" if r is not None else "not run | |"))
    for w, threads, goal in CALL_GOALS:
        _, op, size = w.split("/")
        unit = f"n = {int(size):,}" if op in BY_N else f"{int(size):,} hex digits"
        r = call_ratio(w, threads)
        on = "one thread" if threads == 1 else f"{threads} threads"
        lines.append(f"| {op} at {unit} on {on} a call: quorix / direct GMP ≤ {goal:.2f} | "
                     + (f"{r:.3f} | {verdict(r <= goal)} |" if r is not None else "not run | |"))
    lines.append(f"| peak memory of a 10^6-digit multiply ≤ 1.20 × direct GMP | {q_peak / g_peak:.2f} | "
                 f"{verdict(q_peak <= 1.2 * g_peak)} |")
    beaten = [w for w in workloads if all(t is None or times[w + "/quorix"] < t for t in (py.get(w), node.get(w)))]
    lines.append(f"| faster than {py_name} and {node_name} | on {len(beaten)} of {len(workloads)} workloads | "
                 f"{verdict(len(beaten) == len(workloads))} |")

    text = doc.read_text()
    start, end = text.index(BEGIN) + len(BEGIN), text.index(END)
    doc.write_text(text[:start] + "\n" + "\n".join(lines) + "\n" + text[end:])

    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    columns = 4
    rows = -(-len(SERIES) // columns)
    fig, grid = plt.subplots(rows, columns, figsize=(5 * columns, 4.2 * rows))
    axes = list(grid.flat)
    for ax in axes[len(SERIES):]:
        ax.set_visible(False)
    for ax, stem in zip(axes, SERIES):
        sizes = sorted(int(w.split("/")[2]) for w in workloads if w.rsplit("/", 1)[0] == stem)
        if not sizes:  # a run filtered to other workloads: no log axes without points
            ax.set_visible(False)
            continue
        keys = [f"{stem}/{n}" for n in sizes]
        curves = [("quorix", [times[k + "/quorix"] for k in keys], "o-"),
                  ("direct GMP", [times[k + "/gmp"] for k in keys], "s--"),
                  (flint_name, [flint.get(k) for k in keys], "D-."),
                  (py_name, [py.get(k) for k in keys], "^-"),
                  (node_name, [node.get(k) for k in keys], "v-")]
        # Every series on every panel, even without points there, so that
        # each keeps its colour and the first panel's legend names it; FLINT
        # only when it ran.
        for label, series, style in (c for c in curves if flint or c[0] != flint_name):
            pts = [(n, t / 1e3) for n, t in zip(sizes, series) if t is not None]
            ax.plot([p[0] for p in pts], [p[1] for p in pts], style, label=label)
        ax.set_xscale("log")
        ax.set_yscale("log")
        ax.set_title(stem.split("/")[1])
        ax.set_xlabel("n" if stem.split("/")[1] in BY_N else "operand size (hex digits)")
        ax.set_ylabel("time per call (µs)")
        ax.grid(True, which="both", alpha=0.3)
    next((ax for ax in axes if ax.get_visible()), axes[0]).legend()
    fig.suptitle("Text in, text out: time per call against size")
    fig.tight_layout()
    fig.savefig(png, dpi=110)


if __name__ == "__main__":
    main()
