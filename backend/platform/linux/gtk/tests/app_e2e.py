#!/usr/bin/env python3
"""End-to-end test of the real `kittora` executable under Xvfb.

Starts the app on a private X display and session bus with its data and
config folders in a temporary directory, and checks: both windows with
their sizes, positions and properties; both pages loaded from the embedded
front end; the bridge round trip from inside each page (through the shell's
page probe, KITTORA_TEST_PROBE_FILE) and the static assets; closing the
dashboard (window manager or its own title bar) hides it and reaches both
pages as `dashboard-visibility`; dragging its title bar; resize_pet_window;
a second start (with or without a session bus) shows the running copy's
control centre and exits 0, and one against a stopped copy says so in a
dialog and exits non-zero; --version and --help; the tray menu's items
(over the indicator's D-Bus menu); file dialogs and
files only where a dialog pointed; SIGTERM and the tray's quit exit 0 after
the final flush; local storage survives a restart; keys typed fast into one
field stay there when the next field is clicked at once; a start on a data
file it cannot mend shows a dialog saying why and leaves the file as it was;
with the database's write lock held by another program the control centre
shows its notice, the main loop answers at once and no key is lost. Last,
under a real window manager (openbox): a drag on the pet moves it, a click
pets it, a double-click opens the control centre, and the click that opens
or closes the reply form takes the note button's tooltip with it until a new
hover, for the 3D cat and the classic figure.

Every wait is for a condition, with deadlines generous enough for a loaded
two-core machine (a page can take most of a minute to come up).

Usage: app_e2e.py path/to/kittora [--keep] [--shot FILE]
Prints one line per check and a final "N passed, N failed"; exits non-zero
on any failure. Needs Xvfb, dbus-run-session, xdotool, xprop, xwininfo,
gdbus, openbox, libX11 and libXext; Python's own sqlite3 module reads the
database.
"""
import argparse
import contextlib
import ctypes
import json
import os
import random
import re
import shutil
import signal
import sqlite3
import struct
import subprocess
import sys
import tempfile
import time
import zlib

PASSED = 0
FAILED = 0
MEASURED = {}
# Motif hints with the decorations flag set and no decorations.
# Generous: the machines that run this are often busy, and the pet page draws
# WebGL in software.
LOAD_TIMEOUT = 240
STEP_TIMEOUT = 90
UNDECORATED = "_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x2, 0x0, 0x0"


def check(name, ok, detail=""):
    global PASSED, FAILED
    if ok:
        PASSED += 1
        print(f"ok    {name}")
    else:
        FAILED += 1
        print(f"FAIL  {name}" + (f": {detail}" if detail else ""))
    return ok


def wait_for(predicate, timeout, interval=0.1):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(interval)
    return predicate()


def free_display():
    """A display number no server uses; drawn at random so that runs started together rarely pick the same."""
    low, high = (int(v) for v in os.environ.get("KITTORA_TEST_DISPLAYS", "100-400").split("-"))
    for _ in range(200):
        n = random.randint(low, high)
        if not os.path.exists(f"/tmp/.X11-unix/X{n}") and not os.path.exists(f"/tmp/.X{n}-lock"):
            return n
    raise RuntimeError("no free X display number")


class X11:
    """Just enough Xlib through ctypes to send a window manager's close request."""

    def __init__(self, display):
        self.lib = ctypes.CDLL("libX11.so.6")
        self.lib.XOpenDisplay.restype = ctypes.c_void_p
        self.lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.lib.XInternAtom.restype = ctypes.c_ulong
        self.lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        self.lib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                        ctypes.c_long, ctypes.c_void_p]
        self.lib.XFlush.argtypes = [ctypes.c_void_p]
        self.lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.dpy = self.lib.XOpenDisplay(display.encode())
        if not self.dpy:
            raise RuntimeError("cannot open display")

    def send_delete_window(self, window):
        class ClientMessage(ctypes.Structure):
            _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                        ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                        ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                        ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

        class XEvent(ctypes.Union):
            _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

        ev = XEvent()
        ev.xclient.type = 33  # ClientMessage
        ev.xclient.window = window
        ev.xclient.message_type = self.lib.XInternAtom(self.dpy, b"WM_PROTOCOLS", 0)
        ev.xclient.format = 32
        ev.xclient.data[0] = self.lib.XInternAtom(self.dpy, b"WM_DELETE_WINDOW", 0)
        ev.xclient.data[1] = 0  # CurrentTime
        self.lib.XSendEvent(self.dpy, window, 0, 0, ctypes.byref(ev))
        self.lib.XFlush(self.dpy)

    def input_rectangles(self, window):
        """Rectangles of the window's input shape (what receives the pointer)."""
        xext = ctypes.CDLL("libXext.so.6")
        xext.XShapeGetRectangles.restype = ctypes.c_void_p
        xext.XShapeGetRectangles.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                             ctypes.POINTER(ctypes.c_int),
                                             ctypes.POINTER(ctypes.c_int)]
        count, ordering = ctypes.c_int(0), ctypes.c_int(0)
        rects = xext.XShapeGetRectangles(self.dpy, window, 2,  # ShapeInput
                                         ctypes.byref(count), ctypes.byref(ordering))
        if rects:
            self.lib.XFree.argtypes = [ctypes.c_void_p]
            self.lib.XFree(rects)
        return count.value

    def close(self):
        self.lib.XCloseDisplay(self.dpy)


class App:
    def __init__(self, exe, root, display, probe, extra_env=None):
        self.probe = probe
        env = dict(os.environ)
        env.update({
            "DISPLAY": display,
            "XDG_DATA_HOME": os.path.join(root, "data"),
            "XDG_CONFIG_HOME": os.path.join(root, "config"),
            "KITTORA_TEST_PROBE_FILE": probe,
            "NO_AT_BRIDGE": "1",
            # The other parts probe both pages whenever they like: the hidden
            # control centre stays loaded there (unload_run tests its unloading).
            "KITTORA_TEST_UNLOAD_AFTER_MS": "0",
        })
        env.update(extra_env or {})
        # The cache folder stays the user's: a fresh one makes fontconfig scan
        # every font again (the CJK ones are large), which holds the first
        # paint back by most of a minute on a busy machine.
        self.env = env
        self.log = open(os.path.join(root, "app.log"), "ab")
        self.started = time.monotonic()
        # The wrapper prints the session bus address, then runs the app on it.
        self.session = subprocess.Popen(
            ["dbus-run-session", "--", "sh", "-c",
             'echo "$DBUS_SESSION_BUS_ADDRESS" > "$0"; exec "$1"',
             os.path.join(root, "bus"), exe],
            env=env, stdout=self.log, stderr=self.log)
        self.bus_file = os.path.join(root, "bus")
        self.keys_seen = 0
        self.pid = wait_for(self._find_pid, STEP_TIMEOUT)

    def _find_pid(self):
        for line in subprocess.run(["ps", "-o", "pid=,comm=", "--ppid", str(self.session.pid)],
                                   capture_output=True, text=True).stdout.splitlines():
            pid, comm = line.split(None, 1)
            if comm.strip() == "kittora":
                return int(pid)
        return None

    def bus(self):
        try:
            with open(self.bus_file) as f:
                return f.read().strip()
        except OSError:
            return ""

    def reports(self):
        try:
            with open(self.probe) as f:
                return [json.loads(line) for line in f if line.strip()]
        except (OSError, ValueError):
            return []

    def wait_reports(self, stage, count, timeout):
        return wait_for(lambda: len([r for r in self.reports() if r["stage"] == stage]) >= count
                        and [r for r in self.reports() if r["stage"] == stage], timeout)

    def request(self, stage):
        """Asks the shell's probe to run a stage in both pages."""
        with open(self.probe + ".request.tmp", "w") as f:
            f.write(stage)
        os.rename(self.probe + ".request.tmp", self.probe + ".request")

    def run_stage(self, stage, views=("pet", "dashboard"), timeout=STEP_TIMEOUT):
        """Runs a probe stage; {view: its new report line} for `views`, fewer on timeout."""
        before = len(self.reports())
        self.request(stage)
        fresh = lambda: {r["view"]: r for r in self.reports()[before:]
                         if r["stage"] == stage and r["view"] in views}
        wait_for(lambda: len(fresh()) >= len(views), timeout)
        return fresh()

    def probe_events(self):
        """Runs the events stage; the two new reports (pet, dashboard), or fewer on timeout."""
        return list(self.run_stage("events").values())

    def keys_counted(self):
        """Today's keys as the pages last heard them (input-activity)."""
        for r in self.probe_events():
            for e in r["report"].get("events", []):
                if e["event"] == "input-activity":
                    self.keys_seen = max(self.keys_seen, e["payload"].get("todayKeys", 0))
        return self.keys_seen

    def pet_report(self):
        """The pet page's next events report: what it showed since and where its parts are."""
        return next((r["report"] for r in self.probe_events() if r["view"] == "pet"), {})

    def alive(self):
        return self.session.poll() is None

    def wait_exit(self, timeout):
        try:
            return self.session.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def kill(self):
        if self.alive():
            if self.pid:
                os.kill(self.pid, signal.SIGKILL)
            self.session.kill()
            self.session.wait()


