#!/usr/bin/env python3
"""Memory and CPU of the running app, measured on the real process tree.

Starts the app (the product build, build/kittora) under a private Xvfb with a
fresh data folder and measures, per process (the app, WebKit's network
process, the two page processes) and in all:

  - PSS (from /proc/PID/smaps_rollup),
  - CPU as % of one core over a window (utime + stime from /proc/PID/stat),

in these states: control centre shown and idle; hidden (closed with its ✕)
and idle; hidden for more than a minute (its page has been unloaded: its web
process is gone); typing at about 400 keys a minute; the cat asleep (the
sleep delay is set to one minute); the control centre shown again after its
page was unloaded (with the seconds until its page ran again: its first
bridge request, from the app's debug log). Each line ends with the machine's load average: figures taken
on a busy machine are not comparable with a quiet one's. It also times the first cat frame after exec (the
pet window's middle covered by the drawing) on a warm second start.

    bench/app_bench.py [build/kittora] [--window 30] [--reopen N] [--long MINUTES]
                         [--webkit-memory] [--json FILE] [--shot PNG]
                         [--render-quality auto|full|software] [--display N]
                         [--only STATE,...] [--repeat N]

--display runs the private Xvfb on that display number (else a free one
drawn at random). --only measures just the states named (shown, hidden,
minute, typing, asleep; the others are still passed through, unmeasured) and
--repeat takes each measured window that many times in a row: on a noisy
machine the spread says how far one figure can be trusted.

--keep-loaded (with the test build, build/test/kittora) never unloads the
hidden control centre: the figures of a page kept loaded, for comparison.

--render-quality starts the app with that option (the cat's render tier and
GL compositing; auto by default).

--reopen then opens and closes the control centre N times (6 s open, 3 s
closed) and prints its page's PSS each time: memory kept per reopening shows
as a rising series.

--long keeps the control centre open for that many minutes afterwards and
prints PSS every minute (the figure that must not grow). Garbage collection
in the dashboard page makes it swing by tens of MB over a few minutes, so the
summary gives the low and high points of each third of the run: a page that
keeps memory shows as rising low points.

--webkit-memory (with the test build, build/test/kittora, whose pages allow
the inspector) adds WebKit's own account of the control centre's page during
--long: its memory timeline every minute (the JavaScript heap with garbage
not yet collected, and the rest) and the live JavaScript heap by class after
a collection at minute 4 (or halfway) and half a minute before the end
(bench/browser/webkit-memory.mjs). The inspector costs the
page some memory of its own: compare such runs with each other only.
"""
import argparse
import json
import os
import shutil
import socket
import sqlite3
import struct
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
from benchlib import CLK_TCK, cpu_ticks, e2e, pss_mb, start_xvfb, stop_xvfb, tree  # noqa: E402


def label_processes(pid):
    """{pid: label}: app, network, and the page processes in start order (pet, dashboard)."""
    procs = tree(pid)
    labels = {}
    pages = sorted(p for p, c in procs.items() if c.startswith("WebKitWebProces"))
    # The pet's page starts first and is never unloaded: the lowest number.
    names = ["pet page", "dashboard page"]
    for p, comm in procs.items():
        if p == pid:
            labels[p] = "app"
        elif comm.startswith("WebKitNetworkPr"):
            labels[p] = "network"
        elif p in pages:
            labels[p] = names[pages.index(p)] if len(pages) <= 2 else f"page {p}"
        else:
            labels[p] = comm
    return labels


