#!/usr/bin/python3
"""The game's page in a real browser (Debian's chromium, headless, on
SwiftShader), driven through the DevTools protocol:

  demo     the demo's seed and script play on the page, and frames 30, 60
           and 90 match the native hsim's pictures of the same frames within
           frame_compare's tolerance; the count text is on them
  doctored a frame with its count text changed, and one with the boat and
           the pursuer moved, are outside that tolerance
  keys     arrow keys sent to the page reach the applet and steer the boat:
           the same seed and frames with Left and Up held draw a different
           picture than without; the on-screen buttons send their keys
  hidden   while the tab is hidden the applet is suspended and no frame runs;
           shown again it resumes and the frames go on
  refused  a page asked for what its program has not got (the demo of an
           example, an input script not there or of another device) says it
           did not start, with status 2 and one log line
  examples the example applets on the page (spin: a lit, textured cube of
           byte arrays and indices; dots: 2D, the display's Update) match
           the native hsim's frames 30, 60 and 90 of them
  timers   a script whose timer lines pick the later of two pending timers,
           played natively with --record, and the recording played on the
           page (?input, the applet of two timers): the page's frame hashes
           are the recording's, and the page waits for the timer each line
           names, not the earliest

The native pictures are made by the native hsim in the test (--png-dir), not
taken from tests/golden: the goldens hold few frames (not 60 or 90), and
the page must match the simulator it is built from, Mesa's frames of this
very build.

Usage: web_page_test.py PAGE_DIR HSIM ASSETS_DIR SPIN_SO DOTS_SO TWO_TIMERS_SO
Exit status 0: all passed; 1: a check failed; 77: skipped (no chromium or
no page built), said on one line."""

import base64
import os
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import frame_compare  # noqa: E402

SKIP = 77
WIDTH, HEIGHT = 240, 320
FRAMES = (30, 60, 90)


def skip(why):
    print("SKIPPED: " + why)
    sys.exit(SKIP)


def rgb_of(kept):
    """The RGB bytes of a frame the page kept (RGBA, base64)."""
    rgba = base64.b64decode(kept["rgba"])
    if kept["width"] != WIDTH or kept["height"] != HEIGHT:
        raise AssertionError("the page's frame is %dx%d" % (kept["width"], kept["height"]))
    out = bytearray(WIDTH * HEIGHT * 3)
    out[0::3], out[1::3], out[2::3] = rgba[0::4], rgba[1::4], rgba[2::4]
    return bytes(out)


def native_frames(hsim, folder, arguments):
    os.makedirs(folder, exist_ok=True)
    run = subprocess.run([hsim, "--headless", "--frames", str(max(FRAMES)), "--png-dir", folder, "--every", "30"] +
                         arguments, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=120)
    if run.returncode != 0:
        raise AssertionError("the native hsim failed (%d):\n%s" % (run.returncode, run.stdout))
    from PIL import Image
    frames = {}
    for f in FRAMES:
        with Image.open(os.path.join(folder, "frame-%06d.png" % f)) as image:
            frames[f] = image.convert("RGB").tobytes()
    return frames


def text_pixels(rgb):
    """Pure white pixels in the top 24 rows: the count's letters (the sky is
    never white)."""
    return sum(1 for i in range(0, WIDTH * 24 * 3, 3) if rgb[i] == rgb[i + 1] == rgb[i + 2] == 255)


def erase_count_digit(rgb):
    """The frame with the count's last character painted over with the sky
    beside the text: its count text changed."""
    out = bytearray(rgb)
    white = [x for x in range(WIDTH) if any(rgb[(y * WIDTH + x) * 3:(y * WIDTH + x) * 3 + 3] == b"\xff\xff\xff"
                                            for y in range(24))]
    if not white:
        raise AssertionError("no count text to change")
    # The last character: the columns right of the last gap in the text.
    last = white[-1]
    start = last
    while start - 1 in white or start - 2 in white:
        start -= 1
    sky = rgb[(30 * WIDTH + 2) * 3:(30 * WIDTH + 2) * 3 + 3]
    for y in range(24):
        for x in range(max(0, start - 2), min(WIDTH, last + 3)):
            out[(y * WIDTH + x) * 3:(y * WIDTH + x) * 3 + 3] = sky
    return bytes(out), (start, last)