def run(cmd, env=None):
    return subprocess.run(cmd, capture_output=True, text=True, env=env).stdout


def windows(display):
    """Top-level windows named "Nimbi": id -> (width, height, x, y)."""
    out = run(["xwininfo", "-display", display, "-root", "-children"])
    found = {}
    for m in re.finditer(r"(0x[0-9a-f]+) \"Nimbi\": \(\"kittora\" \"Kittora\"\)\s+(\d+)x(\d+)\+(-?\d+)\+(-?\d+)", out):
        found[int(m.group(1), 16)] = tuple(int(g) for g in m.group(2, 3, 4, 5))
    return found


def window_info(display, wid):
    return run(["xwininfo", "-display", display, "-id", str(wid)])


def props(display, wid):
    return run(["xprop", "-display", display, "-id", str(wid)])


def map_state(display, wid):
    m = re.search(r"Map State: (\w+)", window_info(display, wid))
    return m.group(1) if m else "?"


def tooltip_shown(display):
    """Whether one of our tooltips is on screen."""
    return any("_NET_WM_WINDOW_TYPE_TOOLTIP" in props(display, wid) and map_state(display, wid) == "IsViewable"
               for wid in windows(display))


def pss_kb(pid):
    """PSS of a process and all its descendants (WebKit's helper processes)."""
    total = 0
    pids = [pid]
    while pids:
        p = pids.pop()
        try:
            with open(f"/proc/{p}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
        except OSError:
            pass
        children = run(["ps", "-o", "pid=", "--ppid", str(p)]).split()
        pids.extend(int(c) for c in children)
    return total


def xdo(env, *args):
    subprocess.run(["xdotool", *[str(a) for a in args]], env=env)


def drag(env, where, start, delta):
    """Presses the first button at `start`, moves the pointer by `delta` and
    releases it; whether the window (at `where()`) moved with the pointer.

    The drag begins once the page has seen the pointer move with the button
    held and the shell has handed the pointer to the mover, which the test
    cannot see: it moves the pointer on a pixel at a time until the window
    follows. The mover starts from the press, so the window then catches up
    with what the pointer travelled before: it ends moved by `delta`, give or
    take 2 px, on both axes.
    """
    x, y = start
    w0 = where()
    xdo(env, "mousemove", x, y)
    xdo(env, "mousedown", 1)
    travelled = 6  # past the few pixels a press may move and stay a click
    xdo(env, "mousemove", x + travelled, y)

    def follows():
        nonlocal travelled
        if where() != w0:
            return True
        travelled += 1
        xdo(env, "mousemove", x + travelled, y)
        return False

    started = wait_for(follows, STEP_TIMEOUT, 0.25)
    for f in (0.5, 1.0):
        xdo(env, "mousemove", x + int(delta[0] * f), y + int(delta[1] * f))
    xdo(env, "mouseup", 1)
    want = (w0[0] + delta[0], w0[1] + delta[1])
    on_track = lambda: abs(where()[0] - want[0]) <= 2 and abs(where()[1] - want[1]) <= 2
    ok = started and wait_for(on_track, STEP_TIMEOUT)
    return ok, f"from {w0} by {delta}: at {where()}, pointer travelled {travelled} px before the window followed"


def dashboard_shows_header(app):
    """Waits until the dashboard page has left its waking state: its tab bar is there."""
    def header():
        reports = [r for r in app.probe_events() if r["view"] == "dashboard"]
        return reports and "今日总览" in reports[0]["report"].get("text", "")
    return check("the dashboard page shows its title bar", wait_for(header, LOAD_TIMEOUT, 1))


def dbusmenu_click(app, label):
    """Clicks the tray menu item with this label through the indicator's D-Bus menu."""
    env = dict(app.env, DBUS_SESSION_BUS_ADDRESS=app.bus())
    names = run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                 "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.ListNames"], env)
    for name in re.findall(r"'(:[0-9.]+)'", names):
        tree = run(["gdbus", "introspect", "--session", "--dest", name, "--object-path",
                    "/org/ayatana/NotificationItem", "--recurse"], env)
        m = re.search(r"node (/org/ayatana/NotificationItem/[^ ]+/Menu)", tree)
        if not m:
            continue
        path = m.group(1)
        layout = run(["gdbus", "call", "--session", "--dest", name, "--object-path", path,
                      "--method", "com.canonical.dbusmenu.GetLayout", "--", "0", "-1", "[]"], env)
        item = re.search(r"\((\d+), \{[^}]*'label': <'" + re.escape(label) + "'>", layout)
        if not item:
            return False, layout[:300]
        run(["gdbus", "call", "--session", "--dest", name, "--object-path", path, "--method",
             "com.canonical.dbusmenu.Event", "--", item.group(1), "clicked", "<0>", "0"], env)
        return True, ""
    return False, "no indicator menu on the session bus"


def day_keys(db_path):
    con = sqlite3.connect(db_path)
    try:
        row = con.execute("SELECT COALESCE(SUM(key_count), 0) FROM daily_stats").fetchone()
        return row[0]
    finally:
        con.close()


def anon_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        return next((int(line.split()[1]) for line in f if line.startswith("RssAnon:")), 0)


def deliveries_are_freed(app):
    """Every answer and event the app hands a page is freed once handed over."""
    before = anon_kb(app.pid)
    rep = app.run_stage("flood", ("pet",)).get("pet", {}).get("report", {})
    check("pet: 300 answers carrying a quarter-megabyte avatar arrive",
          rep.get("stored") is True and rep.get("answers") == 300 and rep.get("restored") is True,
          str(rep)[:200])
    kept = (anon_kb(app.pid) - before) / 1024
    MEASURED["app memory kept after 300 answers of 256 KB (MB)"] = round(kept, 1)
    # 75 MB went out; an answer kept by the app would show as that much.
    check("the app keeps no answer it delivered", kept < 30, f"{kept:.1f} MB more")