def measure(app_pid, seconds):
    """{label: (pss MB, cpu % of a core)} over `seconds`, plus a total."""
    labels = label_processes(app_pid)
    before = {p: cpu_ticks(p) for p in labels}
    t0 = time.monotonic()
    time.sleep(seconds)
    dt = time.monotonic() - t0
    after = label_processes(app_pid)
    if set(after) != set(labels):
        gone = {labels[p] for p in set(labels) - set(after)}
        print(f"  processes changed during the window (gone: {sorted(gone)}): figures are not comparable",
              flush=True)
    result = {}
    for p, label in labels.items():
        cpu = (cpu_ticks(p) - before[p]) / CLK_TCK / dt * 100
        pss = pss_mb(p)
        if label in result:  # helpers of the same name add up
            pss += result[label][0]
            cpu += result[label][1]
        result[label] = (pss, cpu)
    result["total"] = (sum(v[0] for v in result.values()), sum(v[1] for v in result.values()))
    # The part of PSS that is the processes' own memory (heap, GL buffers), not
    # shared files: a process that ends moves its share of the libraries onto the others.
    result["total anon"] = (sum(pss_mb(p, "Pss_Anon:") + pss_mb(p, "Pss_Shmem:") for p in labels), 0.0)
    return result


def show(state, figures):
    cells = "  ".join(f"{k}: {v[0]:.0f} MB {v[1]:.1f}%" for k, v in figures.items())
    load = "/".join(f"{v:.1f}" for v in os.getloadavg())
    print(f"{state:<34} {cells}  (load {load})", flush=True)


def set_settings(db_path, **values):
    con = sqlite3.connect(db_path)
    try:
        row = con.execute("SELECT value FROM settings WHERE key = 'app_settings'").fetchone()
        settings = json.loads(row[0]) if row else {}
        settings.update(values)
        con.execute("INSERT OR REPLACE INTO settings (key, value) VALUES ('app_settings', ?)",
                    (json.dumps(settings, ensure_ascii=False),))
        con.commit()
    finally:
        con.close()


xwd_covered = e2e.drawn_share


class Run:
    def __init__(self, exe, root, display, extra_env=None, args=()):
        self.env = dict(os.environ, DISPLAY=display, XDG_DATA_HOME=os.path.join(root, "data"),
                        XDG_CONFIG_HOME=os.path.join(root, "config"), NO_AT_BRIDGE="1", **(extra_env or {}))
        self.display = display
        self.log = open(os.path.join(root, "app.log"), "ab")
        self.started = time.monotonic()
        self.session = subprocess.Popen(["dbus-run-session", "--", exe, *args], env=self.env,
                                        stdout=self.log, stderr=self.log)
        self.pid = e2e.wait_for(self._pid, 60)

    def _pid(self):
        out = subprocess.run(["ps", "-o", "pid=,comm=", "--ppid", str(self.session.pid)],
                             capture_output=True, text=True).stdout
        for line in out.splitlines():
            pid, comm = line.split(None, 1)
            if comm.strip() == "kittora":
                return int(pid)
        return None

    def windows(self):
        """(pet window, dashboard window) once both exist."""
        wins = e2e.client_windows(self.display)
        pet = next((w for w, g in wins.items() if g[0] < 960 and g[:2] != (10, 10)), None)
        dash = next((w for w, g in wins.items() if g[0] >= 960), None)
        return (pet, dash) if pet and dash else None

    def first_cat_frame(self, timeout=60):
        """Seconds from exec until the middle of the pet window is drawn."""
        def drawn():
            wins = self.windows()
            return wins and xwd_covered(self.display, wins[0], (0.35, 0.35, 0.65, 0.6)) > 0.2
        ok = e2e.wait_for(drawn, timeout, 0.02)
        return time.monotonic() - self.started if ok else None

    def stop(self):
        if self.pid:
            subprocess.run(["kill", str(self.pid)])
        try:
            self.session.wait(30)
        except subprocess.TimeoutExpired:
            self.session.kill()


def page_runs(root):
    """How many times the control centre's page has run (its first bridge request in the log)."""
    try:
        with open(os.path.join(root, "app.log"), errors="replace") as f:
            return f.read().count("dashboard page: first bridge request")
    except OSError:
        return 0


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def typist(env, stop, keys_per_minute=400):
    """Types letters at the given rate until `stop` is set."""
    delay = 60.0 / keys_per_minute
    letters = "asdfjkl"
    i = 0
    next_at = time.monotonic()
    while not stop.is_set():
        subprocess.run(["xdotool", "key", letters[i % len(letters)]], env=env)
        i += 1
        next_at += delay
        time.sleep(max(0.0, next_at - time.monotonic()))