def move_objects(rgb, dx=10):
    """The frame with everything in the water that is not water (the boats,
    the treasure) moved `dx` pixels right: water is bluer than it is red."""
    out = bytearray(rgb)
    moved = 0
    for y in range(HEIGHT // 2, HEIGHT):
        row = [rgb[(y * WIDTH + x) * 3:(y * WIDTH + x) * 3 + 3] for x in range(WIDTH)]
        for x in range(WIDTH - dx):
            r, g, b = row[x]
            if r > b + 16:
                out[(y * WIDTH + x + dx) * 3:(y * WIDTH + x + dx) * 3 + 3] = bytes((r, g, b))
                moved += 1
    if moved < 50:
        raise AssertionError("nothing in the water to move (%d pixels)" % moved)
    return bytes(out), moved


def figures(f):
    mean, worst, at = f
    return "mean %.2f, worst block %.2f at %s (limits: mean < %.0f, block <= %.0f)" % (
        mean, worst, at, frame_compare.MEAN_LIMIT, frame_compare.BLOCK_LIMIT)


def main():
    if len(sys.argv) != 7:
        print("usage: web_page_test.py PAGE_DIR HSIM ASSETS_DIR SPIN_SO DOTS_SO TWO_TIMERS_SO", file=sys.stderr)
        return 2
    page_dir, hsim, assets, spin, dots, two_timers = sys.argv[1:]
    if not shutil.which("chromium"):
        skip("chromium is not installed")
    if not os.path.isfile(os.path.join(page_dir, "hsim.wasm")):
        skip("the page is not built (make web)")
    try:
        import websocket  # noqa: F401
    except ImportError:
        skip("python3-websocket is not installed")
    from chromium_page import Page, Server

    failures = []

    def check(ok, line):
        print(("ok: " if ok else "FAILED: ") + line)
        if not ok:
            failures.append(line)

    started = time.monotonic()
    server = Server(page_dir)
    base = "http://127.0.0.1:%d/index.html" % server.port
    work = tempfile.mkdtemp(prefix="web-page-test-")
    try:
        seed = open(os.path.join(assets, "demo.seed")).read().split()[0]
        native = native_frames(hsim, os.path.join(work, "demo"),
                               ["--seed", seed, "--input", os.path.join(assets, "demo.script")])

        # demo
        page = Page(base + "?demo&keep=" + ",".join(map(str, FRAMES)))
        try:
            page.wait_for("window.hsKept[%d] !== undefined || window.hsEnded" % max(FRAMES), 90, "frame 90")
            web = {f: rgb_of(page.evaluate("window.hsKept[%d]" % f)) for f in FRAMES}
            hashes = page.evaluate("window.hsHashes")
        finally:
            # The frames compared and what is not the log's (warnings,
            # exceptions); the log lines are many.
            for line in page.console:
                if line.startswith("frame ") and int(line.split()[1]) not in FRAMES or line.startswith("["):
                    continue
                print("  console: " + line)
            print("  console: %d log line(s)" % sum(1 for line in page.console if line.startswith("[")))
            page.close()
        for f in FRAMES:
            result = frame_compare.compare(web[f], native[f], WIDTH, HEIGHT)
            check(frame_compare.within(result),
                  "demo frame %d (page hash %s) against the native frame: %s" % (f, hashes.get(str(f)), figures(result)))
            check(text_pixels(web[f]) > 40, "demo frame %d shows the count text (%d white pixels)" % (
                f, text_pixels(web[f])))

        # doctored
        changed, where = erase_count_digit(native[60])
        result = frame_compare.compare(web[60], changed, WIDTH, HEIGHT)
        check(not frame_compare.within(result),
              "frame 60 with the count's last character (columns %d-%d) painted over is refused: %s" % (
                  where[0], where[1], figures(result)))
        moved, pixels = move_objects(native[60])
        result = frame_compare.compare(web[60], moved, WIDTH, HEIGHT)
        check(not frame_compare.within(result),
              "frame 60 with the objects in the water (%d pixels) moved 10 pixels is refused: %s" % (
                  pixels, figures(result)))

        # keys: the same seed and frames, with and without Left and Up held
        pictures = {}
        for held in (False, True):
            page = Page(base + "?manual&seed=74&keep=20,60")
            try:
                page.wait_for("window.hsStarted === true", 30, "the start")
                page.evaluate("hsStep(20)")
                if held:
                    page.key("ArrowLeft", True)
                    page.key("ArrowUp", True)
                page.evaluate("hsStep(40)")
                if held:
                    page.key("ArrowLeft", False)
                    page.key("ArrowUp", False)
                page.evaluate("hsStep(1)")  # the releases go with the next frame
                pictures[held] = {f: rgb_of(page.evaluate("window.hsKept[%d]" % f)) for f in (20, 60)}
                if held:
                    # The on-screen button, as a touch screen presses it.
                    page.click(".pad .right", True)
                    page.evaluate("hsStep(1)")
                    page.click(".pad .right", False)
                    page.evaluate("hsStep(1)")
                log = page.evaluate("document.getElementById('log').textContent")
            finally:
                page.close()
            if held:
                for what in ("press left", "press up", "release left", "release up", "press right",
                             "release right"):
                    check(what in log and what + " -> handled" in log.replace("  ", " "),
                          "the page's %s reached the applet, which handled it" % what)
        same = frame_compare.compare(pictures[True][20], pictures[False][20], WIDTH, HEIGHT)
        check(same[0] == 0 and same[1] == 0, "frame 20, before any key, is the same in both runs: " + figures(same))
        steered = frame_compare.compare(pictures[True][60], pictures[False][60], WIDTH, HEIGHT)
        check(not frame_compare.within(steered),
              "frame 60 after 40 frames of Left and Up differs from the run without keys: " + figures(steered))

        # hidden
        page = Page(base + "?seed=74")
        try:
            page.wait_for("window.hsStarted === true && Module._hs_frames() >= 10", 30, "10 frames")
            page.call("Target.createTarget", url="about:blank")
            page.wait_for("document.hidden", 10, "the tab to be hidden")
            before = page.evaluate("Module._hs_frames()")
            time.sleep(1.5)
            after = page.evaluate("Module._hs_frames()")
            check(before == after, "while hidden no frame runs (frame %d, 1.5 s later %d)" % (before, after))
            page.call("Page.bringToFront")
            page.wait_for("!document.hidden", 10, "the tab to be shown")
            page.wait_for("Module._hs_frames() >= %d" % (after + 10), 10, "frames after showing")
            log = page.evaluate("document.getElementById('log').textContent")
            check("event suspend (2) -> handled" in log and "event resume (3) -> handled" in log,
                  "the applet was suspended and resumed; frames go on (%d)" % page.evaluate("Module._hs_frames()"))
        finally:
            page.close()

        # refused: what the page asked for, and what its log names
        other_device = "data:text/plain," + urllib.parse.quote("device 320x240\n3 end\n")
        for what, query, named in (
                ("the demo of an example", "?applet=dots&demo", "demo.script"),
                ("an input script that is not there", "?applet=two_timers&input=no-such.script", "no-such.script"),
                ("an input script of another device", "?applet=two_timers&input=" + urllib.parse.quote(
                    other_device, safe=""), "the page runs the default device")):
            page = Page(base + query)
            try:
                page.wait_for("window.hsEnded === true", 30, "the page to give up")
                state = page.evaluate("document.getElementById('state').textContent")
                log = page.evaluate("document.getElementById('log').textContent")
            finally:
                page.close()
            check(state == "did not start (status 2)" and "hsim: " in log and named in log,
                  "%s is refused: %r, the log: %r" % (what, state, log.strip().splitlines()[-1:]))

        # examples
        for name, module in (("spin", spin), ("dots", dots)):
            frames = native_frames(hsim, os.path.join(work, name), ["--seed", "1", module])
            page = Page(base + "?applet=%s&manual&seed=1&keep=%s" % (name, ",".join(map(str, FRAMES))))
            try:
                page.wait_for("window.hsStarted === true", 30, "the start of " + name)
                page.evaluate("hsStep(%d)" % max(FRAMES))
                kept = {f: page.evaluate("window.hsKept[%d]" % f) for f in FRAMES}
            finally:
                page.close()
            for f in FRAMES:
                if not kept[f]:
                    check(False, "%s: the page drew no frame %d" % (name, f))
                    continue
                result = frame_compare.compare(rgb_of(kept[f]), frames[f], WIDTH, HEIGHT)
                check(frame_compare.within(result), "%s frame %d against the native frame: %s" % (
                    name, f, figures(result)))

        # timers: the script's odd frames are the 70 ms timer's, the 40 ms
        # one due first; the applet paints each frame in its timer's colour
        # and draws no text, so the page's hashes are the native ones
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "two_timers.script")
        recording = os.path.join(work, "two_timers.txt")
        run = subprocess.run([hsim, "--headless", "--seed", "1", "--input", script, "--record", recording, two_timers],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=60)
        if run.returncode != 0:
            raise AssertionError("the native hsim failed (%d):\n%s" % (run.returncode, run.stdout))
        recorded = open(recording).read().splitlines()
        native_hashes = {int(w[0]): w[2] for w in (line.split() for line in recorded) if len(w) == 3 and w[1] == "hash"}
        lines = [line for line in open(script).read().splitlines() if " timer " in line]
        check(len(native_hashes) == 24 and all(line in recorded for line in lines),
              "natively the script runs 24 frames, its %d timer lines each a pending timer's" % len(lines))
        # The page plays the native run's recording: its seed, its timer
        # lines and its hashes, as a recording made in the window holds them.
        page = Page(base + "?applet=two_timers&input=" + urllib.parse.quote(
            "data:text/plain," + urllib.parse.quote("\n".join(recorded) + "\n"), safe=""))
        try:
            page.wait_for("window.hsEnded === true", 30, "the script's end")
            page_hashes = {int(f): h for f, h in page.evaluate("window.hsHashes").items()}
            times = {int(f): t for f, t in page.evaluate("window.hsTimes").items()}
            state = page.evaluate("document.getElementById('state').textContent")
        finally:
            page.close()
        check(state == "ended (status 0)", "the page played the script to its end: %r" % state)
        differ = sorted(f for f in set(native_hashes) | set(page_hashes) if native_hashes.get(f) != page_hashes.get(f))
        check(not differ, "the page's frame hashes are the recording's (differing: %s)" % (differ or "none"))
        # The wait set after each frame is the time to the next frame's
        # timer: the one its line names, where it has one.
        waits = [(f, times[f]["next"], times[f + 1]["now"] - times[f]["now"]) for f in range(1, 24)
                 if f in times and f + 1 in times]
        wrong = [w for w in waits if w[1] != round(w[2])]
        check(len(waits) == 23 and not wrong,
              "after each frame the page waits for the next frame's timer (frame, wait, time to it: %s)" % (
                  wrong or "all %d right" % len(waits)))
    finally:
        server.close()
        shutil.rmtree(work, ignore_errors=True)
    print("%d check(s) failed; %.1f s" % (len(failures), time.monotonic() - started))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