def first_run(exe, root, display, shot):
    probe = os.path.join(root, "probe-1.jsonl")
    app = App(exe, root, display, probe)
    try:
        loads = app.wait_reports("load", 2, LOAD_TIMEOUT)
        check("both pages load and report through the bridge", loads and len(loads) == 2,
              f"reports: {app.reports()}")
        if not loads:
            return
        by_view = {r["view"]: r for r in loads}
        ready = [r["report"].get("readyAt", 0) - r["startedAt"] for r in loads]
        MEASURED["first page ready, DOMContentLoaded (ms since exec)"] = min(ready)
        MEASURED["both pages ready (ms since exec)"] = max(ready)

        for view in ("pet", "dashboard"):
            rep = by_view.get(view, {}).get("report", {})
            # The address also says how the cat is drawn (the tier the app chose).
            check(f"{view}: served from the embedded build at its address",
                  re.fullmatch(rf"kittora://app/index\.html\?view={view}&quality=(full|software)",
                               rep.get("url") or "") is not None, rep.get("url"))
            settings = rep.get("settings", {}).get("ok", {})
            check(f"{view}: get_settings round-trips a settings record",
                  isinstance(settings, dict) and settings.get("petVisible") is True
                  and "dailyKeyGoal" in settings, str(rep.get("settings"))[:200])
            check(f"{view}: a call without a required argument is rejected with a message",
                  "height" in str(rep.get("missingArgument", {}).get("err", "")),
                  str(rep.get("missingArgument")))
            check(f"{view}: an unknown command is rejected with a message",
                  "no_such_command" in str(rep.get("unknownCommand", {}).get("err", "")),
                  str(rep.get("unknownCommand")))
            check(f"{view}: a request nested 10,000 deep is refused with a message",
                  rep.get("tooDeep", {}).get("err") == "请求的嵌套层数过多（最多 64 层），未执行",
                  str(rep.get("tooDeep"))[:200])
            check(f"{view}: the next request is served", "ok" in rep.get("afterTooDeep", {}),
                  str(rep.get("afterTooDeep"))[:200])
            check(f"{view}: local storage starts empty", rep.get("storedBefore") is None)
            assets = rep.get("assets", {})
            check(f"{view}: three.js r128 runs from /vendor/three.min.js",
                  rep.get("three") == "object"
                  and assets.get("/vendor/three.min.js", {}).get("type") == "text/javascript",
                  f"{rep.get('three')} {assets}")
            check(f"{view}: /vendor/tessel.js is served",
                  assets.get("/vendor/tessel.js", {}).get("status") == 200, str(assets))
            check(f"{view}: an unknown path answers 404",
                  assets.get("/missing.js", {}).get("status") == 404, str(assets))
            audio = assets.get("/audio/purring-cat.mp3", {})
            if audio.get("status") == 404:
                print(f"skip  {view}: /audio/purring-cat.mp3 is not in the front-end build yet")
            else:
                check(f"{view}: /audio/purring-cat.mp3 is served as audio/mpeg",
                      audio == {"status": 200, "type": "audio/mpeg"}, str(audio))
            t = rep.get("timing", {})
            MEASURED[f"{view}: bridge round trip during page start, mean/median/p95 ms"] = (
                round(t.get("meanMs", -1), 3), t.get("medianMs"), t.get("p95Ms"))

        wins = wait_for(lambda: len(windows(display)) >= 3 and windows(display), STEP_TIMEOUT) or {}
        # GTK's own 10 x 10 leader window is "Nimbi" too; the pet is the one
        # kept out of the taskbar.
        wins = {w: g for w, g in wins.items() if g[:2] != (10, 10)}
        pet = next((w for w in wins if "_NET_WM_STATE_SKIP_TASKBAR" in props(display, w)), None)
        dash = next((w for w in wins if w != pet), None)
        check("both windows exist", pet is not None and dash is not None, str(wins))
        if pet:
            # Placed for 390 x 340 at (1920-418, 1080-408) = (1502, 672); the pet
            # page then fits the window to its content around the same centre
            # (1697) and bottom edge (1012).
            w, h, x, y = wins[pet]
            check("pet starts 390 wide in the bottom-right corner, bottom edge and centre kept "
                  "when the page fits it", (w, h, x, y) == (390, 340, 1502, 672)
                  or (w == 390 and 280 <= h <= 600 and x + w // 2 == 1697 and y + h == 1012),
                  str(wins[pet]))
            p = props(display, pet)
            check("pet is kept above and left out of the taskbar and pager",
                  all(s in p for s in ("_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR",
                                       "_NET_WM_STATE_SKIP_PAGER")), p)
            check("pet has a 32-bit (transparent) visual",
                  "Depth: 32" in window_info(display, pet))
            check("pet is undecorated", UNDECORATED in p, p[:400])
            check("pet is visible", map_state(display, pet) == "IsViewable")
        if dash:
            check("dashboard is 1160 x 790, centred at (380, 145)",
                  wins[dash] == (1160, 790, 380, 145), str(wins[dash]))
            p = props(display, dash)
            check("dashboard has a minimum size of 960 x 680",
                  "program specified minimum size: 960 by 680" in p, p)
            check("dashboard is undecorated", UNDECORATED in p)
            check("dashboard is in the taskbar", "_NET_WM_STATE_SKIP_TASKBAR" not in p)
            check("dashboard is visible", map_state(display, dash) == "IsViewable")

        MEASURED["memory PSS, app + WebKit processes (MB)"] = round(pss_kb(app.pid) / 1024)
        deliveries_are_freed(app)

        # Closing the control centre only hides it, and both pages hear of it.
        if dash:
            x = X11(display)
            x.send_delete_window(dash)
            x.close()
            check("closing the dashboard hides it",
                  wait_for(lambda: map_state(display, dash) == "IsUnMapped", STEP_TIMEOUT), map_state(display, dash))
            check("the app keeps running after the dashboard closes", app.alive())
            signals = app.probe_events()
            for r in signals:
                t = r["report"].get("timing", {})
                MEASURED[f"{r['view']}: bridge round trip, settled page, mean/median/p95 ms"] = (
                    round(t.get("meanMs", -1), 3), t.get("medianMs"), t.get("p95Ms"))
                events = r["report"].get("events", [])
                check(f"{r['view']}: received dashboard-visibility false",
                      {"event": "dashboard-visibility", "payload": False} in events, str(events)[:300])
            if pet:
                # The pet page asked for 200 x 900: clamped to 360 x 600, the
                # centre kept (1502 + 30/2) and the bottom edge kept (672 - 260).
                check("resize_pet_window clamps, keeps the centre and the bottom edge",
                      wait_for(lambda: windows(display).get(pet) == (360, 600, 1517, 412), STEP_TIMEOUT),
                      str(windows(display).get(pet)))

        # The tray's "open control centre" shows it again.
        ok, detail = dbusmenu_click(app, "打开控制中心")
        if check("tray menu carries 打开控制中心", ok, detail) and dash:
            check("the tray item shows the dashboard again",
                  wait_for(lambda: map_state(display, dash) == "IsViewable", STEP_TIMEOUT))
            last = app.probe_events()
            check("both pages received dashboard-visibility true",
                  len(last) == 2 and all({"event": "dashboard-visibility", "payload": True}
                                         in r["report"].get("events", []) for r in last), str(last)[:300])

        if dash:
            second_start_test(app, exe, display, dash)

        if shot:
            subprocess.run(["/usr/bin/import", "-display", display, "-window", "root", shot])

        # The control centre's own title bar: a press on its empty part drags
        # the window (the shell's start-dragging), its rightmost button closes
        # it (the shell's close, which hides).
        if dash and dashboard_shows_header(app):
            env = dict(app.env)
            where = lambda: windows(display).get(dash, (0, 0, 0, 0))[2:]
            x0, y0 = where()
            ok, detail = drag(env, where, (x0 + 810, y0 + 33), (-100, 72))
            check("dragging the title bar moves the dashboard with the pointer", ok, detail)
            w, _, x1, y1 = windows(display)[dash]
            subprocess.run(["xdotool", "mousemove", str(x1 + w - 36), str(y1 + 33), "click", "1"], env=env)
            check("the title bar's close button hides the dashboard",
                  wait_for(lambda: map_state(display, dash) == "IsUnMapped", STEP_TIMEOUT))
            dbusmenu_click(app, "打开控制中心")
            wait_for(lambda: map_state(display, dash) == "IsViewable", STEP_TIMEOUT)

        # The tray's click-through switch: saved, applied, and announced.
        ok, detail = dbusmenu_click(app, "切换鼠标穿透")
        if check("tray menu carries 切换鼠标穿透", ok, detail) and pet:
            x = X11(display)
            check("click-through empties the pet's input shape",
                  wait_for(lambda: x.input_rectangles(pet) == 0, STEP_TIMEOUT), x.input_rectangles(pet))
            last = app.probe_events()
            check("both pages received settings-updated with petClickThrough true",
                  len(last) == 2 and all(any(e["event"] == "settings-updated"
                                             and e["payload"].get("petClickThrough") is True
                                             for e in r["report"].get("events", []))
                                         for r in last), str(last)[:300])
            dbusmenu_click(app, "切换鼠标穿透")
            check("switching it off again restores the input shape",
                  wait_for(lambda: x.input_rectangles(pet) > 0, STEP_TIMEOUT), x.input_rectangles(pet))
            x.close()

        ok, detail = dbusmenu_click(app, "显示 / 隐藏Nimbi")
        if check("tray menu carries 显示 / 隐藏Nimbi", ok, detail) and pet:
            check("the tray hides the pet", wait_for(lambda: map_state(display, pet) == "IsUnMapped", STEP_TIMEOUT))
            dbusmenu_click(app, "显示 / 隐藏Nimbi")
            check("and shows it again", wait_for(lambda: map_state(display, pet) == "IsViewable", STEP_TIMEOUT))

        ok, detail = dbusmenu_click(app, "重置桌宠位置")
        if check("tray menu carries 重置桌宠位置", ok, detail) and pet:
            # 360 x 600 now: (1920 - 388, 1080 - 668).
            check("the tray puts the pet back in its corner",
                  wait_for(lambda: windows(display).get(pet) == (360, 600, 1532, 412), STEP_TIMEOUT),
                  str(windows(display).get(pet)))

        # Keys typed now are most likely still pending (the tick flushes every
        # 2 s) when SIGTERM comes; either way none may be lost.
        subprocess.run(["xdotool", "type", "--delay", "20", "kittora"],
                       env=dict(app.env))
        check("the app counted the seven keys typed",
              wait_for(lambda: app.keys_counted() >= 7, STEP_TIMEOUT, 0.5), app.keys_seen)
        os.kill(app.pid, signal.SIGTERM)
        code = app.wait_exit(STEP_TIMEOUT)
        check("SIGTERM exits with status 0", code == 0, f"status {code}")
        db = os.path.join(root, "data", "io.kittora.Kittora", "kittora.db")
        check("the final flush wrote every key typed before SIGTERM", day_keys(db) == 7,
              f"{day_keys(db)} keys in daily_stats")
    finally:
        app.kill()


def second_start_test(app, exe, display, dash):
    """A second start shows the running copy's control centre and leaves with 0:
    over the session bus, and over the data folder's socket where there is none."""
    for how, bus in (("over the session bus", app.bus()), ("without a session bus", "unix:path=/nonexistent")):
        x = X11(display)
        x.send_delete_window(dash)
        x.close()
        wait_for(lambda: map_state(display, dash) == "IsUnMapped", STEP_TIMEOUT)
        env = dict(app.env, DBUS_SESSION_BUS_ADDRESS=bus)
        try:
            second = subprocess.run([exe], env=env, capture_output=True, text=True, timeout=STEP_TIMEOUT)
            result = (second.returncode, second.stderr[-300:])
        except subprocess.TimeoutExpired:
            result = ("still running", "")
        check(f"a second start {how} exits with status 0", result[0] == 0, str(result))
        check(f"a second start {how} shows the running copy's control centre",
              wait_for(lambda: map_state(display, dash) == "IsViewable", STEP_TIMEOUT))
    check("the first copy keeps running", app.alive())


def frozen_run(exe, root, display):
    """A running copy that is stopped answers no second start: the second start
    waits the 5 s the copy has to answer, says so in a dialog and on stderr
    (naming the copy's process), and exits non-zero once the dialog is closed;
    over the session bus and over the data folder's socket where there is none.
    Let go again, the copy runs on and a second start hands over as before."""
    probe = os.path.join(root, "probe-frozen.jsonl")
    app = App(exe, root, display, probe)
    try:
        check("both pages load for the frozen-copy run", bool(app.wait_reports("load", 2, LOAD_TIMEOUT)))
        os.kill(app.pid, signal.SIGSTOP)
        for how, bus in (("over the session bus", app.bus()), ("without a session bus", "unix:path=/nonexistent")):
            env = dict(app.env, DBUS_SESSION_BUS_ADDRESS=bus)
            started = time.monotonic()
            second = subprocess.Popen([exe], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            shown = lambda: next((w for w in run(["xdotool", "search", "--name", "^Kittora$"], env).split()
                                  if map_state(display, w) == "IsViewable"), None)
            dialog = wait_for(shown, STEP_TIMEOUT)
            waited = time.monotonic() - started
            MEASURED[f"a stopped copy reported {how} after"] = f"{waited:.1f} s"
            check(f"a second start {how} against a stopped copy shows a dialog after waiting for its answer",
                  dialog is not None and 4.5 <= waited < 5 + STEP_TIMEOUT, f"dialog {dialog} after {waited:.1f} s")
            if dialog:
                x = X11(display)
                x.send_delete_window(int(dialog))
                x.close()
            try:
                _, err = second.communicate(timeout=STEP_TIMEOUT)
            except subprocess.TimeoutExpired:
                second.kill()
                _, err = second.communicate()
            check(f"a second start {how} against a stopped copy exits non-zero once the dialog is closed",
                  second.returncode not in (0, None), f"status {second.returncode}")
            check(f"a second start {how} says on stderr that the copy (by its process) does not answer",
                  "秒内没有响应" in err and f"进程号 {app.pid}" in err, err[-400:])
    finally:
        if app.pid:
            os.kill(app.pid, signal.SIGCONT)
    try:
        check("the let-go copy keeps running", app.alive())
        dash = next((w for w, (width, _, _, _) in windows(display).items() if width > 600), None)
        if dash:
            second_start_test(app, exe, display, dash)
        else:
            check("the let-go copy's control centre is found", False, str(windows(display)))
    finally:
        app.kill()


def options_test(exe):
    """--version prints the one version value; --help lists the options; neither needs a display."""
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), *[".."] * 5)
    with open(os.path.join(root, "version.json")) as f:
        version = json.load(f)["version"]
    env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
    out = subprocess.run([exe, "--version"], env=env, capture_output=True, text=True)
    check("--version prints the version and exits 0",
          (out.returncode, out.stdout) == (0, f"Kittora {version}\n"), repr((out.returncode, out.stdout)))
    out = subprocess.run([exe, "--help"], env=env, capture_output=True, text=True)
    check("--help lists the options and exits 0",
          out.returncode == 0 and "--version" in out.stdout and "--help" in out.stdout, out.stdout)
    out = subprocess.run([exe, "--no-such-option"], env=env, capture_output=True, text=True)
    check("an unknown option is refused with status 2", out.returncode == 2 and "--help" in out.stderr,
          repr((out.returncode, out.stderr)))
    check("--help lists --render-quality", "--render-quality=auto|full|software" in
          subprocess.run([exe, "--help"], env=env, capture_output=True, text=True).stdout)
    out = subprocess.run([exe, "--render-quality=best"], env=env, capture_output=True, text=True)
    check("an unknown render quality is refused with status 2 and says what it takes",
          out.returncode == 2 and "auto, full or software" in out.stderr, repr((out.returncode, out.stderr)))


