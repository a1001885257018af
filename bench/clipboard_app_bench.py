#!/usr/bin/env python3
"""Timed run of the clipboard keeper in the real application under Xvfb.

Seeds a full history (200 rows, 36 pictures of 960x720 noisy pixels, each PNG
about 2 MB), starts the test build of the app (page probe) and asks the
dashboard's probe to open the clipboard tab. Prints, as seen from the page:
get_clipboard_state's round trip and answer size, the time until the pictures
in view have loaded, the fetch of all 36 pictures by their addresses, the
longest round trip of a cheap command sent over and over meanwhile (what the
GTK main loop was blocked for at most), and the status of unknown addresses.

Usage: bench/clipboard_app_bench.py build/test/kittora [--headless build/kittora-headless]
A benchmark, not a test: it prints figures and fails only when it cannot
measure.
"""
import argparse
import json
import os
import random
import shutil
import sqlite3
import struct
import subprocess
import sys
import tempfile
import time
import zlib
import base64

from benchlib import e2e, start_xvfb, stop_xvfb  # noqa: E402

App, LOAD_TIMEOUT, wait_for = e2e.App, e2e.LOAD_TIMEOUT, e2e.wait_for


def noisy_png(width, height):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
    raw = b"".join(b"\0" + random.randbytes(width * 3) for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 1)) + chunk(b"IEND", b""))


def seed(db_path):
    con = sqlite3.connect(db_path, timeout=10)
    png_bytes = 0
    with con:
        for i in range(200):
            at = time.strftime("%Y-%m-%d ") + f"{8 + i // 60:02d}:{i % 60:02d}:00"
            if i % 5 == 0 and i >= 20:  # 36 pictures, one among the newest rows in five
                png = noisy_png(960, 720)
                png_bytes += len(png)
                row = ("image", "截图图片 · 960 × 720", "data:image/png;base64," + base64.b64encode(png).decode(), 691200)
            else:
                row = ("text", f"history line {i} — 剪贴板里的一段文字", None, 20)
            con.execute("INSERT INTO clipboard_items (content_hash, category, content, image_data, char_count,"
                        " copy_count, pinned, created_at, updated_at) VALUES (?, ?, ?, ?, ?, 1, 0, ?, ?)",
                        (f"{i + 1:016x}_{i}", *row, at, at))
    con.close()
    return png_bytes


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("exe")
    parser.add_argument("--headless")
    parser.add_argument("--shot", help="a screenshot of the screen once measured")
    parser.add_argument("--raw", action="store_true", help="print the probe's whole report")
    args = parser.parse_args()
    exe = os.path.abspath(args.exe)
    headless = args.headless or os.path.join(os.path.dirname(os.path.dirname(exe)), "kittora-headless")

    root = tempfile.mkdtemp(prefix="kittora-clipbench-")
    data_dir = os.path.join(root, "data", "io.kittora.Kittora")
    # The headless harness creates the database with its schema and exits at end of input.
    subprocess.run([headless, "--data-dir", data_dir], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, check=True)
    png_bytes = seed(os.path.join(data_dir, "kittora.db"))
    print(f"seeded 200 rows, 36 pictures, {png_bytes / 1e6:.1f} MB of PNG")

    xvfb, display = start_xvfb()
    app = None
    try:
        app = App(exe, root, display, os.path.join(root, "probe.jsonl"))
        if not app.wait_reports("load", 2, LOAD_TIMEOUT):
            raise SystemExit(f"the pages did not load: {app.reports()}")
        app.request("clipboard")
        done = wait_for(lambda: [r for r in app.reports() if r["stage"] == "clipboard" and r["view"] == "dashboard"],
                        300)
        if not done:
            raise SystemExit("no clipboard report")
        report = done[0]["report"]
        if args.shot:
            subprocess.run(["/usr/bin/import", "-display", display, "-window", "root", args.shot], check=False)
        if args.raw:
            print(json.dumps(report, ensure_ascii=False))
        fetched = report.get("fetched", [])
        print(json.dumps({
            "stateRoundTrip": report.get("state"),
            "stateAnswerBytes": report.get("stateBytes"),
            "firstPicturesInViewMs": report.get("firstPicturesMs"),
            "picturesInView": report.get("pictures"),
            "fetchAll36Ms": report.get("fetchAllMs"),
            "fetchedStatuses": sorted({f["status"] for f in fetched}),
            "fetchedTypes": sorted({str(f["type"]) for f in fetched}),
            "fetchedMB": round(sum(f["bytes"] for f in fetched) / 1e6, 1),
            "pingWhileAsking": report.get("pingWhileAsking"),
            "pageLongestGapWhileAskingMs": report.get("pageLongestGapMs"),
            "pingWhileFetching": report.get("pingWhileFetching"),
            "pageLongestGapWhileFetchingMs": report.get("pageLongestGapWhileFetchingMs"),
            "gtkMainLoopLongestGapMs": done[0].get("mainLoopLongestGapMs"),
            "unknownAddresses": report.get("unknown"),
        }, indent=1, ensure_ascii=False))
    finally:
        if app:
            app.kill()
        stop_xvfb(xvfb)
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
