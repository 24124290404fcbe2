"""A page in Debian's chromium, headless, driven through its DevTools
protocol, with the page's folder served on 127.0.0.1 only."""

import functools
import http.server
import json
import os
import shutil
import subprocess
import tempfile
import threading
import time
import urllib.request

import websocket

CHROMIUM_FLAGS = [
    "--headless",
    "--disable-gpu",
    "--use-angle=swiftshader",
    "--enable-unsafe-swiftshader",
    "--disable-quic",
    "--no-first-run",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    "--remote-debugging-port=0",
    "--window-size=900,1100",
]


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map, ".wasm": "application/wasm"}

    def log_message(self, *args):
        pass


class Server:
    """The folder served on 127.0.0.1, on a port of the system's choosing."""

    def __init__(self, folder):
        handler = functools.partial(QuietHandler, directory=folder)
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.port = self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


class Page:
    """One chromium with one page on `url`; every console line is kept."""

    def __init__(self, url, timeout=30):
        self.profile = tempfile.mkdtemp(prefix="chromium-profile-")
        flags = list(CHROMIUM_FLAGS) + ["--user-data-dir=" + self.profile]
        # The sandbox cannot run as root; any other user keeps it.
        if os.geteuid() == 0:
            flags.append("--no-sandbox")
        self.process = subprocess.Popen(["chromium"] + flags + [url], stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        self.console = []
        self.next_id = 0
        port = self._devtools_port(timeout)
        page = self._page_target(port, timeout)
        self.ws = websocket.create_connection(page["webSocketDebuggerUrl"], timeout=timeout)
        self.call("Runtime.enable")
        self.call("Page.enable")

    def _devtools_port(self, timeout):
        path = os.path.join(self.profile, "DevToolsActivePort")
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if self.process.poll() is not None:
                raise RuntimeError("chromium exited with status %d" % self.process.returncode)
            try:
                with open(path) as f:
                    return int(f.readline())
            except (OSError, ValueError):
                time.sleep(0.1)
        raise RuntimeError("chromium opened no DevTools port in %d s" % timeout)

    def _page_target(self, port, timeout):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            with urllib.request.urlopen("http://127.0.0.1:%d/json/list" % port) as r:
                targets = json.load(r)
            pages = [t for t in targets if t.get("type") == "page"]
            if pages:
                return pages[0]
            time.sleep(0.1)
        raise RuntimeError("chromium opened no page")

    def _take(self, message):
        if message.get("method") == "Runtime.consoleAPICalled":
            args = message["params"]["args"]
            self.console.append(" ".join(str(a.get("value", a.get("description", ""))) for a in args))
        elif message.get("method") == "Runtime.exceptionThrown":
            details = message["params"]["exceptionDetails"]
            self.console.append("exception: " + details.get("exception", {}).get("description", details["text"]))

    def call(self, method, **params):
        self.next_id += 1
        mine = self.next_id
        self.ws.send(json.dumps({"id": mine, "method": method, "params": params}))
        while True:
            message = json.loads(self.ws.recv())
            if message.get("id") == mine:
                if "error" in message:
                    raise RuntimeError("%s: %s" % (method, message["error"]))
                return message.get("result", {})
            self._take(message)

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", expression=expression, returnByValue=True, awaitPromise=True)
        if "exceptionDetails" in result:
            raise RuntimeError("%s: %s" % (expression, result["exceptionDetails"]))
        return result["result"].get("value")

    def wait_for(self, expression, timeout, what):
        # Until the page's scripts have run, what it names may not be there.
        end = time.monotonic() + timeout
        last = ""
        while time.monotonic() < end:
            try:
                if self.evaluate(expression):
                    return
            except RuntimeError as error:
                last = "; the last try: %s" % error
            time.sleep(0.1)
        raise RuntimeError("timed out after %d s waiting for %s%s" % (timeout, what, last))

    def key(self, key, down):
        codes = {"ArrowUp": 38, "ArrowDown": 40, "ArrowLeft": 37, "ArrowRight": 39}
        self.call("Input.dispatchKeyEvent", type="keyDown" if down else "keyUp", key=key, code=key,
                  windowsVirtualKeyCode=codes[key])

    def click(self, selector, down):
        """The mouse pressed or let go over the middle of what `selector`
        names (a pointer event, as a touch gives)."""
        box = self.evaluate("(() => { const r = document.querySelector(%s).getBoundingClientRect();"
                            " return [r.x + r.width / 2, r.y + r.height / 2]; })()" % json.dumps(selector))
        self.call("Input.dispatchMouseEvent", type="mousePressed" if down else "mouseReleased", x=box[0], y=box[1],
                  button="left", clickCount=1)

    def close(self):
        try:
            self.ws.close()
        except Exception:
            pass
        self.process.terminate()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        shutil.rmtree(self.profile, ignore_errors=True)
