#!/usr/bin/env python3
"""Runs every benchmark of `make bench` and prints one table: each figure
measured in alternating pairs against its floor or limit in the same run,
the median of the pairs, their spread (interquartile range), the target and
the verdict. See bench/README.md.

    run_bench.py [--pairs N] [--quick] BUILD_DIR

Needs a display for the window figures (make bench starts Xvfb when there
is none) and apitrace for the trace replay. Exit status 1 when a figure
misses its target by more than its spread, 2 when a run fails.
"""
import argparse
import json
import os
import re
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import zlib

SEED = "10"
FRAME_PERIOD_MS = 33.0


# ---------------------------------------------------------------- figures

def quartiles(values):
    if len(values) == 1:
        return values[0], values[0], values[0]
    q1, q2, q3 = statistics.quantiles(values, n=4, method="inclusive")
    return q1, q2, q3


class Table:
    """One row a figure: its median, what it is measured against, the IQR of
    its pairs, the target and the verdict. A median past its target by no
    more than its IQR is "within spread"; further is a miss."""

    def __init__(self):
        self.rows = []
        self.missed = []

    def add(self, figure, median, text, baseline="", spread=None, target=None, spread_text=None):
        """`target` is (op, limit, label) with op one of <=, >=, abs<=."""
        verdict = ""
        if target is not None:
            op, limit, _ = target
            miss = {"<=": median - limit, ">=": limit - median, "abs<=": abs(median) - limit}[op]
            if miss <= 0:
                verdict = "met"
            elif spread is not None and miss <= spread:
                verdict = "within spread"
            else:
                verdict = "MISSED"
                self.missed.append(figure)
        if spread_text is None:
            spread_text = "" if spread is None else f"{spread:.3g}"
        self.rows.append((figure, text, baseline, spread_text, "" if target is None else target[2], verdict))

    def paired(self, figure, values, fmt, baseline="", target=None, unit=""):
        """A figure from its pairs' values: their median and IQR."""
        q1, med, q3 = quartiles(values)
        log(f"  {figure}: " + " ".join(fmt.format(v) for v in values))
        self.add(figure, med, fmt.format(med) + unit, baseline, q3 - q1, target,
                 spread_text=fmt.format(q3 - q1).lstrip("+") + unit)

    def check(self, figure, ok, text, target):
        """A yes/no figure (no spread)."""
        self.add(figure, 0 if ok else 1, text, "", None, ("<=", 0, target))

    def print(self):
        head = ("figure", "median", "against", "spread (IQR)", "target", "verdict")
        widths = [max(len(str(r[i])) for r in self.rows + [head]) for i in range(len(head))]
        line = lambda r: "| " + " | ".join(str(c).ljust(w) for c, w in zip(r, widths)) + " |"
        print(line(head))
        print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
        for r in self.rows:
            print(line(r))


# ---------------------------------------------------------------- running

class Run:
    """One finished child: wall seconds from spawn to exit, CPU seconds of
    all its threads (rusage), peak resident KiB, its output."""

    def __init__(self, wall, usage, out, err, start_ns):
        self.wall = wall
        self.cpu = usage.ru_utime + usage.ru_stime
        self.maxrss = usage.ru_maxrss
        self.out, self.err, self.start_ns = out, err, start_ns


def run(args, env=None, cwd=None):
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        start_ns = time.monotonic_ns()
        proc = subprocess.Popen(args, stdout=out, stderr=err, env=env, cwd=cwd)
        _, status, usage = os.wait4(proc.pid, 0)
        wall = (time.monotonic_ns() - start_ns) / 1e9
        out.seek(0)
        err.seek(0)
        stdout, stderr = out.read().decode(errors="replace"), err.read().decode(errors="replace")
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        sys.stderr.write(f"bench: {' '.join(args)} failed with {code}:\n{stderr[-3000:]}{stdout[-2000:]}\n")
        sys.exit(2)
    return Run(wall, usage, stdout, stderr, start_ns)