def show_control_centre(run, exe, display, window):
    """A second start shows the running copy's control centre."""
    subprocess.run([exe], env=run.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
    e2e.wait_for(lambda: e2e.map_state(display, window) == "IsViewable", 30)


def close_control_centre(display, window):
    x = e2e.X11(display)
    x.send_delete_window(window)
    x.close()
    e2e.wait_for(lambda: e2e.map_state(display, window) == "IsUnMapped", 30)


def reopen(run, exe, display, window, times):
    """Opens and closes the control centre `times` times; its page's PSS (open, closed) each time."""
    page = next(p for p, label in label_processes(run.pid).items() if label == "dashboard page")
    series = []
    for i in range(times):
        show_control_centre(run, exe, display, window)
        time.sleep(6)
        shown = round(pss_mb(page))
        close_control_centre(display, window)
        time.sleep(3)
        closed = round(pss_mb(page))
        series.append((shown, closed))
        print(f"reopening {i + 1}: dashboard page {shown} MB open, {closed} MB closed", flush=True)
    return series


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("exe", nargs="?", default=os.path.join(HERE, "..", "build", "kittora"))
    parser.add_argument("--window", type=float, default=30, help="seconds per CPU window")
    parser.add_argument("--reopen", type=int, default=0, help="times to open and close the control centre")
    parser.add_argument("--long", type=float, default=0, help="minutes to keep measuring PSS")
    parser.add_argument("--webkit-memory", action="store_true",
                        help="with --long and the test build: WebKit's memory timeline of the control centre's page")
    parser.add_argument("--json", help="write the figures here")
    parser.add_argument("--shot", help="save the pet window (PNG) once the cat is drawn")
    parser.add_argument("--keep", action="store_true", help="keep the temporary folder (the app's log)")
    parser.add_argument("--keep-loaded", action="store_true",
                        help="with the test build: never unload the hidden control centre")
    parser.add_argument("--render-quality", choices=["auto", "full", "software"],
                        help="start the app with --render-quality")
    parser.add_argument("--display", type=int, help="X display number for the private Xvfb")
    parser.add_argument("--only", help="measure only these states: shown,hidden,minute,typing,asleep")
    parser.add_argument("--repeat", type=int, default=1, help="windows per measured state")
    args = parser.parse_args()
    only = set(args.only.split(",")) if args.only else None

    def state(key, label, figure_key, seconds):
        """Measures one state (unless left out by --only), --repeat times."""
        if only is not None and key not in only:
            return
        for i in range(args.repeat):
            figures[figure_key if i == 0 else f"{figure_key} ({i + 1})"] = f = measure(run.pid, seconds)
            show(label, f)

    exe = os.path.abspath(args.exe)

    root = tempfile.mkdtemp(prefix="kittora-bench-")
    xvfb, display = start_xvfb(args.display)
    figures = {}
    app_args = [f"--render-quality={args.render_quality}"] if args.render_quality else []
    try:
        # A cold start makes the data folder; the warm one is timed.
        cold = Run(exe, root, display, args=app_args)
        figures["first cat frame, cold (s)"] = cold.first_cat_frame()
        cold.stop()
        db = os.path.join(root, "data", "io.kittora.Kittora", "kittora.db")
        set_settings(db, catSleepMinutes=1)
        inspector = f"127.0.0.1:{free_port()}" if args.webkit_memory else None
        extra_env = {"WEBKIT_INSPECTOR_HTTP_SERVER": inspector,
                     "KITTORA_TEST_PROBE_FILE": os.path.join(root, "probe.jsonl")} if inspector else {}
        # The debug log says when the control centre's page runs (its first bridge request).
        extra_env["G_MESSAGES_DEBUG"] = "Kittora"
        if args.keep_loaded:
            extra_env["KITTORA_TEST_UNLOAD_AFTER_MS"] = "0"
        run = Run(exe, root, display, extra_env, app_args)
        frame = run.first_cat_frame()
        figures["first cat frame, warm (s)"] = frame
        print(f"first cat frame after exec: cold {figures['first cat frame, cold (s)']}, warm {frame} s", flush=True)
        wins = e2e.wait_for(run.windows, 60)
        time.sleep(10)  # past the start-up work
        if args.shot:
            xwd = subprocess.run(["xwd", "-display", display, "-id", str(wins[0]), "-silent"], capture_output=True)
            subprocess.run(["convert", "xwd:-", args.shot], input=xwd.stdout)
        state("shown", "control centre shown, idle", "shown, idle", args.window)

        close_control_centre(display, wins[1])
        closed_at = time.monotonic()
        time.sleep(2)
        state("hidden", "control centre hidden, idle", "hidden, idle", args.window)
        # A control centre hidden for a minute gives its memory back (asked at 60 s).
        time.sleep(max(0.0, 70 - (time.monotonic() - closed_at)))
        state("minute", "control centre hidden > 1 min", "hidden over a minute", min(args.window, 10))

        stop = threading.Event()
        t = threading.Thread(target=typist, args=(run.env, stop))
        t.start()
        time.sleep(2)
        try:
            state("typing", "typing ~400 kpm, hidden", "typing 400 kpm", args.window)
        finally:
            stop.set()
            t.join()

        time.sleep(70)  # the sleep delay is one minute
        state("asleep", "asleep, hidden", "asleep", args.window)

        # Shown again: an unloaded page loads on its tab.
        runs = page_runs(root)
        shown_at = time.monotonic()
        show_control_centre(run, exe, display, wins[1])
        back = None if args.keep_loaded else e2e.wait_for(lambda: page_runs(root) > runs, 60, 0.02)
        figures["shown again, page back (s)"] = back_s = round(time.monotonic() - shown_at, 2) if back else None
        print(f"control centre shown again: its page ran again after {back_s} s"
              if runs and back else "control centre shown again: its page had stayed loaded", flush=True)
        time.sleep(10)
        figures["shown again, idle"] = f = measure(run.pid, args.window)
        show("control centre shown again, idle", f)
        close_control_centre(display, wins[1])

        if args.reopen:
            figures["dashboard page PSS (MB) after each reopening, open and closed"] = reopen(
                run, exe, display, wins[1], args.reopen)

        if args.long:
            # Back to the control centre: a second start shows it.
            show_control_centre(run, exe, display, wins[1])
            start = time.monotonic()
            series = []
            timeline = None
            if inspector:
                seconds = round(args.long * 60)
                timeline = subprocess.Popen(
                    ["node", "bench/browser/webkit-memory.mjs", inspector, "dashboard", str(seconds), "60",
                     ",".join(str(s) for s in sorted({min(240, seconds // 2), seconds - 30}))],
                    cwd=os.path.join(HERE, ".."))
            while time.monotonic() - start < args.long * 60:
                time.sleep(60)
                labels = label_processes(run.pid)
                pss = {label: 0.0 for label in labels.values()}
                for p, label in labels.items():
                    pss[label] += pss_mb(p)
                minute = round((time.monotonic() - start) / 60)
                series.append((minute, round(sum(pss.values()))))
                print(f"minute {minute}: PSS {sum(pss.values()):.0f} MB  "
                      + "  ".join(f"{k}: {v:.0f}" for k, v in pss.items()), flush=True)
            if timeline:
                timeline.wait()
            figures["PSS by minute, control centre shown"] = series
            thirds = [series[i * len(series) // 3:(i + 1) * len(series) // 3] for i in range(3)]
            for part in (t for t in thirds if t):
                totals = [total for _, total in part]
                print(f"minutes {part[0][0]}-{part[-1][0]}: PSS low {min(totals)} MB, high {max(totals)} MB",
                      flush=True)
        run.stop()
    finally:
        stop_xvfb(xvfb)
        if args.keep:
            print(f"kept {root}")
        else:
            shutil.rmtree(root, ignore_errors=True)
    if args.json:
        with open(args.json, "w") as f:
            json.dump(figures, f, indent=1, ensure_ascii=False)
    return 0


if __name__ == "__main__":
    sys.exit(main())
