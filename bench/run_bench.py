#!/usr/bin/env python3
"""Runs every benchmark of `make bench` and prints one table: each figure
beside its baseline from the same run, the ratio, the target and whether it
is met. See bench/README.md.

    run_bench.py BUILD_DIR

Needs a display for the window figures (make bench starts Xvfb when there
is none) and apitrace for the replay limit.
"""
import json
import os
import platform
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

SEED = "10"
FRAME_PERIOD_US = 33_000


class Table:
    def __init__(self):
        self.rows = []
        self.missed = 0

    def add(self, figure, value, baseline="", ratio=None, target="", met=None):
        if met is False:
            self.missed += 1
        mark = "" if met is None else ("yes" if met else "NO")
        self.rows.append((figure, value, baseline, "" if ratio is None else f"{ratio:.3f}", target, mark))

    def print(self):
        head = ("figure", "value", "baseline", "ratio", "target", "met")
        widths = [max(len(str(r[i])) for r in self.rows + [head]) for i in range(len(head))]
        line = lambda r: "| " + " | ".join(str(c).ljust(w) for c, w in zip(r, widths)) + " |"
        print(line(head))
        print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
        for r in self.rows:
            print(line(r))


def run(args, **kw):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, **kw)


def timed(args):
    """Wall seconds and the child's resource usage of one run of `args`."""
    start = time.monotonic()
    proc = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    err = proc.stderr.read()
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(status)
    seconds = time.monotonic() - start
    if proc.returncode != 0:
        sys.exit(f"bench: {' '.join(args)} failed with {proc.returncode}:\n{err}")
    return seconds, usage, err


def micro(build, table):
    out = run([os.path.join(build, "micro_bench"), "--benchmark_format=json", "--benchmark_repetitions=5",
               "--benchmark_report_aggregates_only=true"])
    if out.returncode != 0:
        sys.exit("bench: micro_bench failed:\n" + out.stderr)
    ns = {}
    for b in json.loads(out.stdout)["benchmarks"]:
        if b.get("aggregate_name") == "median":
            scale = {"ns": 1, "us": 1e3, "ms": 1e6}[b["time_unit"]]
            ns[b["run_name"]] = b["real_time"] * scale

    def pair(figure, name, base, target=None, fmt="{:.2f} ns"):
        ratio = ns[name] / ns[base]
        met = None if target is None else ratio <= target
        table.add(figure, fmt.format(ns[name]), f"{fmt.format(ns[base])} ({base[3:]})", ratio,
                  "" if target is None else f"<= {target}", met)

    pair("GL call through the forwarder", "BM_GLCall_Forwarder", "BM_GLCall_Direct", 1.1)
    pair("GL call, forwarder into Mesa", "BM_GLCall_ForwarderMesa", "BM_GLCall_DirectMesa", 1.1)
    pair("DrawObject, warm cache", "BM_DrawObject_Warm", "BM_DrawObject_Cold")
    pair("TrigTable Sin+Cos", "BM_Trig_Table", "BM_Trig_Libm")
    frame = ns["BM_RunFrame_Mesa/240/320"]
    ratio = ns["BM_RunFrame_NullGL"] / frame
    table.add("RunFrame, GL that does nothing", f"{ns['BM_RunFrame_NullGL']:.0f} ns",
              f"{frame / 1e3:.1f} us (whole frame on Mesa, 240x320)", ratio, "<= 0.02", ratio <= 0.02)


def headless_fps(build, tmp, table, size, frames):
    """Frames per second of hsim headless, and of the same frames' GL calls
    replayed into Mesa by eglretrace. Each is the difference of a run of
    `frames` and one of 2 * `frames`, so that start-up cancels out."""
    hsim = os.path.join(build, "hsim")
    args = lambda n: [hsim, "--headless", "--frames", str(n), "--seed", SEED, "--screen", size]
    sim = {}
    for n in (frames, 2 * frames):
        sim[n] = min(timed(args(n))[0] for _ in range(3))
    sim_fps = frames / (sim[2 * frames] - sim[frames])

    env = dict(os.environ, WAFFLE_PLATFORM="surfaceless_egl")
    replay = {}
    for n in (frames, 2 * frames):
        trace = os.path.join(tmp, f"run-{size}-{n}.trace")
        out = run(["apitrace", "trace", "--api", "egl", "-o", trace] + args(n))
        if out.returncode != 0:
            sys.exit("bench: apitrace trace failed:\n" + out.stderr)
        best = None
        for _ in range(3):
            out = run(["eglretrace", "--benchmark", trace], env=env)
            m = re.search(r"Rendered (\d+) frames in ([0-9.]+) secs", out.stdout + out.stderr)
            if out.returncode != 0 or not m:
                sys.exit("bench: eglretrace failed:\n" + out.stdout + out.stderr)
            if int(m.group(1)) != n:
                sys.exit(f"bench: the replay of {n} frames rendered {m.group(1)}")
            best = float(m.group(2)) if best is None else min(best, float(m.group(2)))
        replay[n] = best
    replay_fps = frames / (replay[2 * frames] - replay[frames])
    ratio = sim_fps / replay_fps
    table.add(f"headless fps {size}", f"{sim_fps:.0f}", f"{replay_fps:.0f} (eglretrace replay)", ratio, ">= 0.9",
              ratio >= 0.9)
    return 1e6 / sim_fps


