"""What the measurement scripts share: a private Xvfb, a program's process
tree, and each process's PSS and CPU time as /proc reports them.

The X11 helpers of the app's end-to-end test (window lookup, waiting for a
condition, a free display number) come with it as `e2e`.
"""
import os
import subprocess
import sys

REPO = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
sys.path.insert(0, os.path.join(REPO, "backend", "platform", "linux", "gtk", "tests"))
import app_e2e as e2e  # noqa: E402

CLK_TCK = os.sysconf("SC_CLK_TCK")


def start_xvfb(number=None):
    """A private 1920x1080 Xvfb on display `number` (else a free one), once its
    socket is there: (process, ":N"). Stop it with stop_xvfb."""
    n = number if number is not None else e2e.free_display()
    xvfb = subprocess.Popen(["Xvfb", f":{n}", "-screen", "0", "1920x1080x24", "-noreset", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if not e2e.wait_for(lambda: os.path.exists(f"/tmp/.X11-unix/X{n}"), 10):
        stop_xvfb(xvfb)
        raise SystemExit("Xvfb did not start")
    return xvfb, f":{n}"


def stop_xvfb(xvfb):
    xvfb.terminate()
    xvfb.wait()


def tree(pid):
    """pid and all its descendants, with their command names."""
    out, todo = {}, [pid]
    while todo:
        p = todo.pop()
        try:
            with open(f"/proc/{p}/comm") as f:
                out[p] = f.read().strip()
        except OSError:
            continue
        kids = subprocess.run(["ps", "-o", "pid=", "--ppid", str(p)], capture_output=True, text=True).stdout
        todo.extend(int(k) for k in kids.split())
    return out


def pss_mb(pid, field="Pss:"):
    """A field of /proc/PID/smaps_rollup in MB (0 for a process that is gone)."""
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith(field):
                    return int(line.split()[1]) / 1024
    except OSError:
        pass
    return 0.0


def cpu_ticks(pid):
    """utime + stime of the process, in clock ticks (0 for a process that is gone)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])
    except (OSError, IndexError):
        return 0