def answer_dialog(display, env, title, path):
    """Types a full path into the GTK file dialog with this title and accepts it."""
    # Only a mapped window takes the focus; --sync waits until it has it.
    shown = lambda: next((w for w in run(["xdotool", "search", "--name", title], env).split()
                          if map_state(display, w) == "IsViewable"), None)
    wid = wait_for(shown, STEP_TIMEOUT)
    if not wid:
        return False
    subprocess.run(["xdotool", "windowfocus", "--sync", wid], env=env)
    # ctrl+L opens the location field in the open dialog; in the save dialog
    # the name field has the focus and ctrl+A selects its text.
    subprocess.run(["xdotool", "key", "--clearmodifiers", "ctrl+l", "ctrl+a"], env=env)
    subprocess.run(["xdotool", "type", "--delay", "10", path], env=env)
    # Key events are handled in order: Return comes after the whole path. A
    # completion popup can take the first Return: press it until the dialog goes.
    def closed():
        if map_state(display, wid) != "IsViewable":
            return True
        subprocess.run(["xdotool", "key", "Return"], env=env)
        return False
    return bool(wait_for(closed, STEP_TIMEOUT, 2))


def files_test(app, root, display):
    """Save and open dialogs, and files only where a dialog of this run pointed."""
    env = dict(app.env)
    target = os.path.join(root, "backup", "kittora-e2e.json")
    os.makedirs(os.path.dirname(target))
    before = len(app.reports())
    app.request("files")
    check("the save dialog opens and takes a path", answer_dialog(display, env, "Kittora 保存测试", target))
    check("the open dialog opens and takes a path", answer_dialog(display, env, "Kittora 打开测试", target))
    reports = wait_for(lambda: [r for r in app.reports()[before:]
                                if r["stage"] == "files" and r["view"] == "dashboard"], STEP_TIMEOUT)
    rep = reports[0]["report"] if reports else {}
    check("reading a file no dialog chose is refused",
          "err" in rep.get("unchosenRead", {}), str(rep.get("unchosenRead")))
    check("writing a file no dialog chose is refused",
          "err" in rep.get("unchosenWrite", {}) and not os.path.exists("/tmp/kittora-unchosen.txt"),
          str(rep.get("unchosenWrite")))
    check("the save dialog answers the chosen path", rep.get("saved", {}).get("ok") == target,
          str(rep.get("saved")))
    written = open(target, encoding="utf-8").read() if os.path.exists(target) else None
    check("the page writes UTF-8 text where the user saved", written == '{"名字":"Nimbi 🐱"}',
          repr(written))
    check("a path chosen for saving is not readable", "err" in rep.get("readSaveChosen", {}),
          str(rep.get("readSaveChosen")))
    check("the page reads the file the user opened",
          rep.get("read", {}).get("ok") == '{"名字":"Nimbi 🐱"}', str(rep.get("read")))


def second_run(exe, root, display):
    probe = os.path.join(root, "probe-2.jsonl")
    app = App(exe, root, display, probe)
    try:
        loads = app.wait_reports("load", 2, LOAD_TIMEOUT) or []
        check("after a restart both pages find what they stored in local storage",
              len(loads) == 2 and all(r["report"].get("storedBefore") for r in loads),
              str([r["report"].get("storedBefore") for r in loads]))
        files_test(app, root, display)

        ok, detail = dbusmenu_click(app, "退出Nimbi")
        check("tray menu carries 退出Nimbi", ok, detail)
        code = app.wait_exit(STEP_TIMEOUT)
        check("the tray's quit exits with status 0", code == 0, f"status {code}")
    finally:
        app.kill()