def rounds(pairs, steps):
    """Runs `steps` (name, callable) in turn, `pairs` times over: A B A B ...
    Each name gets the list of what its callable returned."""
    got = {name: [] for name, _ in steps}
    for _ in range(pairs):
        for name, step in steps:
            got[name].append(step())
    return got


def per_frame(short, long, frames):
    """Seconds a frame from a run of `frames` and one of 2 * `frames`:
    start-up and exit cancel."""
    return [(b - a) / frames for a, b in zip(short, long)]


def log(message):
    print(f"bench: {message}", file=sys.stderr, flush=True)


# ---------------------------------------------------------------- pictures

def read_png(path):
    """An 8-bit RGB PNG (as hsim writes them) into (width, height, bytes)."""
    with open(path, "rb") as f:
        data = f.read()
    pos, idat, width, height = 8, b"", 0, 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            if depth != 8 or colour != 2:
                sys.exit(f"bench: {path} is not 8-bit RGB")
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw, stride = zlib.decompress(idat), width * 3
    out, prev = bytearray(), bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        row = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = row[i - 3] if i >= 3 else 0
            b = prev[i]
            c = prev[i - 3] if i >= 3 else 0
            if kind == 1:
                row[i] = (row[i] + a) & 255
            elif kind == 2:
                row[i] = (row[i] + b) & 255
            elif kind == 3:
                row[i] = (row[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                row[i] = (row[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        out += row
        prev = row
    return width, height, bytes(out)


def read_ppm(path):
    with open(path, "rb") as f:
        magic, size, _, pixels = f.read().split(b"\n", 3)
    width, height = map(int, size.split())
    return width, height, pixels


def compare_frames(png, ppm, tolerance=2):
    """Pixels that differ by more than `tolerance` in a channel, and their
    bounding box."""
    w, h, a = read_png(png)
    w2, h2, b = read_ppm(ppm)
    if (w, h) != (w2, h2):
        return w * h, (0, w - 1, 0, h - 1), w * h, h
    bad = [i for i in range(w * h)
           if max(abs(a[3 * i + k] - b[3 * i + k]) for k in range(3)) > tolerance]
    box = None
    if bad:
        xs, ys = [i % w for i in bad], [i // w for i in bad]
        box = (min(xs), max(xs), min(ys), max(ys))
    return len(bad), box, w * h, h


# ---------------------------------------------------------------- sections

class Bench:
    def __init__(self, build, tmp, pairs, quick):
        self.build, self.tmp, self.pairs, self.quick = build, tmp, pairs, quick
        self.hsim = os.path.join(build, "hsim")
        self.table = Table()

    def tool(self, name):
        return os.path.join(self.build, name)

    def path(self, name):
        return os.path.join(self.tmp, name)

    # -- micro benchmarks, as they were: Google Benchmark's medians of 5

    def micro(self):
        log("micro benchmarks")
        reps = "2" if self.quick else "5"
        args = [self.tool("micro_bench"), "--benchmark_format=json", f"--benchmark_repetitions={reps}",
                "--benchmark_report_aggregates_only=true"]
        if self.quick:
            args.append("--benchmark_min_time=0.01")
        out = run(args)
        ns, sd = {}, {}
        for b in json.loads(out.out)["benchmarks"]:
            scale = {"ns": 1, "us": 1e3, "ms": 1e6}[b["time_unit"]]
            if b.get("aggregate_name") == "median":
                ns[b["run_name"]] = b["real_time"] * scale
            elif b.get("aggregate_name") == "stddev":
                sd[b["run_name"]] = b["real_time"] * scale

        def pair(figure, name, base, target=None, base_label=None):
            ratio = ns[name] / ns[base]
            spread = ratio * ((sd[name] / ns[name]) ** 2 + (sd[base] / ns[base]) ** 2) ** 0.5
            self.table.add(figure, ratio, f"{ratio:.3f} ({ns[name]:.2f} ns)",
                           base_label or f"{ns[base]:.2f} ns ({base[3:]})", spread,
                           None if target is None else ("<=", target, f"<= {target}"),
                           spread_text=f"{spread:.3f} (sd)")

        pair("GL call through the forwarder", "BM_GLCall_Forwarder", "BM_GLCall_Direct", 1.1)
        pair("GL call, forwarder into Mesa", "BM_GLCall_ForwarderMesa", "BM_GLCall_DirectMesa", 1.1)
        pair("DrawObject, warm cache", "BM_DrawObject_Warm", "BM_DrawObject_Cold")
        pair("TrigTable Sin+Cos", "BM_Trig_Table", "BM_Trig_Libm")
        frame = ns["BM_RunFrame_Mesa/240/320"]
        pair("RunFrame, GL that does nothing", "BM_RunFrame_NullGL", "BM_RunFrame_Mesa/240/320", 0.02,
             f"{frame / 1e3:.1f} us (main thread's part of a Mesa frame, 240x320)")

    # -- headless frames against the two replays

    def headless(self, size, frames, check_frame):
        log(f"headless {size}: tracing {frames} and {2 * frames} frames")
        sim = lambda n, *extra: [self.hsim, "--headless", "--frames", str(n), "--seed", SEED, "--screen", size,
                                 *extra]
        traces = {}
        for n in (frames, 2 * frames):
            traces[n] = self.path(f"run-{size}-{n}.trace")
            run(["apitrace", "trace", "--api", "egl", "-o", traces[n]] + sim(n), cwd=self.tmp)
        calls = self.path(f"run-{size}.calls")
        made = run([sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)), "make_calls.py"),
                    traces[2 * frames], calls])
        log(made.out.strip()[:200])

        # The replay must draw hsim's frames: one read back and compared
        # with hsim's screenshot of the same frame.
        shot, back = self.path(f"shot-{size}.png"), self.path(f"back-{size}.ppm")
        run(sim(check_frame, "--screenshot", shot))
        run([self.tool("gl_replay"), calls, str(check_frame), "--readback", str(check_frame), back])
        bad, box, pixels, height = compare_frames(shot, back)
        # hsim composes the count text onto its frames on the CPU, after GL:
        # the one line of them GL does not draw.
        text_line = height // 10
        where = "" if box is None else f", all in x {box[0]}-{box[1]}, y {box[2]}-{box[3]}"
        self.table.check(f"gl_replay draws hsim's frame {check_frame}, {size}",
                         box is None or box[3] < text_line,
                         f"{bad} of {pixels} px differ by > 2{where}", f"none below y {text_line} (the text line)")

        env = dict(os.environ, WAFFLE_PLATFORM="surfaceless_egl")

        def retrace(n):
            r = run(["eglretrace", "--benchmark", traces[n]], env=env)
            m = re.search(r"Rendered (\d+) frames", r.out + r.err)
            if not m or int(m.group(1)) != n:
                sys.exit(f"bench: eglretrace of {traces[n]} rendered {m.group(1) if m else 'no'} frames, not {n}")
            return r.wall

        log(f"headless {size}: {self.pairs} rounds of hsim, gl_replay, eglretrace at {frames} and {2 * frames}")
        steps = []
        for n in (frames, 2 * frames):
            steps += [(f"hsim{n}", lambda n=n: run(sim(n))),
                      (f"replay{n}", lambda n=n: run([self.tool("gl_replay"), calls, str(n)])),
                      (f"retrace{n}", lambda n=n: retrace(n))]
        if size == "240x320":
            null_frames = 25 * frames
            null = lambda n: [self.hsim, "--headless", "--gl", "null", "--frames", str(n), "--seed", SEED]
            steps += [(f"null{n}", lambda n=n: run(null(n))) for n in (null_frames, 2 * null_frames)]
        got = rounds(self.pairs, steps)
        hsim_s = per_frame([r.wall for r in got[f"hsim{frames}"]], [r.wall for r in got[f"hsim{2 * frames}"]], frames)
        replay_s = per_frame([r.wall for r in got[f"replay{frames}"]], [r.wall for r in got[f"replay{2 * frames}"]],
                             frames)
        retrace_s = per_frame(got[f"retrace{frames}"], got[f"retrace{2 * frames}"], frames)
        fps = lambda s: 1 / statistics.median(s)
        self.table.paired(f"headless fps {size} / gl_replay", [r / h for h, r in zip(hsim_s, replay_s)], "{:.3f}",
                          f"hsim {fps(hsim_s):.0f} fps, gl_replay {fps(replay_s):.0f} fps", (">=", 0.9, ">= 0.9"))
        self.table.paired(f"headless fps {size} / eglretrace", [r / h for h, r in zip(hsim_s, retrace_s)], "{:.3f}",
                          f"hsim {fps(hsim_s):.0f} fps, eglretrace {fps(retrace_s):.0f} fps", (">=", 0.9, ">= 0.9"))
        # CPU of all threads, from the same runs: less at the mercy of the
        # machine's load than wall time, which llvmpipe's threads share with
        # everything else running.
        hsim_cpu = per_frame([r.cpu for r in got[f"hsim{frames}"]], [r.cpu for r in got[f"hsim{2 * frames}"]],
                             frames)
        replay_cpu = per_frame([r.cpu for r in got[f"replay{frames}"]], [r.cpu for r in got[f"replay{2 * frames}"]],
                               frames)
        self.table.paired(f"headless CPU/frame {size}: gl_replay / hsim", [r / h for h, r in zip(hsim_cpu, replay_cpu)],
                          "{:.3f}", f"hsim {statistics.median(hsim_cpu) * 1e3:.3f} ms, gl_replay "
                          f"{statistics.median(replay_cpu) * 1e3:.3f} ms (all threads)", (">=", 0.9, ">= 0.9"))
        if size == "240x320":
            whole = per_frame([r.cpu for r in got[f"hsim{frames}"]], [r.cpu for r in got[f"hsim{2 * frames}"]],
                              frames)
            own = per_frame([r.cpu for r in got[f"null{null_frames}"]],
                            [r.cpu for r in got[f"null{2 * null_frames}"]], null_frames)
            self.table.paired("module's share of a frame's CPU (240x320)", [o / w for o, w in zip(own, whole)],
                              "{:.4f}", f"--gl null {statistics.median(own) * 1e6:.1f} us CPU/frame, "
                              f"whole frame {statistics.median(whole) * 1e3:.2f} ms CPU/frame (all threads)",
                              ("<=", 0.02, "<= 0.02"))

    # -- start-up

    def startup(self):
        log(f"start-up: {self.pairs} rounds")
        times = self.path("start.times")
        floor = [self.tool("egl_floor"), "240x320"]

        # Each side from its spawn to the end of its first frame (finished and
        # read back), both on the monotonic clock: hsim's from --frame-times,
        # the floor's from its own line. Whole-process times are kept beside.
        def hsim_frame(args):
            r = run([self.hsim] + args + ["--frames", "1", "--seed", SEED, "--frame-times", times])
            return {"frame": (frame_rows(times)[0][2] * 1000 - r.start_ns) / 1e9, "wall": r.wall}

        def own_frame(args):
            r = run(args)
            end_us = int(r.out.split("frame-end-us ")[1].split()[0])
            return {"frame": (end_us * 1000 - r.start_ns) / 1e9, "wall": r.wall}

        floor_frame = lambda: own_frame(floor)
        # The game's first frame is more than one draw: its own GL calls,
        # replayed alone from a trace of the same run, are what hsim adds to.
        trace, calls = self.path("start.trace"), self.path("start.calls")
        run(["apitrace", "trace", "--api", "egl", "-o", trace, self.hsim, "--headless", "--frames", "1",
             "--seed", SEED], cwd=self.tmp)
        run([sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)), "make_calls.py"), trace, calls])

        got = rounds(self.pairs, [
            ("headless", lambda: hsim_frame(["--headless"])),
            ("floor", floor_frame),
            ("replay", lambda: own_frame([self.tool("gl_replay"), calls, "1"])),
            ("window", lambda: hsim_frame([])),
            ("floor2", floor_frame),
            ("null", lambda: run([self.hsim, "--headless", "--gl", "null", "--frames", "1", "--seed", SEED]).wall),
            ("true", lambda: run(["/bin/true"]).wall),
        ])
        at = lambda k, part: [r[part] for r in got[k]]
        diff = lambda a, b: [1000 * (x - y) for x, y in zip(a, b)]
        med = lambda values: 1000 * statistics.median(values)
        self.table.paired("start-up: headless to end of frame 1 - egl_floor's",
                          diff(at("headless", "frame"), at("floor", "frame")), "{:+.1f}",
                          f"hsim {med(at('headless', 'frame')):.1f} ms (exit {med(at('headless', 'wall')):.1f}), "
                          f"egl_floor {med(at('floor', 'frame')):.1f} ms (exit {med(at('floor', 'wall')):.1f})",
                          ("<=", 10, "<= 10 ms"), " ms")
        self.table.paired("start-up: headless to end of frame 1 - gl_replay's of it",
                          diff(at("headless", "frame"), at("replay", "frame")), "{:+.1f}",
                          f"hsim {med(at('headless', 'frame')):.1f} ms, the frame's GL calls alone "
                          f"{med(at('replay', 'frame')):.1f} ms (exit {med(at('replay', 'wall')):.1f})",
                          ("<=", 10, "<= 10 ms"), " ms")
        # The applet's first frame comes 33 ms after its start event, by its
        # own rule; the floor waits for nothing, so that wait is not hsim's.
        self.table.paired("start-up: window to end of frame 1 - 33 ms - egl_floor's",
                          [d - FRAME_PERIOD_MS for d in diff(at("window", "frame"), at("floor2", "frame"))], "{:+.1f}",
                          f"hsim {med(at('window', 'frame')):.1f} ms (33 ms of it the applet's first timer), "
                          f"egl_floor {med(at('floor2', 'frame')):.1f} ms", ("<=", 40, "<= 40 ms"), " ms")
        self.table.paired("start-up: headless --gl null --frames 1 - /bin/true", diff(got["null"], got["true"]),
                          "{:+.1f}", f"hsim {med(got['null']):.1f} ms, /bin/true {med(got['true']):.1f} ms",
                          ("<=", 10, "<= 10 ms"), " ms")

    # -- the handset's ARM build

    def arm(self, frames):
        arm_module = os.path.join(self.build, "arm", "treasure.so")
        if not os.path.exists(arm_module):
            log(f"arm: {arm_module} is missing (no ARM cross compiler): its row is left out")
            return
        log(f"arm: {self.pairs} rounds of the native and the ARM build, {frames} and {2 * frames} frames, --gl null")
        args = lambda module, n: [self.hsim] + ([module] if module else []) + [
            "--headless", "--gl", "null", "--frames", str(n), "--seed", SEED]
        got = rounds(self.pairs, [
            ("native", lambda: run(args(None, frames)).cpu), ("native2", lambda: run(args(None, 2 * frames)).cpu),
            ("arm", lambda: run(args(arm_module, frames)).cpu), ("arm2", lambda: run(args(arm_module, 2 * frames)).cpu),
        ])
        native = per_frame(got["native"], got["native2"], frames)
        emulated = per_frame(got["arm"], got["arm2"], frames)
        # GL that does nothing: the frame is the applet's code, the calls
        # across the boundary and hsim's loop.
        self.table.paired("ARM build's frame CPU / native's (--gl null)", [e / n for e, n in zip(emulated, native)],
                          "{:.2f}", f"ARM {statistics.median(emulated) * 1e6:.1f} us, native "
                          f"{statistics.median(native) * 1e6:.1f} us CPU/frame")

    # -- memory

    def memory(self, short, long):
        log(f"memory: {self.pairs} rounds of {short} and {long} frames")
        args = lambda n: [self.hsim, "--headless", "--frames", str(n), "--seed", SEED, "--heap-limit", "65536"]
        got = rounds(self.pairs, [("short", lambda: run(args(short))), ("long", lambda: run(args(long)))])
        self.table.paired(f"peak RSS: {long} frames / {short} frames",
                          [b.maxrss / a.maxrss for a, b in zip(got["short"], got["long"])], "{:.3f}",
                          f"{statistics.median(r.maxrss for r in got['long']) / 1024:.1f} MiB / "
                          f"{statistics.median(r.maxrss for r in got['short']) / 1024:.1f} MiB",
                          ("<=", 1.10, "<= 1.10"))
        peaks, clean = set(), True
        for r in got["short"] + got["long"]:
            m = re.search(r"heap: peak (\d+) bytes", r.err)
            peaks.add(int(m.group(1)) if m else None)
            clean = clean and "(0 refused)" in r.err
        peak = max(p or 0 for p in peaks)
        self.table.check("applet heap peak (--heap-limit 65536)", None not in peaks and clean,
                         f"{peak} bytes of 65536" + ("" if len(peaks) == 1 else f" (runs gave {sorted(peaks)})"),
                         "runs, nothing refused")

    # -- captures

    def captures(self, frames):
        log(f"captures: {self.pairs} rounds of {frames} frames")
        base = [self.hsim, "--headless", "--frames", str(frames), "--seed", SEED]
        source = self.path("frames")
        run(base + ["--png-dir", source])

        def fresh(name):
            p = self.path(name)
            shutil.rmtree(p, ignore_errors=True)
            if os.path.exists(p):
                os.unlink(p)
            return p

        floor = self.tool("capture_floor")
        got = rounds(self.pairs, [
            ("plain", lambda: run(base).wall),
            ("png", lambda: run(base + ["--png-dir", fresh("png")]).wall),
            ("png_floor", lambda: run([floor, "png", source, str(frames), fresh("png_floor")]).wall),
            ("png_floor0", lambda: run([floor, "png", source, "0", fresh("png_floor")]).wall),
            ("gif", lambda: run(base + ["--capture", fresh("x.gif")]).wall),
            ("gif_floor", lambda: run([floor, "gif", source, str(frames), fresh("floor.gif")]).wall),
            ("gif_floor0", lambda: run([floor, "gif", source, "0", fresh("floor.gif")]).wall),
            ("record", lambda: run(base + ["--record", fresh("run.txt")]).wall),
            ("rec_floor", lambda: run([floor, "readback", "240x320", str(frames)]).wall),
            ("rec_floor0", lambda: run([floor, "readback", "240x320", "0"]).wall),
        ])
        for figure, kind, floor_text in (("--png-dir", "png", "libpng"), ("--capture x.gif", "gif",
                                          "libimagequant + giflib"),
                                         ("--record", "record", "glFinish + glReadPixels + flip")):
            key = "rec" if kind == "record" else kind
            extra = [1000 * (c - p) / frames for c, p in zip(got[kind], got["plain"])]
            floors = [1000 * (f - z) / frames for f, z in zip(got[f"{key}_floor"], got[f"{key}_floor0"])]
            self.table.paired(f"capture {figure}: extra - floor, ms/frame",
                              [e - f for e, f in zip(extra, floors)], "{:+.3f}",
                              f"extra {statistics.median(extra):.3f}, floor ({floor_text}) "
                              f"{statistics.median(floors):.3f} ms/frame", ("<=", 0.5, "<= 0.5 ms"))

    # -- the window

    def window(self, frames):
        log(f"window: {self.pairs} rounds of {frames} frames, plain and with --capture")
        times = self.path("window.times")
        args = [self.hsim, "--scale", "3", "--frames", str(frames), "--seed", SEED, "--frame-times", times]

        def one(extra):
            run(args + extra)
            rows = frame_rows(times)[1:]  # frame 1 compiles llvmpipe's shaders
            periods = [(b[1] - a[1]) / 1000 for a, b in zip(rows, rows[1:])]
            # The applet's own time: its timer callback, swap included.
            own = statistics.median((r[5] - r[1]) / 1000 for r in rows)
            fps = (len(rows) - 1) / ((rows[-1][1] - rows[0][1]) / 1e6)
            wait_wall = sum(b[1] - a[2] for a, b in zip(rows, rows[1:]))
            wait_cpu = sum(b[3] - a[4] for a, b in zip(rows, rows[1:]))
            return {"fps": fps, "period": statistics.median(periods), "own": own,
                    "excess": statistics.median(periods) - own - FRAME_PERIOD_MS, "wait": wait_cpu / wait_wall}

        gif = self.path("window.gif")
        got = rounds(self.pairs, [("plain", lambda: one([])), ("gif", lambda: one(["--capture", gif]))])
        med = lambda k, f: statistics.median(r[f] for r in got[k])
        self.table.paired("window fps (--scale 3)", [r["fps"] for r in got["plain"]], "{:.2f}",
                          f"{frames} frames, first left out", (">=", 29.5, ">= 29.5"))
        self.table.paired("window: median period - (own + 33 ms)", [r["excess"] for r in got["plain"]], "{:+.3f}",
                          f"period {med('plain', 'period'):.3f} ms, own {med('plain', 'own'):.3f} ms",
                          ("abs<=", 0.5, "within +-0.5 ms"), " ms")
        self.table.paired("window: CPU while the applet waits", [100 * r["wait"] for r in got["plain"]], "{:.2f}",
                          "share of one core", ("<=", 5, "<= 5 %"), " %")
        self.table.paired("window fps with --capture x.gif", [r["fps"] for r in got["gif"]], "{:.2f}",
                          f"period {med('gif', 'period'):.3f} ms, own {med('gif', 'own'):.3f} ms",
                          (">=", 29.0, ">= 29"))


