#!/usr/bin/env python3
"""The bytes a zoomable export's first view loads.

    bench/zoomview.py FOLDER [WIDTHxHEIGHT]

Opens FOLDER/index.html from disk in headless Chromium (window 1280x800 unless given), waits
until the viewer has drawn the whole mosaic at its first zoom, and prints every file the page
asked for with its size, then first_view_bytes=N. Uses the browser test's driver
(tests/webexport/zoombrowser.py): chromium and python3-websocket must be installed.
"""
import importlib.util
import os
import pathlib
import sys
import tempfile
import urllib.parse

here = pathlib.Path(__file__).resolve().parent
spec = importlib.util.spec_from_file_location("zoombrowser", here.parent / "tests" / "webexport" / "zoombrowser.py")
zoombrowser = importlib.util.module_from_spec(spec)
spec.loader.exec_module(zoombrowser)


def main():
    folder = pathlib.Path(sys.argv[1]).resolve()
    width, height = (sys.argv[2].split("x") if len(sys.argv) > 2 else ("1280", "800"))
    work = tempfile.mkdtemp(prefix="zoomview-")
    browser = zoombrowser.Browser(work)
    try:
        browser.call("Emulation.setDeviceMetricsOverride", width=int(width), height=int(height), deviceScaleFactor=1,
                     mobile=False)
        for domain in ("Page", "Network"):
            browser.call(domain + ".enable")
        browser.call("Network.setCacheDisabled", cacheDisabled=True)
        browser.call("Page.navigate", url=(folder / "index.html").as_uri())
        browser.until("the first view", "window.tesraViewer && tesraViewer.world.getItemCount() === 1 && "
                      "tesraViewer.world.getItemAt(0).getFullyLoaded() && !tesraViewer.world.needsDraw()")
        total = 0
        seen = set()
        for url in browser.requests():
            if not url.startswith("file:") or url in seen:
                continue
            seen.add(url)
            size = os.path.getsize(urllib.parse.unquote(urllib.parse.urlparse(url).path))
            total += size
            print("%10d  %s" % (size, os.path.relpath(urllib.parse.unquote(urllib.parse.urlparse(url).path), folder)))
        print("files=%d" % len(seen))
        print("first_view_bytes=%d" % total)
    finally:
        browser.close()


if __name__ == "__main__":
    main()