def locked_run(exe, root, display):
    """Another program holds the database's write lock while keys are typed:
    the control centre shows its notice, the main loop answers at once (reads
    with what is stored, a write with the lock's error), and once the lock is
    released the notice goes and every key is stored by the final flush."""
    app = App(exe, root, display, os.path.join(root, "probe-locked.jsonl"))
    db = os.path.join(root, "data", "io.kittora.Kittora", "kittora.db")
    try:
        loads = app.wait_reports("load", 2, LOAD_TIMEOUT) or []
        if not check("locked: both pages load", len(loads) == 2, str(app.reports())[:300]):
            return
        before = day_keys(db)
        counted = app.keys_counted()
        holder = sqlite3.connect(db, isolation_level=None, timeout=10)
        holder.execute("BEGIN EXCLUSIVE")
        try:
            subprocess.run(["xdotool", "type", "--delay", "20", "lockedkeys"], env=dict(app.env))
            check("locked: the app counts the keys typed meanwhile",
                  wait_for(lambda: app.keys_counted() >= counted + 10, STEP_TIMEOUT, 0.5), app.keys_seen)
            rep = app.run_stage("locked", ("dashboard",), timeout=STEP_TIMEOUT).get("dashboard", {}).get("report", {})
            notice = rep.get("notice") or ""
            check("locked: the control centre says the counts cannot be saved yet and will be",
                  "统计数据暂时无法保存" in notice and "自动保存" in notice and "数据库正被其他程序占用" in notice,
                  notice)
            answers = rep.get("answers", [])
            check("locked: the main loop answers each command well within a second",
                  len(answers) == 4 and all(a["ms"] < 1000 for a in answers), str(answers))
            check("locked: reads answer, a write answers with the lock's error",
                  [a["ok"] for a in answers] == [True, True, False, True]
                  and (answers[2]["err"] or "").startswith("数据库正被其他程序占用，请稍后再试"), str(answers))
        finally:
            holder.execute("ROLLBACK")
            holder.close()
        rep = app.run_stage("unlocked", ("dashboard",), timeout=STEP_TIMEOUT).get("dashboard", {}).get("report", {})
        check("locked: the notice goes once a write succeeds", rep.get("cleared") is True, str(rep))
        subprocess.run(["xdotool", "type", "--delay", "20", "abc"], env=dict(app.env))
        wait_for(lambda: app.keys_counted() >= counted + 13, STEP_TIMEOUT, 0.5)
        os.kill(app.pid, signal.SIGTERM)
        check("locked: SIGTERM exits with status 0", app.wait_exit(STEP_TIMEOUT) == 0)
        check("locked: every key typed is stored", day_keys(db) - before == 13,
              f"{day_keys(db) - before} of 13 keys stored")
    finally:
        app.kill()


def client_windows(display):
    """Our top-level windows wherever a window manager put them: id -> (width, height, x, y) on screen."""
    out = run(["xwininfo", "-display", display, "-root", "-tree"])
    found = {}
    for m in re.finditer(r"(0x[0-9a-f]+) \"Nimbi\": \(\"kittora\" \"Kittora\"\)\s+(\d+)x(\d+)\+-?\d+\+-?\d+"
                         r"\s+\+(-?\d+)\+(-?\d+)", out):
        found[int(m.group(1), 16)] = tuple(int(g) for g in m.group(2, 3, 4, 5))
    return found


def store_settings(db_path, **changes):
    """Stores settings fields for the next start (the app is not running)."""
    con = sqlite3.connect(db_path)
    try:
        row = con.execute("SELECT value FROM settings WHERE key = 'app_settings'").fetchone()
        settings = json.loads(row[0]) if row else {}
        settings.update(changes)
        con.execute("INSERT OR REPLACE INTO settings (key, value) VALUES ('app_settings', ?)",
                    (json.dumps(settings, ensure_ascii=False),))
        con.commit()
    finally:
        con.close()


def set_pet_mode(db_path, mode):
    """Stores the figure to show at the next start (the app is not running)."""
    store_settings(db_path, petMode=mode)


def drawn_share(display, window, box):
    """Share of the pixels inside `box` (fractions x0, y0, x1, y1 of the
    window) that are drawn. Without a compositing manager a see-through
    window shows black where it is clear: a pixel is drawn when it is not."""
    raw = subprocess.run(["xwd", "-display", display, "-id", str(window), "-silent"],
                         capture_output=True).stdout
    if len(raw) < 100:
        return 0.0
    header = struct.unpack(">25I", raw[:100])
    header_size, width, height = header[0], header[4], header[5]
    bits, bytes_per_line, ncolors = header[11], header[12], header[19]
    if bits not in (24, 32):
        return 0.0
    step = bits // 8
    pixels = raw[header_size + 12 * ncolors:]
    x0, y0, x1, y1 = (int(box[0] * width), int(box[1] * height), int(box[2] * width), int(box[3] * height))
    drawn = total = 0
    for y in range(y0, y1, 2):
        row = pixels[y * bytes_per_line:(y + 1) * bytes_per_line]
        for x in range(x0, x1, 2):
            px = row[step * x:step * x + 3]
            if len(px) == 3:
                total += 1
                drawn += px != b"\0\0\0"
    return drawn / total if total else 0.0


def no_trails_run(exe, root, display):
    """The see-through pet window shows only where the cat is now: after the
    cat has turned and leant after the pointer all over the screen, it covers
    what it covered at rest before (a view that paints its changed parts over
    its last picture would keep every place the cat has been)."""
    db = os.path.join(root, "data", "io.kittora.Kittora", "kittora.db")
    store_settings(db, petMode="cat3d", catIdleActions=False)
    app = App(exe, root, display, os.path.join(root, "probe-trails.jsonl"))
    try:
        if not check("trails: both pages load", app.wait_reports("load", 2, LOAD_TIMEOUT)):
            return
        env = dict(app.env)
        pet = wait_for(lambda: next((w for w, g in client_windows(display).items() if 100 < g[0] < 900), None),
                       STEP_TIMEOUT)
        box = (0.1, 0.45, 0.9, 0.98)

        def at_rest():
            """The drawn share once the cat has settled with the pointer far away."""
            xdo(env, "mousemove", 5, 5)
            last = [None]

            def steady():
                now = drawn_share(display, pet, box)
                done = last[0] is not None and now > 0.05 and abs(now - last[0]) < 0.002
                last[0] = now
                return done and now
            return wait_for(steady, STEP_TIMEOUT, 0.5) or last[0] or 0.0

        before = at_rest()
        deadline = time.monotonic() + 6
        i = 0
        while time.monotonic() < deadline:
            i += 1
            xdo(env, "mousemove", (i * 97) % 1920, (i * 61) % 1080)
        after = at_rest()
        check("trails: the pet window keeps nothing of where the cat has been",
              before > 0.05 and after <= before * 1.012,
              f"drawn at rest {before:.4f}, after moving about {after:.4f}")
    finally:
        app.kill()