def frame_rows(path):
    with open(path) as f:
        return [list(map(int, line.split())) for line in f if not line.startswith("#")]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build", help="the build folder (hsim, micro_bench, gl_replay, ...)")
    parser.add_argument("--pairs", type=int, default=None, help="rounds of each comparison (default 7, --quick 3)")
    parser.add_argument("--quick", action="store_true", help="3 pairs and small counts: checks the script only")
    opts = parser.parse_args()
    pairs = opts.pairs or (3 if opts.quick else 7)
    if pairs < 1:
        parser.error("--pairs must be at least 1")
    for tool in ("apitrace", "eglretrace"):
        if not shutil.which(tool):
            sys.exit(f"bench: {tool} is missing (apt-get install apitrace)")
    if not os.environ.get("DISPLAY"):
        sys.exit("bench: the window figures need a display (make bench starts Xvfb)")
    for exe in ("hsim", "micro_bench", "gl_replay", "egl_floor", "capture_floor"):
        if not os.access(os.path.join(opts.build, exe), os.X_OK):
            sys.exit(f"bench: {os.path.join(opts.build, exe)} is missing: build first")

    began = time.monotonic()
    load = os.getloadavg()[0]
    with tempfile.TemporaryDirectory(prefix="hsim-bench-") as tmp:
        b = Bench(os.path.abspath(opts.build), tmp, pairs, opts.quick)
        b.micro()
        if opts.quick:
            b.headless("240x320", 300, 100)
            b.headless("480x640", 150, 100)
            b.startup()
            b.memory(200, 2000)
            b.arm(500)
            b.captures(60)
            b.window(60)
        else:
            b.headless("240x320", 2000, 300)
            b.headless("480x640", 1000, 300)
            b.startup()
            b.memory(2000, 20000)
            b.arm(5000)
            b.captures(400)
            b.window(300)
    with open("/proc/cpuinfo") as f:
        model = next((line.split(":", 1)[1].strip() for line in f if line.startswith("model name")), "")
    print(f"{time.strftime('%Y-%m-%d %H:%M')}, {model}, {os.cpu_count()} cores, load average "
          f"{load:.1f} at the start and {os.getloadavg()[0]:.1f} at the end, {pairs} pairs, "
          f"{time.monotonic() - began:.0f} s{' (--quick: the figures mean nothing)' if opts.quick else ''}")
    b.table.print()
    if b.table.missed:
        print(f"missed by more than the spread: {', '.join(b.table.missed)}")
    return 1 if b.table.missed else 0


if __name__ == "__main__":
    sys.exit(main())