def frame_rows(path):
    with open(path) as f:
        return [list(map(int, line.split())) for line in f if not line.startswith("#")]


def real_time(build, tmp, table):
    hsim = os.path.join(build, "hsim")
    times = os.path.join(tmp, "window.times")
    timed([hsim, "--frames", "150", "--seed", SEED, "--frame-times", times])
    rows = frame_rows(times)[1:]  # the first frame compiles the shaders
    period = statistics.mean(b[1] - a[1] for a, b in zip(rows, rows[1:]))
    own = statistics.mean(r[2] - r[1] for r in rows[:-1])
    excess = (period - own - FRAME_PERIOD_US) / 1000
    table.add("window: frame period - own time - 33 ms", f"{excess:+.3f} ms",
              f"period {period / 1000:.3f} ms, own {own / 1000:.3f} ms", None, "within +-0.5 ms",
              abs(excess) <= 0.5)
    wait_wall = sum(b[1] - a[2] for a, b in zip(rows, rows[1:]))
    wait_cpu = sum(b[3] - a[4] for a, b in zip(rows, rows[1:]))
    share = wait_cpu / wait_wall
    table.add("window: CPU while the applet waits", f"{100 * share:.2f} % of a core",
              f"{wait_cpu / 1000:.1f} ms CPU in {wait_wall / 1000:.0f} ms", None, "<= 5 %", share <= 0.05)

    startups = []
    for _ in range(5):
        start = time.monotonic_ns() // 1000
        timed([hsim, "--frames", "1", "--seed", SEED, "--frame-times", times])
        startups.append((frame_rows(times)[0][2] - start) / 1000)
    startup = statistics.median(startups)
    table.add("window: start to first shown frame", f"{startup:.0f} ms",
              f"median of 5; 33 ms of it the first timer", None, "<= 150 ms", startup <= 150)


def memory(build, table):
    hsim = os.path.join(build, "hsim")
    _, usage, err = timed([hsim, "--headless", "--frames", "300", "--seed", SEED, "--heap-limit", "65536"])
    m = re.search(r"heap: peak (\d+) bytes", err)
    peak = int(m.group(1)) if m else None
    table.add("applet heap peak (--heap-limit 65536)", f"{peak} bytes", "limit 65536 bytes",
              peak / 65536 if peak else None, "runs, nothing refused", peak is not None and "(0 refused)" in err)
    table.add("hsim peak resident memory (headless 240x320)", f"{usage.ru_maxrss / 1024:.1f} MiB")


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    build = sys.argv[1]
    for tool in ("apitrace", "eglretrace"):
        if not shutil.which(tool):
            sys.exit(f"bench: {tool} is missing (apt-get install apitrace)")
    if not os.environ.get("DISPLAY"):
        sys.exit("bench: the window figures need a display (make bench starts Xvfb)")
    table = Table()
    with tempfile.TemporaryDirectory(prefix="hsim-bench-") as tmp:
        micro(build, table)
        headless_fps(build, tmp, table, "240x320", 2000)
        headless_fps(build, tmp, table, "480x640", 1000)
        real_time(build, tmp, table)
        memory(build, table)
    cpu = platform.processor() or platform.machine()
    with open("/proc/cpuinfo") as f:
        model = next((line.split(":", 1)[1].strip() for line in f if line.startswith("model name")), cpu)
    print(f"{time.strftime('%Y-%m-%d')}, {model}, {os.cpu_count()} cores")
    table.print()
    return 1 if table.missed else 0


if __name__ == "__main__":
    sys.exit(main())