def pet_under_window_manager(exe, root, display, mode):
    """A drag moves the pet, a click pets it, a double-click opens the control centre."""
    app = App(exe, root, display, os.path.join(root, f"probe-wm-{mode}.jsonl"))
    env = dict(app.env)
    try:
        if not check(f"{mode}: both pages load under openbox", app.wait_reports("load", 2, LOAD_TIMEOUT)):
            return
        wins = wait_for(lambda: len([g for g in client_windows(display).values() if g[:2] != (10, 10)]) >= 2
                        and client_windows(display), STEP_TIMEOUT) or {}
        pet = next((w for w in wins if "_NET_WM_STATE_SKIP_TASKBAR" in props(display, w)), None)
        dash = next((w for w in wins if w != pet and wins[w][0] >= 960), None)
        if not check(f"{mode}: both windows are managed", pet and dash, str(wins)):
            return
        where = lambda: client_windows(display).get(pet, (0, 0, 0, 0))
        # The control centre opens at start; the double-click below has to bring it back.
        x = X11(display)
        x.send_delete_window(dash)
        x.close()
        check(f"{mode}: the control centre closes",
              wait_for(lambda: map_state(display, dash) == "IsUnMapped", STEP_TIMEOUT))

        # The page is up once its figure is laid out; its window is then 360 x 600
        # (the probe's resize) and stays so.
        box_sel = {"cat3d": ".pet-cat-box", "picture": ".pet-picture-box"}.get(mode, ".pet-classic-box")
        report = wait_for(lambda: (lambda r: r if box_sel in r.get("rects", {}) else None)(app.pet_report()),
                          LOAD_TIMEOUT, 1) or {}
        if not check(f"{mode}: the pet page shows its figure", box_sel in report.get("rects", {}),
                     str(report.get("rects"))):
            return
        wait_for(lambda: where()[:2] == (360, 600), STEP_TIMEOUT)
        rects = app.pet_report().get("rects", {})
        box = rects[box_sel]

        def screen(rect, fx, fy):
            _, _, wx, wy = where()
            return int(wx + rect["x"] + rect["width"] * fx), int(wy + rect["y"] + rect["height"] * fy)

        seen = []

        def shown(cls, text=None):
            seen.extend(app.pet_report().get("seen", []))
            return any(cls in s["cls"] and (text is None or s["text"] == text) for s in seen)

        # On the 3D cat a press on the head pets; elsewhere (and anywhere on the
        # classic figure) a click pets and a press that moves drags.
        head = lambda: screen(box, 0.5, 0.3) if mode == "cat3d" else screen(box, 0.5, 0.5)
        body_at = screen(box, 0.12, 0.9) if mode == "cat3d" else screen(box, 0.5, 0.5)

        def point_at_head():
            """Puts the pointer on the figure's head as a user would. The 3D cat
            turns its head toward the pointer, and while the mouse is busy it
            leans toward its own mouse, so the head is not always where it sits
            at rest: the pointer looks for it over the top of the figure until
            the pointing hand shows that it is on the head."""
            x0, y0 = head()
            xdo(env, "mousemove", x0, y0)
            if mode != "cat3d":
                return True
            spots = [(fx, fy) for fy in (0.3, 0.22, 0.38, 0.15, 0.45)
                     for fx in (0.5, 0.4, 0.6, 0.3, 0.7, 0.2, 0.8)]
            tries = [0]

            def on_head():
                report = app.pet_report()
                seen.extend(report.get("seen", []))
                if report.get("cursor") == "pointer":
                    return True
                # Each spot twice, a pixel apart: the page looks again on a move,
                # and the head may still be turning toward the pointer.
                tries[0] += 1
                x, y = screen(box, *spots[(tries[0] // 2) % len(spots)])
                xdo(env, "mousemove", x + tries[0] % 2, y)
                return False
            return check(f"{mode}: the pointer over its head shows the pointing hand",
                         wait_for(on_head, STEP_TIMEOUT, 0.2))

        point_at_head()
        xdo(env, "click", 1)
        check(f"{mode}: a click pets it (a heart floats)",
              wait_for(lambda: shown("pet-float-heart", "♥"), STEP_TIMEOUT, 0.5), str(seen)[:300])
        if mode != "cat3d":
            check(f"{mode}: and it speaks", shown("pet-speech"), str(seen)[:300])

        xdo(env, "mousemove", *body_at)
        xdo(env, "click", "--repeat", 2, "--delay", 80, 1)
        check(f"{mode}: a double-click opens the control centre",
              wait_for(lambda: map_state(display, dash) == "IsViewable", STEP_TIMEOUT))
        x = X11(display)
        x.send_delete_window(dash)
        x.close()
        wait_for(lambda: map_state(display, dash) == "IsUnMapped", STEP_TIMEOUT)

        # The classic run drags by the capsule, the 3D run by the cat's body.
        grip = body_at if mode == "cat3d" else screen(rects[".pet-hud-keys"], 0.5, 0.5)
        ok, detail = drag(env, lambda: where()[2:], grip, (-400, -150))
        check(f"{mode}: a drag moves the pet with the pointer", ok, detail)

        # After a drag the window manager has let go: clicks still arrive.
        app.pet_report()  # what the page showed until now is not counted
        seen.clear()
        point_at_head()
        xdo(env, "click", 1)
        check(f"{mode}: after the drag a click still pets it",
              wait_for(lambda: shown("pet-float-heart", "♥"), STEP_TIMEOUT, 0.5), str(seen)[:300])

        # The note button's tooltip goes with the click that opens the reply
        # form (the window grows under the still pointer) and comes back on a
        # new hover. The window grows upward: the button stays where it is.
        note = app.pet_report().get("rects", {}).get(".pet-hud-note")
        if check(f"{mode}: the pet shows its note button", note is not None):
            at = screen(note, 0.5, 0.5)
            hover = lambda: (xdo(env, "mousemove", at[0] - 8, at[1]), xdo(env, "mousemove", *at))
            hover()
            if check(f"{mode}: its tooltip shows on a hover", wait_for(lambda: tooltip_shown(display), STEP_TIMEOUT, 0.2)):
                size = where()[:2]
                xdo(env, "click", 1)
                check(f"{mode}: the click opens the reply form", wait_for(lambda: where()[:2] != size, STEP_TIMEOUT))
                # GTK shows a tooltip half a second after it asks; two seconds see any that comes back.
                check(f"{mode}: the tooltip goes with the click and stays away",
                      not wait_for(lambda: tooltip_shown(display), 2.0, 0.1))
                def hover_anew():
                    # Away and in again to the button where it is now (read
                    # anew: the grown window may have moved it); a hover whose
                    # motion the server lost is simply made again.
                    rect = app.pet_report().get("rects", {}).get(".pet-hud-note") or note
                    spot = screen(rect, 0.5, 0.5)
                    xdo(env, "mousemove", 5, 5)
                    xdo(env, "mousemove", spot[0] - 8, spot[1])
                    xdo(env, "mousemove", *spot)
                    return wait_for(lambda: tooltip_shown(display), 3.0, 0.2)
                check(f"{mode}: a new hover shows it again", wait_for(hover_anew, STEP_TIMEOUT, 0))
                # Closed and opened again from the page's own size: the form
                # grows the window over the spot under the pointer first.
                for step in ("closes", "opens"):
                    size = where()[:2]
                    xdo(env, "click", 1)
                    wait_for(lambda: where()[:2] != size, STEP_TIMEOUT)
                    check(f"{mode}: the reply form {step} and the tooltip stays away",
                          not wait_for(lambda: tooltip_shown(display), 2.0, 0.1))
                    xdo(env, "mousemove", 5, 5)
                    hover()
                    wait_for(lambda: tooltip_shown(display), STEP_TIMEOUT, 0.2)
        os.kill(app.pid, signal.SIGTERM)
        check(f"{mode}: SIGTERM exits with status 0", app.wait_exit(STEP_TIMEOUT) == 0)
    finally:
        app.kill()


@contextlib.contextmanager
def openbox(display):
    """Openbox managing the screen for the block; yields False when it cannot."""
    env = dict(os.environ, DISPLAY=display)
    if not check("openbox is installed", shutil.which("openbox") is not None):
        yield False
        return
    wm = subprocess.Popen(["openbox", "--sm-disable"], env=env,
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        managed = lambda: "window id" in run(["xprop", "-display", display, "-root",
                                              "_NET_SUPPORTING_WM_CHECK"])
        yield check("openbox manages the screen", wait_for(managed, STEP_TIMEOUT))
    finally:
        wm.terminate()
        wm.wait()


def window_manager_run(exe, root, display):
    with openbox(display) as managed:
        if not managed:
            return
        db = os.path.join(root, "data", "io.kittora.Kittora", "kittora.db")
        for mode in ("cat3d", "classic"):
            set_pet_mode(db, mode)
            pet_under_window_manager(exe, root, display, mode)


def half_clear_png(width, height):
    """A PNG whose left half is opaque red and whose right half is fully see-through."""
    row = b"".join(b"\xff\x20\x20\xff" if x < width // 2 else b"\0\0\0\0" for x in range(width))
    raw = b"".join(b"\0" + row for _ in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def picture_run(exe, root, display, shot):
    """An own picture as the pet's look: a file put in the pictures folder by
    hand and named in the settings shows in the pet window, see-through where
    the picture is, scaled with the figure's box; it drags, pets and opens the
    control centre as the classic figure does. A picture that is no longer
    there leaves the pet as the 3D cat."""
    data = os.path.join(root, "data", "io.kittora.Kittora")
    db = os.path.join(data, "kittora.db")
    os.makedirs(os.path.join(data, "custom_avatars"), exist_ok=True)
    with open(os.path.join(data, "custom_avatars", "半透明.png"), "wb") as f:
        f.write(half_clear_png(300, 200))
    scale = 1.2
    store_settings(db, petMode="classic", petPicture="custom_img_半透明", petScale=scale)
    with openbox(display) as managed:
        if not managed:
            return
        app = App(exe, root, display, os.path.join(root, "probe-picture.jsonl"))
        try:
            if not check("picture: both pages load", app.wait_reports("load", 2, LOAD_TIMEOUT)):
                return
            rect = lambda r: r.get("rects", {}).get(".pet-picture")
            report = wait_for(lambda: (lambda r: r if rect(r) else None)(app.pet_report()), LOAD_TIMEOUT, 1) or {}
            img = rect(report)
            if not check("picture: the pet window shows the picture", img is not None, str(report.get("rects"))):
                return
            check("picture: scaled to the figure's box by petScale",
                  abs(img["width"] - 356 * scale) <= 1 and abs(img["height"] - 244 * scale) <= 1, str(img))
            pet = wait_for(lambda: next((w for w in client_windows(display)
                                         if "_NET_WM_STATE_SKIP_TASKBAR" in props(display, w)), None), STEP_TIMEOUT)
            if not check("picture: the pet window is found", pet is not None, str(client_windows(display))):
                return
            # The 3:2 picture fills the box's width at its bottom, its left half red; the
            # page's rects are in the window's pixels, read anew as the window takes its size.
            def share(side):
                img = rect(app.pet_report()) or img0
                w, h = client_windows(display).get(pet, (1, 1, 0, 0))[:2]
                half, tall = img["width"] / 2, img["width"] / 1.5
                x0 = img["x"] + (0 if side == "left" else half) + 0.1 * half
                y0 = img["y"] + img["height"] - tall + 0.1 * tall
                return drawn_share(display, pet, (x0 / w, y0 / h, (x0 + 0.8 * half) / w, (y0 + 0.8 * tall) / h))
            img0 = img
            # A greeting's bubble may cover a little of the red half.
            drawn = wait_for(lambda: (lambda d: d if d > 0.85 else None)(share("left")), STEP_TIMEOUT, 0.5)
            clear = share("right")
            check("picture: opaque where the picture is, see-through where it is clear",
                  (drawn or 0) > 0.85 and clear < 0.02,
                  f"left drawn {drawn}, right drawn {clear:.3f}, picture at {img0}, window {client_windows(display).get(pet)}")
            if shot:
                subprocess.run(["/usr/bin/import", "-display", display, "-window", "root",
                                os.path.splitext(shot)[0] + "-picture.png"])
        finally:
            app.kill()
        pet_under_window_manager(exe, root, display, "picture")

        store_settings(db, petPicture="custom_img_已删除")
        app = App(exe, root, display, os.path.join(root, "probe-picture-gone.jsonl"))
        try:
            report = wait_for(lambda: (lambda r: r if ".pet-cat-box" in r.get("rects", {}) else None)(app.pet_report()),
                              LOAD_TIMEOUT, 1) or {}
            check("picture: a picture no longer stored leaves the 3D cat",
                  ".pet-cat-box" in report.get("rects", {}) and ".pet-picture-box" not in report.get("rects", {}),
                  str(report.get("rects")))
        finally:
            app.kill()


def chat_run(exe, root, display):
    """One streamed answer in the AI chat tab, from the loopback model server."""
    here = os.path.dirname(os.path.abspath(__file__))
    serve = os.path.normpath(os.path.join(
        here, "../../../../../frontend/src/companion/messenger/testing/serve.mjs"))
    server = subprocess.Popen(["node", serve], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        origin = server.stdout.readline().strip()
        check("the loopback model server starts", origin.startswith("http://127.0.0.1:"), origin)
        # The chat talks to the loopback server: no key is needed for a local address.
        db = os.path.join(root, "data", "io.kittora.Kittora", "kittora.db")
        con = sqlite3.connect(db)
        try:
            row = con.execute("SELECT value FROM settings WHERE key = 'app_settings'").fetchone()
            # No row yet: the back end reads every missing key as its default.
            stored = json.loads(row[0]) if row else {}
            stored.update(aiProvider="openai", aiBaseUrl=origin + "/ai/v1", aiModel="stream", aiApiKey="")
            con.execute("INSERT OR REPLACE INTO settings (key, value) VALUES ('app_settings', ?)",
                        (json.dumps(stored),))
            con.commit()
        finally:
            con.close()

        probe = os.path.join(root, "probe-chat.jsonl")
        app = App(exe, root, display, probe)
        try:
            check("both pages load for the chat run", bool(app.wait_reports("load", 2, LOAD_TIMEOUT)))
            by_view = {view: r["report"] for view, r in app.run_stage("chat", timeout=LOAD_TIMEOUT).items()}
            dash = by_view.get("dashboard", {})
            answer = dash.get("answer") or ""
            check("the AI chat tab shows the streamed answer from the model server",
                  "你好，世界！" in answer, repr(answer[:200]))
            events = dash.get("streamEvents", [])
            check("the dashboard got the stream as chunks and one end",
                  events.count("ai-stream-end") == 1 and events.count("ai-stream-chunk") >= 2, str(events))
            pet_events = by_view.get("pet", {}).get("streamEvents")
            check("the pet page gets none of the dashboard's stream events", pet_events == [], str(pet_events))
        finally:
            app.kill()
    finally:
        server.stdin.close()
        try:
            server.wait(10)
        except subprocess.TimeoutExpired:
            server.kill()


def stored_setting(db_path, key):
    """One field of the stored settings record (credentials are sealed there)."""
    con = sqlite3.connect(db_path)
    try:
        row = con.execute("SELECT value FROM settings WHERE key = 'app_settings'").fetchone()
        return json.loads(row[0]).get(key) if row else None
    finally:
        con.close()


def typing_run(exe, root, display):
    """Typed fast into one field, then straight on to the next and the save button: every key where it was typed."""
    probe = os.path.join(root, "probe-typing.jsonl")
    app = App(exe, root, display, probe)
    env = dict(app.env)
    db = os.path.join(root, "data", "io.kittora.Kittora", "kittora.db")
    try:
        check("both pages load for the typing run", bool(app.wait_reports("load", 2, LOAD_TIMEOUT)))
        wins = wait_for(lambda: (lambda w: w if len(w) >= 2 else None)(client_windows(display)), STEP_TIMEOUT)
        dash = next((g for g in (wins or {}).values() if g[0] >= 960), None)
        fields = lambda: app.run_stage("fields", views=("dashboard",)).get("dashboard", {}).get("report", {})
        strip = fields()
        boxes = [f["rect"] for f in strip.get("fields", [])]
        if not check("the AI settings strip shows its three fields and the save button",
                     dash is not None and len(boxes) == 3 and strip.get("save"), str(strip)[:300]):
            return
        centre = lambda r: (int(dash[2] + r["x"] + r["width"] / 2), int(dash[3] + r["y"] + r["height"] / 2))
        url, key = "http://127.0.0.1:18431/v1", "sk-order-0123456789"
        # No pause anywhere: 100 keys a second (faster than the page keeps up
        # with while the cat mirrors them), each click right after the last key.
        xdo(env, "mousemove", *centre(boxes[0]), "click", "1")
        xdo(env, "key", "--delay", "10", "ctrl+a")
        xdo(env, "type", "--delay", "10", url)
        xdo(env, "mousemove", *centre(boxes[1]), "click", "1")
        xdo(env, "type", "--delay", "10", key)
        xdo(env, "mousemove", *centre(strip["save"]), "click", "1")
        stored = wait_for(lambda: stored_setting(db, "aiBaseUrl") == url, STEP_TIMEOUT)
        check("the stored base address has every key typed", stored, repr(stored_setting(db, "aiBaseUrl")))
        shown = [f["value"] for f in fields().get("fields", [])]
        check("the key field holds the key and only the key", shown[1:2] == [key], str(shown))
    finally:
        app.kill()


def web_processes(pid):
    """The app's WebKit page processes (pids)."""
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        kids = subprocess.run(["ps", "-o", "pid=,comm=", "--ppid", str(p)], capture_output=True, text=True).stdout
        for line in kids.splitlines():
            kid, comm = line.split(None, 1)
            todo.append(int(kid))
            if comm.strip().startswith("WebKitWebProces"):
                out.append(int(kid))
    return sorted(out)


def unload_run(exe, root, display):
    """A hidden control centre gives its web process back and comes back on its tab when shown."""
    probe = os.path.join(root, "probe-unload.jsonl")
    # The test build waits 3 s hidden instead of a minute.
    app = App(exe, root, display, probe, {"KITTORA_TEST_UNLOAD_AFTER_MS": "3000", "G_MESSAGES_DEBUG": "Kittora"})
    log = os.path.join(root, "app.log")
    def log_lines(text):
        with open(log, errors="replace") as f:
            return [line for line in f if text in line]
    def page_runs():
        return len(log_lines("dashboard page: first bridge request"))
    try:
        check("both pages load for the unload run", bool(app.wait_reports("load", 2, LOAD_TIMEOUT)))
        # On a slow machine the time limit may start it before the pet has drawn.
        check("the pet page says it has drawn, and the control centre's page starts once",
              bool(wait_for(lambda: log_lines("pet page: drawn"), STEP_TIMEOUT))
              and len(log_lines("dashboard page: started")) == 1, str(log_lines("dashboard page: started")))
        wins = wait_for(lambda: (lambda w: w if len(w) >= 2 else None)(client_windows(display)), STEP_TIMEOUT)
        dash = next((w for w, g in (wins or {}).items() if g[0] >= 960), None)
        check("the control centre's window is found", dash is not None)
        if dash is None:
            return
        before = web_processes(app.pid)
        runs = wait_for(page_runs, LOAD_TIMEOUT) or 0
        dashboard_shows_header(app)
        todo = app.run_stage("todo", views=("dashboard",)).get("dashboard", {}).get("report", {})
        due = todo.get("dueAt")
        check("the dashboard adds a timed to-do", bool(due) and "喂猫咪吃晚饭" in " ".join(todo.get("todos", [])),
              str(todo))
        x = X11(display)
        x.send_delete_window(dash)
        x.close()
        one_fewer = lambda: (lambda now: now if len(now) == len(before) - 1 else None)(web_processes(app.pid))
        after = wait_for(one_fewer, LOAD_TIMEOUT)
        check("the hidden control centre's web process ends once it agreed to go", after is not None,
              f"before {before}, now {web_processes(app.pid)}")
        if due:
            # Loaded again, still hidden, ahead of the reminder: it fires on its minute.
            reminders = []
            def reminded():
                for r in app.run_stage("events", views=("pet",)).values():
                    events, times = r["report"].get("events", []), r["report"].get("eventTimes", [])
                    reminders.extend(dict(e, at=at) for e, at in zip(events, times)
                                     if e["event"] == "pet-reminder" and e["payload"].get("kind") == "todo")
                return reminders
            wait_for(reminded, (due / 1000 - time.time()) + LOAD_TIMEOUT, 1)
            late = (reminders[0]["at"] - due) / 1000 if reminders else None
            MEASURED["to-do reminder after its minute began, page unloaded before (s)"] = late
            # The to-do check runs every 10 s, as it does in a page that never went.
            check("the to-do reminds at its minute though its page was unloaded",
                  late is not None and 0 <= late <= 11 and reminders[0]["payload"].get("content") == "喂猫咪吃晚饭",
                  str(reminders[:1]))
            check("the control centre stayed hidden meanwhile", map_state(display, dash) == "IsUnMapped")
            check("with nothing due, the page is unloaded again", wait_for(one_fewer, LOAD_TIMEOUT) is not None)
        # A second start shows the running copy's control centre: the page loads again.
        runs = page_runs()
        shown_at = time.monotonic()
        subprocess.run([exe], env=app.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
        back = wait_for(lambda: page_runs() > runs, LOAD_TIMEOUT)
        MEASURED["control centre back after an unload (s)"] = round(time.monotonic() - shown_at, 2)
        check("shown again, the control centre's page runs again", bool(back))
        check("the window is shown", wait_for(lambda: map_state(display, dash) == "IsViewable", STEP_TIMEOUT))
        check("the page came back in a web process of its own",
              wait_for(lambda: len(web_processes(app.pid)) == len(before), STEP_TIMEOUT))
        dashboard_shows_header(app)
        again = app.run_stage("todo", views=("dashboard",)).get("dashboard", {}).get("report", {})
        check("it is back on its tab with the text typed into the to-do field",
              again.get("tabSelected") is True and again.get("field") == "还没写完的待办", str(again))
    finally:
        app.kill()


def damaged_run(exe, root, display):
    """A start on a data file with a table the program cannot mend: the stderr
    line stays, a dialog names the table and the file, the start ends with
    status 1 once the dialog is closed, and the file is exactly as it was."""
    root = os.path.join(root, "damaged")
    db_dir = os.path.join(root, "data", "io.kittora.Kittora")
    os.makedirs(db_dir)
    db_path = os.path.join(db_dir, "kittora.db")
    con = sqlite3.connect(db_path)
    con.executescript("CREATE TABLE key_stats (date TEXT NOT NULL, key_code TEXT NOT NULL, key_label TEXT NOT NULL, "
                      "count INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (date, key_code)); "
                      "INSERT INTO key_stats VALUES ('2026-02-01', 'A', 'A', 7); "
                      "CREATE VIEW daily_stats AS SELECT '2026-02-01' AS date, 7 AS key_count;")
    con.close()

    def data_files():
        return {name: open(os.path.join(db_dir, name), "rb").read()
                for name in sorted(os.listdir(db_dir)) if name.startswith("kittora.db")}

    before = data_files()
    app = App(exe, root, display, os.path.join(root, "probe.jsonl"))
    try:
        title = "Nimbi 无法启动"
        shown = lambda: next((w for w in run(["xdotool", "search", "--name", title], app.env).split()
                              if map_state(display, w) == "IsViewable"), None)
        wid = wait_for(shown, LOAD_TIMEOUT)
        check("a start on a damaged data file shows a dialog", bool(wid))
        reports = app.wait_reports("dialog", 1, STEP_TIMEOUT) or []
        rep = reports[0]["report"] if reports else {}
        said = f"数据文件 {db_path} 中的表 daily_stats（是视图而不是数据表）与本程序所需的结构不符"
        check("the dialog names the table and the data file in Chinese",
              rep.get("title") == title and rep.get("text") == title and rep.get("secondaryText", "").startswith(said),
              str(rep))
        with open(os.path.join(root, "app.log"), encoding="utf-8", errors="replace") as f:
            log = f.read()
        check("the stderr line says the same", f"failed to open sqlite db: {said}" in log, log[-2000:])
        check("the start waits for the dialog to be closed", app.alive())
        if wid:
            x11 = X11(display)
            x11.send_delete_window(int(wid))
            x11.close()
        code = app.wait_exit(STEP_TIMEOUT)
        check("closing the dialog ends the start with status 1", code == 1, f"status {code}")
        check("the data file is exactly as it was, and nothing was added beside it", data_files() == before,
              str(sorted(data_files())))
    finally:
        app.kill()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("exe")
    parser.add_argument("--keep", action="store_true", help="keep the temporary folder")
    parser.add_argument("--shot", help="save a screenshot of the screen with both windows")
    parser.add_argument("--only", help="run this one part (first, second, window-manager, picture, trails, chat, typing, "
                                       "unload, damaged, frozen, locked)")
    args = parser.parse_args()
    exe = os.path.abspath(args.exe)
    options_test(exe)
    # The page probe is built only into the test build (test/kittora beside the product).
    test_build = os.path.join(os.path.dirname(exe), "test", os.path.basename(exe))
    if os.path.exists(test_build):
        exe = test_build

    root = tempfile.mkdtemp(prefix="kittora-e2e-")
    n = free_display()
    display = f":{n}"
    xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "1920x1080x24", "-noreset", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        if not wait_for(lambda: os.path.exists(f"/tmp/.X11-unix/X{n}"), 10):
            check("Xvfb starts", False)
        else:
            parts = {"first": lambda: first_run(exe, root, display, args.shot),
                     "second": lambda: second_run(exe, root, display),
                     "window-manager": lambda: window_manager_run(exe, root, display),
                     "picture": lambda: picture_run(exe, root, display, args.shot),
                     "trails": lambda: no_trails_run(exe, root, display),
                     "chat": lambda: chat_run(exe, root, display),
                     "typing": lambda: typing_run(exe, root, display),
                     "unload": lambda: unload_run(exe, root, display),
                     "damaged": lambda: damaged_run(exe, root, display),
                     "frozen": lambda: frozen_run(exe, root, display),
                     "locked": lambda: locked_run(exe, root, display)}
            if args.only not in (None, "first", "unload", "damaged"):
                # The later parts change the settings the first start stored.
                app = App(exe, root, display, os.path.join(root, "probe-0.jsonl"))
                app.wait_reports("load", 2, LOAD_TIMEOUT)
                app.kill()
            for name, part in parts.items():
                if not args.only or args.only == name:
                    part()
    finally:
        xvfb.terminate()
        xvfb.wait()
        if not args.keep:
            shutil.rmtree(root, ignore_errors=True)
        else:
            print(f"kept {root}")

    for key, value in MEASURED.items():
        print(f"measured  {key}: {value}")
    print(f"{PASSED} passed, {FAILED} failed")
    return 1 if FAILED else 0


if __name__ == "__main__":
    sys.exit(main())
