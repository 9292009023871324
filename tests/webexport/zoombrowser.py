#!/usr/bin/env python3
"""The zoomable page in a real browser.

Headless Chromium, driven over its debugging protocol with real input events (the pointer moved,
pressed and released, the wheel turned, keys typed), opens exports made by tesra-zoomfixture:
from disk with the network off, and from a static web server on 127.0.0.1. The viewer must show
the mosaic, zooming in must load deeper levels of the pyramid, the pointer over a tile must
outline that tile, a click must show that tile's photo with its name (or say that the photo is
missing), Escape and a click must close it, and no request may leave the folder.

    zoombrowser.py PATH_OF_tesra-zoomfixture
Exits 77 (skipped) when chromium or the Python WebSocket module is missing.
"""
import http.server
import json
import os
import pathlib
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import urllib.request
import zlib

try:
    import websocket
except ImportError:
    print("SKIP: the Python module websocket (python3-websocket) is not installed")
    sys.exit(77)

CHROMIUM = shutil.which("chromium") or shutil.which("chromium-browser")
if not CHROMIUM:
    print("SKIP: chromium is not installed")
    sys.exit(77)

# Waits are for conditions, with room for a slow machine; none of them is a fixed pause.
PATIENCE = 90.0
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL: " + message, flush=True)
    return condition


def wait(what, probe, patience=PATIENCE):
    deadline = time.monotonic() + patience
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("gave up waiting for " + what)
        time.sleep(0.05)


def png_pixels(data):
    """Width, height and rows of RGB(A) bytes of an 8-bit non-interlaced PNG."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos, idat, width, height, kind = 8, b"", 0, 0, 0
    while pos < len(data):
        length, tag = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if tag == b"IHDR":
            width, height, depth, kind = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and kind in (2, 6), "unexpected PNG format"
        elif tag == b"IDAT":
            idat += body
        pos += 12 + length
    channels = 3 if kind == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind_of_filter, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            if kind_of_filter == 1:
                line[i] = (line[i] + a) & 255
            elif kind_of_filter == 2:
                line[i] = (line[i] + b) & 255
            elif kind_of_filter == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind_of_filter == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        previous = line
    return width, height, channels, rows


class Browser:
    def __init__(self, workdir):
        self.profile = tempfile.mkdtemp(prefix="profile-", dir=workdir)
        self.log = open(os.path.join(workdir, "chromium.log"), "ab")
        arguments = [CHROMIUM, "--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                     "--disable-component-update", "--disable-sync", "--user-data-dir=" + self.profile,
                     "--remote-debugging-port=0", "--window-size=1000,700", "about:blank"]
        if os.geteuid() == 0:
            arguments.insert(1, "--no-sandbox")  # the sandbox refuses to run as root
        self.process = subprocess.Popen(arguments, stdout=self.log, stderr=self.log, start_new_session=True)
        port_file = os.path.join(self.profile, "DevToolsActivePort")

        def port():
            if self.process.poll() is not None:
                raise AssertionError("chromium stopped at start (status %s)" % self.process.returncode)
            try:
                with open(port_file) as f:
                    return f.readline().strip()
            except OSError:
                return None

        self.port = wait("the debugging port", port)
        pages = wait("the browser's page", lambda: [t for t in self.targets() if t.get("type") == "page"])
        self.socket = websocket.create_connection(pages[0]["webSocketDebuggerUrl"], timeout=PATIENCE,
                                                  suppress_origin=True)
        self.serial = 0
        self.events = []

    def targets(self):
        try:
            with urllib.request.urlopen("http://127.0.0.1:%s/json/list" % self.port, timeout=10) as answer:
                return json.loads(answer.read())
        except OSError:
            return []

    def call(self, method, **params):
        self.serial += 1
        serial = self.serial
        self.socket.send(json.dumps({"id": serial, "method": method, "params": params}))
        while True:
            message = json.loads(self.socket.recv())
            if message.get("id") == serial:
                if "error" in message:
                    raise AssertionError("%s: %s" % (method, message["error"]))
                return message.get("result", {})
            if "method" in message:
                self.events.append(message)

    def pump(self):
        """Takes the events that arrived meanwhile."""
        self.call("Runtime.evaluate", expression="0")

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", expression=expression, returnByValue=True, awaitPromise=True)
        if "exceptionDetails" in result:
            raise AssertionError("%s threw %s" % (expression, result["exceptionDetails"]))
        return result["result"].get("value")

    def until(self, what, expression, patience=PATIENCE):
        return wait(what, lambda: self.evaluate(expression), patience)

    def mouse(self, kind, x, y, **more):
        self.call("Input.dispatchMouseEvent", type=kind, x=x, y=y, **more)

    def click(self, x, y):
        self.mouse("mouseMoved", x, y)
        self.mouse("mousePressed", x, y, button="left", buttons=1, clickCount=1)
        self.mouse("mouseReleased", x, y, button="left", buttons=0, clickCount=1)

    def key(self, name, code):
        for kind in ("rawKeyDown", "keyUp"):
            self.call("Input.dispatchKeyEvent", type=kind, key=name, code=name, windowsVirtualKeyCode=code)

    def requests(self):
        self.pump()
        return [e["params"]["request"]["url"] for e in self.events if e["method"] == "Network.requestWillBeSent"]

    def close(self):
        try:
            self.call("Browser.close")
        except Exception:
            pass
        try:
            self.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            pass
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()
        self.log.close()


def levels_requested(urls):
    found = [int(m.group(1)) for m in (re.search(r"mosaic_files/(\d+)/\d+_\d+\.jpeg$", u) for u in urls) if m]
    return max(found) if found else -1


def copy_width(size):
    width, height = size
    return width if max(width, height) <= 1024 else round(width * 1024 / max(width, height))


def scenario(browser, url, inside, fixture, label, offline):
    print("-- %s: %s" % (label, url), flush=True)
    browser.events = []
    for domain in ("Page", "Network", "Runtime", "Log"):
        browser.call(domain + ".enable")
    browser.call("Network.setCacheDisabled", cacheDisabled=True)
    browser.call("Network.emulateNetworkConditions", offline=offline, latency=0, downloadThroughput=-1,
                 uploadThroughput=-1)
    browser.call("Page.navigate", url=url)
    ready = ("window.tesraViewer && tesraViewer.world.getItemCount() === 1 && "
             "tesraViewer.world.getItemAt(0).getFullyLoaded()")
    browser.until("the viewer to show the mosaic", ready)

    # The mosaic is on the screen: the middle of the window has the tiles' colours, not the black
    # of the page around the viewer.
    shot = browser.call("Page.captureScreenshot", format="png")
    import base64
    width, height, channels, rows = png_pixels(base64.b64decode(shot["data"]))
    row = rows[height // 2]
    middle = row[(width // 2) * channels:(width // 2) * channels + 3]
    check(sum(middle) > 120, "%s: the middle of the window is dark (%s): no mosaic shown" % (label, list(middle)))

    tiles = fixture["tiles"]

    def where(x, y):
        return browser.evaluate("(function(){ var p = tesraViewer.viewport.imageToViewerElementCoordinates("
                                "new OpenSeadragon.Point(%r, %r)); var b = tesraViewer.element.getBoundingClientRect();"
                                " return [p.x + b.left, p.y + b.top]; })()" % (x, y))

    def hover_and_check(index, what):
        x, y, w, h = tiles[index][:4]
        px, py = where(x + w / 2, y + h / 2)
        browser.mouse("mouseMoved", px, py)
        shown = browser.until("the outline of tile %d (%s)" % (index, what),
                              "(function(){ var o = document.getElementById('tesra-outline');"
                              " return o.style.display === 'block' && o.getAttribute('data-tile') === '%d'"
                              " ? (function(r){ return [r.left, r.top, r.right, r.bottom]; })(o.getBoundingClientRect())"
                              " : null; })()" % index)
        left, top = where(x, y)
        right, bottom = where(x + w, y + h)
        for got, expected, side in zip(shown, (left, top, right, bottom), ("left", "top", "right", "bottom")):
            check(abs(got - expected) <= 2, "%s: outline of tile %d (%s) %s at %.1f, the tile at %.1f"
                  % (label, index, what, side, got, expected))
        return px, py

    def photo_state():
        return browser.evaluate("(function(){ var p = document.getElementById('tesra-photo');"
                                " var i = document.getElementById('tesra-picture');"
                                " return {shown: getComputedStyle(p).display, caption: document.getElementById('tesra-caption').textContent,"
                                " loaded: i.complete && i.naturalWidth > 0, width: i.naturalWidth, src: i.getAttribute('src'),"
                                " pictureShown: getComputedStyle(i).display !== 'none'}; })()")

    def open_state():
        return browser.until("the photo to open", "getComputedStyle(document.getElementById('tesra-photo')).display === 'flex'"
                             " && (document.getElementById('tesra-picture').style.display === 'none'"
                             " || (document.getElementById('tesra-picture').complete"
                             " && document.getElementById('tesra-picture').naturalWidth > 0))") and photo_state()

    def closed(what):
        browser.until("the photo to close (%s)" % what,
                      "getComputedStyle(document.getElementById('tesra-photo')).display === 'none'")

    # A tile of the middle, one whose photo is there: outline, click, its photo and name, Escape.
    present = [i for i, t in enumerate(tiles) if t[5]]
    missing = [i for i, t in enumerate(tiles) if not t[5]]
    target = present[len(present) // 2]
    # The first tile drawn (the larger ones of a first pass come first), then one of the middle.
    hover_and_check(present[0], "first view, the first tile")
    px, py = hover_and_check(target, "first view")
    browser.click(px, py)
    state = open_state()
    name = tiles[target][4]
    check(state["caption"] == name, "%s: caption %r, the photo is %r" % (label, state["caption"], name))
    photo_number = int(re.match(r"photo (\d+) ", name).group(1))
    check(state["width"] == copy_width(fixture["photoSizes"][photo_number]),
          "%s: the photo shown is %d pixels wide, its copy %d" % (label, state["width"],
                                                                   copy_width(fixture["photoSizes"][photo_number])))
    check(state["src"] and state["src"].startswith("photos/"), "%s: the photo's address %r" % (label, state["src"]))
    browser.key("Escape", 27)
    closed("Escape")

    # The tile of a photo gone at export: its click says so.
    if missing:
        index = missing[0]
        x, y, w, h = tiles[index][:4]
        mx, my = where(x + w / 2, y + h / 2)
        browser.click(mx, my)
        state = open_state()
        expected = fixture["missing"].replace("%1", tiles[index][4])
        check(state["caption"] == expected, "%s: the missing photo's caption is %r, not %r" % (label, state["caption"], expected))
        check(not state["pictureShown"], "%s: a picture is shown for a missing photo" % label)
        browser.click(mx, my)  # a click on the photo's layer closes it
        closed("a click")

    # Zooming in with the wheel loads deeper levels, and the tiles stay links (a mosaic smaller
    # than the window is shown whole from the start and has nothing deeper to show).
    if fixture["width"] <= 1000:
        return finish(browser, label, inside)
    before = levels_requested(browser.requests())
    check(before >= 0, "%s: no pyramid tile was requested" % label)
    # The viewer takes one turn of the wheel at a time: each is given once the last has settled.
    home = browser.evaluate("tesraViewer.viewport.getHomeZoom()")
    for _ in range(40):
        if browser.evaluate("tesraViewer.viewport.getZoom()") > home * 3:
            break
        browser.mouse("mouseWheel", px, py, deltaX=0, deltaY=-200)
        browser.until("the zoom to settle", "Math.abs(tesraViewer.viewport.getZoom(true) / tesraViewer.viewport.getZoom() - 1) < 1e-3")
    check(browser.evaluate("tesraViewer.viewport.getZoom()") > home * 3, "%s: the wheel did not zoom in" % label)
    browser.until("the zoom to settle", "!tesraViewer.world.needsDraw() && tesraViewer.world.getItemAt(0).getFullyLoaded()")
    after = levels_requested(browser.requests())
    check(after > before, "%s: zoomed in, the deepest level requested is %d, before %d" % (label, after, before))
    # The same photo under the pointer after the zoom, which kept the point under the pointer.
    hover_and_check(target, "zoomed in")
    neighbour = target + 1 if target + 1 < len(tiles) else target - 1
    nx, ny, nw, nh = tiles[neighbour][:4]
    sx, sy = where(nx + nw / 2, ny + nh / 2)
    if 0 < sx < 1000 and 0 < sy < 700:
        hover_and_check(neighbour, "zoomed in, the next tile")
    finish(browser, label, inside)


def finish(browser, label, inside):
    # Nothing went wrong, and nothing left the folder.
    browser.pump()
    for event in browser.events:
        if event["method"] == "Runtime.exceptionThrown":
            check(False, "%s: the page threw %s" % (label, json.dumps(event["params"])[:500]))
        if event["method"] == "Runtime.consoleAPICalled" and event["params"]["type"] in ("error", "assert"):
            check(False, "%s: console error %s" % (label, json.dumps(event["params"])[:500]))
        if event["method"] == "Log.entryAdded" and event["params"]["entry"]["level"] == "error":
            check(False, "%s: browser error %s" % (label, json.dumps(event["params"]["entry"])[:500]))
        if event["method"] == "Network.loadingFailed":
            check(False, "%s: a load failed %s" % (label, json.dumps(event["params"])[:500]))
    for requested in browser.requests():
        if requested.startswith("data:"):
            continue
        check(urllib.parse.unquote(requested).startswith(urllib.parse.unquote(inside)),
              "%s: a request left the folder: %s" % (label, requested))


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def main():
    fixture_program = sys.argv[1]
    workdir = tempfile.mkdtemp(prefix="zoombrowser-", dir=os.environ.get("TMPDIR", "/tmp"))
    browser = None
    try:
        fixtures = {}
        for kind in ("grid", "passes", "single"):
            root = os.path.join(workdir, kind)
            os.makedirs(root)
            made = subprocess.run([fixture_program, root, kind], capture_output=True, timeout=120)
            if made.returncode != 0:
                raise AssertionError("the fixture %s failed: %s" % (kind, made.stderr.decode(errors="replace")))
            fixtures[kind] = json.loads(made.stdout)

        browser = Browser(workdir)
        for kind, fixture in fixtures.items():
            folder = pathlib.Path(fixture["folder"])
            scenario(browser, (folder / "index.html").as_uri(), folder.as_uri() + "/", fixture,
                     "%s from disk" % kind, offline=True)

        fixture = fixtures["grid"]
        handler = lambda *a, **k: QuietHandler(*a, directory=fixture["folder"], **k)
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        try:
            base = "http://127.0.0.1:%d/" % server.server_address[1]
            scenario(browser, base + "index.html", base, fixture, "grid served", offline=False)
        finally:
            server.shutdown()
            server.server_close()
    except AssertionError as error:
        failures.append(str(error))
        print("FAIL: %s" % error, flush=True)
    finally:
        if browser:
            browser.close()
        shutil.rmtree(workdir, ignore_errors=True)
    if failures:
        print("%d failure(s)" % len(failures))
        return 1
    print("PASS")
    return 0


if __name__ == "__main__":
    sys.exit(main())
