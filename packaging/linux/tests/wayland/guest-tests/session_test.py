#!/usr/bin/env python3
"""Kittora's counting on a real Wayland session, run as root inside the test
guest (packaging/linux/tests/wayland). The user `tester` is logged in on tty1
(logind session on seat0) running sway with libinput; a second user, `other`,
is logged in on tty2. Kernel uinput devices stand in for a keyboard and two
mice (one with a high-resolution wheel); foot (native Wayland) and xterm
(XWayland) record what they receive. The package is installed with dpkg -i and
started inside the session; consent is given and taken back through the
control centre's own buttons, pressed over the accessibility bus, with the
real pkexec and helper (a polkit rule for the test user stands in for the
administrator's password). Counts are read from Kittora's database.

Usage: session_test.py SHARE   (SHARE holds kittora.deb; results go to SHARE/out)
"""
import fcntl
import glob
import json
import os
import pwd
import sqlite3
import subprocess
import sys
import time

import evdev.uinput as uinput_module
from evdev import UInput, ecodes as e

SHARE = sys.argv[1] if len(sys.argv) > 1 else "/mnt/share"
HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(SHARE, "out")
USER, OTHER = "tester", "other"
UID = pwd.getpwnam(USER).pw_uid
RUNTIME = f"/run/user/{UID}"
REC = "/tmp/kt"
DB = f"/home/{USER}/.local/share/io.kittora.Kittora/kittora.db"
RULE = "/etc/udev/rules.d/70-kittora-input.rules"
POLKIT_RULE = "/etc/polkit-1/rules.d/50-kittora-test.rules"
GRANT, REVOKE = "授权读取输入设备", "撤销输入设备授权"

results = []
started = time.monotonic()


def log(text):
    line = f"[{time.monotonic() - started:7.1f}s] {text}"
    print(line, flush=True)
    with open(os.path.join(OUT, "session.log"), "a", encoding="utf-8") as f:
        f.write(line + "\n")


def check(name, ok, detail=""):
    results.append({"name": name, "ok": bool(ok), "detail": str(detail)[:2000]})
    log(("ok   " if ok else "FAIL ") + name + (f" -- {detail}" if detail else ""))
    with open(os.path.join(OUT, "results.json"), "w", encoding="utf-8") as f:
        json.dump(results, f, ensure_ascii=False, indent=1)
    return ok


def wait_for(cond, timeout, step=0.25):
    deadline = time.monotonic() + timeout
    while True:
        value = cond()
        if value or time.monotonic() > deadline:
            return value
        time.sleep(step)


def run(args, **kw):
    return subprocess.run(args, capture_output=True, text=True, **kw)


# --- the session ---------------------------------------------------------

def session_of(user):
    out = run(["loginctl", "list-sessions", "--no-legend"]).stdout
    for line in out.splitlines():
        fields = line.split()
        if len(fields) >= 3 and fields[2] == user:
            props = run(["loginctl", "show-session", fields[0], "-p", "Seat", "-p", "Class"]).stdout
            if "Seat=seat0" in props and "Class=user" in props:
                return fields[0]
    return None


def session_active(session):
    return run(["loginctl", "show-session", session, "-p", "Active", "--value"]).stdout.strip() == "yes"


def sway_socket():
    socks = glob.glob(f"{RUNTIME}/sway-ipc.*.sock")
    return socks[0] if socks else None


def sway(*command, kind=None):
    args = ["swaymsg", "-s", sway_socket()]
    if kind:
        args += ["-t", kind]
    out = run(args + list(command))
    return out.stdout if out.returncode == 0 else None


def sway_json(kind):
    out = sway(kind=kind)
    return json.loads(out) if out else None


def user_env():
    env = {"XDG_RUNTIME_DIR": RUNTIME, "DBUS_SESSION_BUS_ADDRESS": f"unix:path={RUNTIME}/bus",
           "HOME": f"/home/{USER}", "LANG": "C.UTF-8"}
    sockets = sorted(glob.glob(f"{RUNTIME}/wayland-*[0-9]"))
    if sockets:
        env["WAYLAND_DISPLAY"] = os.path.basename(sockets[0])
    env["DISPLAY"] = ":0"
    return env


def as_user(args, timeout=300):
    env = [f"{k}={v}" for k, v in user_env().items()]
    return run(["runuser", "-u", USER, "--", "env"] + env + args, timeout=timeout)


def in_session(command):
    """Starts a program from the compositor: inside the user's login session."""
    return sway("exec", command) is not None


def atspi(verb, text, seconds=120):
    try:
        out = as_user(["env", f"KITTORA_ATSPI_SECONDS={seconds}", "python3", os.path.join(HERE, "atspi.py"), verb,
                       text], timeout=seconds + 60)
    except subprocess.TimeoutExpired:
        log(f"atspi {verb} {text}: no answer from the accessibility bus")
        return False
    log(f"atspi {verb} {text}: {out.stdout.strip()} {out.stderr.strip()[-300:]}")
    return out.returncode == 0


def kittora_pid():
    out = run(["pgrep", "-u", USER, "-x", "kittora"]).stdout.split()
    return int(out[0]) if out else None


def held_devices():
    """The input device nodes Kittora has open."""
    pid = kittora_pid()
    if pid is None:
        return []
    nodes = []
    for fd in glob.glob(f"/proc/{pid}/fd/*"):
        try:
            target = os.readlink(fd)
        except OSError:
            continue
        if target.startswith("/dev/input/event"):
            nodes.append(target)
    return sorted(nodes)


# --- what was counted ------------------------------------------------------

def counts():
    try:
        con = sqlite3.connect(f"file:{DB}?mode=ro", uri=True, timeout=5)
    except sqlite3.Error:
        return None
    try:
        row = con.execute("SELECT COALESCE(SUM(key_count),0), COALESCE(SUM(left_clicks),0), "
                          "COALESCE(SUM(right_clicks),0), COALESCE(SUM(middle_clicks),0), "
                          "COALESCE(SUM(scroll_count),0), COALESCE(SUM(mouse_distance_px),0) "
                          "FROM daily_stats").fetchone()
        keys = dict(con.execute("SELECT key_code, SUM(count) FROM key_stats GROUP BY key_code").fetchall())
    except sqlite3.Error:
        return None
    finally:
        con.close()
    return {"keys": row[0], "left": row[1], "right": row[2], "middle": row[3], "scroll": row[4],
            "distance": row[5], "per_key": keys}


def delta(before, after):
    d = {k: after[k] - before[k] for k in ("keys", "left", "right", "middle", "scroll", "distance")}
    per = {}
    for code, n in after["per_key"].items():
        if n != before["per_key"].get(code, 0):
            per[code] = n - before["per_key"].get(code, 0)
    d["per_key"] = per
    return d


def settled(before, expect_keys=None, quiet=4.0, timeout=40.0):
    """The counts once they have stopped moving: after `quiet` seconds without
    change (two of the app's flushes), or as soon as the expected key count has
    held that long."""
    deadline = time.monotonic() + timeout
    last = counts()
    since = time.monotonic()
    while time.monotonic() < deadline:
        time.sleep(0.5)
        now = counts()
        if now is None:
            continue
        if last is None or delta(last, now) != delta(last, last):
            last, since = now, time.monotonic()
            continue
        if time.monotonic() - since >= quiet and (expect_keys is None or now["keys"] - before["keys"] >= expect_keys
                                                  or time.monotonic() - since >= 2 * quiet):
            break
    return delta(before, last)


# --- devices ---------------------------------------------------------------

KEYBOARD_KEYS = list(range(e.KEY_ESC, e.KEY_MICMUTE + 1))


UI_SET_EVBIT = 0x40045564  # _IOW('U', 100, int)


def make_keyboard():
    """A keyboard the kernel repeats held keys of (EV_REP), as it does a real
    one's. python-evdev cannot ask for that: the bit is set on the uinput
    descriptor right after it is opened."""
    set_phys = uinput_module._uinput.set_phys

    def with_repeat(fd, phys):
        set_phys(fd, phys)
        fcntl.ioctl(fd, UI_SET_EVBIT, e.EV_REP)

    uinput_module._uinput.set_phys = with_repeat
    try:
        kb = UInput({e.EV_KEY: KEYBOARD_KEYS}, name="Kittora Test Keyboard", bustype=e.BUS_USB,
                    vendor=0x1d6b, product=0x0104)
    finally:
        uinput_module._uinput.set_phys = set_phys
    # The kernel's repeat, set far from the desktop's (600 ms, 25 a second):
    # 300 ms, then 10 a second.
    kb.write(e.EV_REP, e.REP_DELAY, 300)
    kb.write(e.EV_REP, e.REP_PERIOD, 100)
    kb.syn()
    return kb


def make_mouse(hires):
    rel = [e.REL_X, e.REL_Y, e.REL_WHEEL] + ([e.REL_WHEEL_HI_RES] if hires else [])
    return UInput({e.EV_KEY: [e.BTN_LEFT, e.BTN_RIGHT, e.BTN_MIDDLE], e.EV_REL: rel},
                  name="Kittora Test Mouse" + (" HiRes" if hires else ""), bustype=e.BUS_USB,
                  vendor=0x1d6b, product=0x0105 if hires else 0x0106)


def sway_has_input(name):
    inputs = sway_json("get_inputs") or []
    return any(i.get("name") == name for i in inputs)


def sway_takes(names, timeout=60):
    """Waits for sway to use these devices. Its libinput back end (wlroots
    0.15) may leave devices it has opened unannounced until the next udev
    event (at start-up, and after the session is resumed): a device plugged
    in and out again brings them in."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if wait_for(lambda: all(sway_has_input(n) for n in names), 5):
            return True
        UInput({e.EV_KEY: [e.BTN_LEFT], e.EV_REL: [e.REL_X, e.REL_Y]}, name="Kittora Test Nudge").close()
    return False


def tap(dev, codes, gap=0.03):
    for code in codes:
        dev.write(e.EV_KEY, code, 1)
        dev.syn()
        time.sleep(gap)
        dev.write(e.EV_KEY, code, 0)
        dev.syn()
        time.sleep(gap)


def hold(dev, code, seconds):
    dev.write(e.EV_KEY, code, 1)
    dev.syn()
    t0 = time.monotonic()
    time.sleep(seconds)
    dev.write(e.EV_KEY, code, 0)
    dev.syn()
    return time.monotonic() - t0


def click(dev, button, times):
    for _ in range(times):
        dev.write(e.EV_KEY, button, 1)
        dev.syn()
        time.sleep(0.03)
        dev.write(e.EV_KEY, button, 0)
        dev.syn()
        time.sleep(0.05)


def rel(dev, events):
    for code, value in events:
        dev.write(e.EV_REL, code, value)
    dev.syn()
    time.sleep(0.02)


# --- terminals -------------------------------------------------------------

def received(name):
    try:
        with open(f"{REC}/{name}.txt", "rb") as f:
            return f.read().decode("utf-8", "replace")
    except OSError:
        return ""


def focus(name):
    criteria = '[app_id="kt-foot"]' if name == "foot" else '[class="KtXterm"]'
    ok = sway(criteria, "focus") is not None
    time.sleep(0.3)
    return ok


def type_into(name, kb, codes, expect):
    """Types into a terminal; what it received (the new part)."""
    focus(name)
    start = len(received(name))
    tap(kb, codes)
    wait_for(lambda: len(received(name)) - start >= len(expect), 20)
    time.sleep(0.3)
    return received(name)[start:]


# AZERTY (the session's layout, fr): these key positions type "azqwsxedcrfvtgb".
FIFTEEN = [e.KEY_Q, e.KEY_W, e.KEY_A, e.KEY_Z, e.KEY_S, e.KEY_X, e.KEY_E, e.KEY_D, e.KEY_C, e.KEY_R,
           e.KEY_F, e.KEY_V, e.KEY_T, e.KEY_G, e.KEY_B]
FIFTEEN_TEXT = "azqwsxedcrfvtgb"


def letters_of(text):
    per = {}
    for ch in text:
        code = ch.upper()
        per[code] = per.get(code, 0) + 1
    return per


# --- the checks --------------------------------------------------------------

def main():
    os.makedirs(OUT, exist_ok=True)
    log("waiting for the test user's session and sway")
    session = wait_for(lambda: session_of(USER), 120)
    if not check("the test user has a logind session on seat0", session, run(["loginctl"]).stdout):
        return
    if not check("sway runs in that session", wait_for(sway_socket, 120), run(["cat", "/tmp/sway.log"]).stdout[-800:]):
        return
    other = wait_for(lambda: session_of(OTHER), 60)
    check("a second user is logged in on the same seat", other, run(["loginctl"]).stdout)

    os.makedirs(REC, exist_ok=True)
    os.chown(REC, UID, UID)
    kb = make_keyboard()
    mouse = make_mouse(False)
    hires = make_mouse(True)
    check("sway sees the uinput keyboard and mice",
          sway_takes([d.name for d in (kb, mouse, hires)]),
          json.dumps([i.get("name") for i in sway_json("get_inputs") or []]))
    in_session(f"foot --app-id=kt-foot python3 {HERE}/recorder.py {REC}/foot.txt")
    in_session(f"xterm -class KtXterm -e python3 {HERE}/recorder.py {REC}/xterm.txt")
    check("foot (Wayland) and xterm (XWayland) are recording",
          wait_for(lambda: all(os.path.exists(f"{REC}/{n}.txt.ready") for n in ("foot", "xterm")), 120),
          run(["cat", "/tmp/sway.log"]).stdout[-800:])
    warm = type_into("foot", kb, [e.KEY_Q], "a")
    check("the layout is AZERTY (KEY_Q types a)", warm == "a", repr(warm))

    out = run(["dpkg", "-i", os.path.join(SHARE, "kittora.deb")])
    if not check("dpkg -i installs the package", out.returncode == 0, (out.stdout + out.stderr)[-1500:]):
        return
    in_session(f"kittora >{REC}/kittora.log 2>&1")
    if not check("kittora starts in the session", wait_for(kittora_pid, 60)):
        return
    check("its database appears", wait_for(lambda: counts() is not None, 120))
    if not check("the control centre offers the consent button", atspi("find", GRANT, 300)):
        log(run(["cat", f"{REC}/kittora.log"]).stdout[-2000:])
        return

    # Before consent: XInput2 sees only what goes to X clients.
    before = counts()
    got_foot = type_into("foot", kb, FIFTEEN, FIFTEEN_TEXT)
    got_xterm = type_into("xterm", kb, FIFTEEN, FIFTEEN_TEXT)
    d = settled(before, 15)
    check("before consent: foot and xterm receive the typing",
          got_foot == FIFTEEN_TEXT and got_xterm == FIFTEEN_TEXT, f"{got_foot!r} {got_xterm!r}")
    check("before consent: typing in a Wayland program is not counted, X11 typing 15 of 15",
          d["keys"] == 15, d)
    check("before consent: X11 typing is counted with the session's layout (AZERTY)",
          d["per_key"] == letters_of(FIFTEEN_TEXT), d["per_key"])
    check("before consent: no input device is open", held_devices() == [], held_devices())

    # Consent without a polkit agent fails and installs nothing.
    atspi("press", GRANT)
    wait_for(lambda: run(["pgrep", "-x", "pkexec"]).returncode != 0, 60)
    time.sleep(2)
    check("without a polkit agent nothing is installed", not os.path.exists(RULE) and held_devices() == [],
          held_devices())
    check("kittora keeps running", kittora_pid() is not None)

    # The polkit rule stands in for the administrator's password.
    with open(POLKIT_RULE, "w") as f:
        f.write('polkit.addRule(function(action, subject) {\n'
                '  if (action.id == "io.kittora.Kittora.input-access" && subject.user == "tester")\n'
                '    return polkit.Result.YES;\n});\n')
    time.sleep(3)  # polkitd reloads its rules on a change of the folder
    grant()

    before = counts()
    got_foot = type_into("foot", kb, FIFTEEN, FIFTEEN_TEXT)
    d_foot = settled(before, 15)
    mid = counts()
    got_xterm = type_into("xterm", kb, FIFTEEN, FIFTEEN_TEXT)
    d_xterm = settled(mid, 15)
    check("after consent: typing in foot counts 15 of 15 with the AZERTY layout",
          got_foot == FIFTEEN_TEXT and d_foot["keys"] == 15 and d_foot["per_key"] == letters_of(FIFTEEN_TEXT),
          d_foot)
    check("after consent: typing in xterm counts 15 of 15, nothing twice",
          got_xterm == FIFTEEN_TEXT and d_xterm["keys"] == 15, d_xterm)

    mouse_checks(mouse, hires)
    kb = replug_checks(kb)
    repeat_checks(kb)
    layout_checks(kb)
    kb = user_switch_checks(kb, session, other)

    # Taking consent back: XInput2 again, at once.
    atspi("press", REVOKE)
    check("revoking removes the rule and closes the devices",
          wait_for(lambda: not os.path.exists(RULE) and held_devices() == [], 60), held_devices())
    before = counts()
    type_into("foot", kb, FIFTEEN[:5], FIFTEEN_TEXT[:5])
    type_into("xterm", kb, FIFTEEN[:5], FIFTEEN_TEXT[:5])
    d = settled(before, 5)
    check("after revoking: only X11 typing counts (5 of 10)", d["keys"] == 5, d)

    remove_checks(kb)


def grant():
    ok = atspi("press", GRANT)
    ok = ok and wait_for(lambda: os.path.exists(RULE) and len(held_devices()) >= 3, 90)
    check("consent through the control centre installs the rule and Kittora reads the devices", ok,
          f"rule={os.path.exists(RULE)} devices={held_devices()}")
    check("the control centre says all input is counted", atspi("find", "正在统计所有程序中的输入", 60))
    return ok


def mouse_checks(mouse, hires):
    # Clicks land on foot, where they do nothing.
    tree = sway_json("get_tree")
    rect = find_rect(tree, "kt-foot") if tree else None
    if rect:
        sway("seat", "seat0", "cursor", "set", str(rect["x"] + rect["width"] // 2), str(rect["y"] + rect["height"] // 2))
    time.sleep(0.5)
    before = counts()
    click(mouse, e.BTN_LEFT, 3)
    click(mouse, e.BTN_RIGHT, 2)
    click(hires, e.BTN_MIDDLE, 1)
    for step in (1, 1, -1):
        rel(mouse, [(e.REL_WHEEL, step)])
    for _ in range(3):  # a high-resolution wheel reports both axes: counted once
        rel(hires, [(e.REL_WHEEL_HI_RES, 120), (e.REL_WHEEL, 1)])
    rel(hires, [(e.REL_WHEEL_HI_RES, -60)])
    rel(hires, [(e.REL_WHEEL_HI_RES, -60), (e.REL_WHEEL, -1)])
    for _ in range(10):  # 1000 units back and forth, staying over foot
        rel(mouse, [(e.REL_X, 50)])
        rel(mouse, [(e.REL_X, -50)])
    d = settled(before)
    check("clicks count: 3 left, 2 right, 1 middle", (d["left"], d["right"], d["middle"]) == (3, 2, 1), d)
    check("wheels count: 3 plain notches and 4 high-resolution ones, none twice", d["scroll"] == 7, d)
    check("motion counts about 1 px per unit (1000 units)", 850 <= d["distance"] <= 1150, d)


def find_rect(node, app_id):
    if node.get("app_id") == app_id:
        return node.get("rect")
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        found = find_rect(child, app_id)
        if found:
            return found
    return None


def replug_checks(kb):
    name = kb.name
    held = len(held_devices())
    kb.close()
    check("unplugging the keyboard closes it", wait_for(lambda: len(held_devices()) == held - 1, 30),
          held_devices())
    kb = make_keyboard()
    sway_takes([name])
    check("a keyboard plugged in again is read", wait_for(lambda: len(held_devices()) == held, 30), held_devices())
    before = counts()
    got = type_into("foot", kb, FIFTEEN[:5], FIFTEEN_TEXT[:5])
    d = settled(before, 5)
    check("typing on the replugged keyboard counts 5 of 5", got == FIFTEEN_TEXT[:5] and d["keys"] == 5, d)
    return kb


def expected_repeats(held_s, delay_ms, rate):
    """Key-downs of a key held `held_s` seconds: the press and the repeats."""
    if rate <= 0:
        return 1
    after = held_s * 1000 - delay_ms
    return 1 + (int(after * rate / 1000) + 1 if after >= 0 else 0)


def repeat_checks(kb):
    # The desktop's settings (sway: 600 ms, 25 a second) differ from the
    # kernel's (300 ms, 10 a second).
    focus("foot")
    start = len(received("foot"))
    before = counts()
    held = hold(kb, e.KEY_B, 2.0)
    wait_for(lambda: False, 1.5)
    got = received("foot")[start:]
    d = settled(before)
    check("a held key counts as often as foot receives it (desktop's rate, not the kernel's)",
          got.count("b") > 1 and abs(d["per_key"].get("B", 0) - got.count("b")) <= 4,
          f"held {held:.2f}s, foot {got.count('b')}, counted {d['per_key']}")

    before = counts()
    held = hold(kb, e.KEY_LEFTSHIFT, 2.0)
    d = settled(before)
    want = expected_repeats(held, 600, 25)
    check("a held Shift repeats at the desktop's rate", abs(d["keys"] - want) <= 5,
          f"held {held:.2f}s, expected about {want}, counted {d}")

    sway("input", "type:keyboard", "repeat_rate", "0")
    time.sleep(1)
    start = len(received("foot"))
    before = counts()
    held = hold(kb, e.KEY_B, 2.0)
    time.sleep(1.5)
    got = received("foot")[start:]
    d = settled(before)
    check("with repeat turned off on the desktop a held key counts once", got == "b" and d["keys"] == 1,
          f"held {held:.2f}s, foot {got!r}, counted {d}")
    sway("input", "type:keyboard", "repeat_rate", "25")
    time.sleep(1)


def layout_checks(kb):
    sway("input", "type:keyboard", "xkb_switch_layout", "1")  # fr,us: now us
    time.sleep(1)
    before = counts()
    got = type_into("foot", kb, [e.KEY_Q, e.KEY_Q, e.KEY_W], "qqw")
    d = settled(before, 3)
    check("a layout switch made by the compositor is followed (us: KEY_Q counts Q)",
          got == "qqw" and d["per_key"] == {"Q": 2, "W": 1}, f"foot {got!r}, counted {d['per_key']}")
    sway("input", "type:keyboard", "xkb_switch_layout", "0")
    time.sleep(1)
    before = counts()
    got = type_into("foot", kb, [e.KEY_Q], "a")
    d = settled(before, 1)
    check("and the switch back (fr: KEY_Q counts A)", got == "a" and d["per_key"] == {"A": 1},
          f"foot {got!r}, counted {d['per_key']}")


def user_switch_checks(kb, session, other):
    if not check("user switch: a second session exists", other):
        return kb
    before = counts()
    run(["loginctl", "activate", other])
    check("the second user's session becomes the active one",
          wait_for(lambda: session_active(other) and not session_active(session), 30))
    time.sleep(1)
    tap(kb, [e.KEY_S, e.KEY_E, e.KEY_C, e.KEY_R, e.KEY_E, e.KEY_T])  # typed by the other user
    time.sleep(2)
    run(["loginctl", "activate", session])
    check("the test user's session is active again",
          wait_for(lambda: session_active(session) and not session_active(other), 30))
    wait_for(lambda: len(held_devices()) >= 3, 30)
    time.sleep(1)
    # The same keyboard, not plugged in anew: Kittora reads it again by itself.
    tap(kb, [e.KEY_D, e.KEY_D, e.KEY_D])
    d = settled(before, 3)
    check("another user's typing while their session is active is not counted",
          not any(k in d["per_key"] for k in "SECRT"), d["per_key"])
    check("counting resumes when our session is active again", d["per_key"].get("D") == 3, d["per_key"])
    # sway (wlroots 0.15) does not take its devices back when the session
    # returns: the keyboard is plugged in anew for the programs' sake.
    name = kb.name
    kb.close()
    kb = make_keyboard()
    check("sway takes the keyboard plugged in anew", sway_takes([name]))
    return kb


def remove_checks(kb):
    grant()
    out = run(["dpkg", "-r", "kittora"])
    check("dpkg -r kittora removes the package", out.returncode == 0, (out.stdout + out.stderr)[-1500:])
    check("removal takes back the rule", not os.path.exists(RULE))
    check("the running copy stops reading the devices", wait_for(lambda: held_devices() == [], 30), held_devices())
    before = counts()
    type_into("foot", kb, FIFTEEN[:5], FIFTEEN_TEXT[:5])
    type_into("xterm", kb, FIFTEEN[:5], FIFTEEN_TEXT[:5])
    d = settled(before, 5)
    check("after removal: the running copy counts only X11 typing again (5 of 10)", d["keys"] == 5, d)


if __name__ == "__main__":
    try:
        main()
    except Exception as exc:  # a crash of the driver is a failed check, with its trace
        import traceback
        check("the session test ran to its end", False, traceback.format_exc())
    else:
        check("the session test ran to its end", True)
    # Keep what helps to read a failure.
    for src in ("/tmp/sway.log", f"{REC}/kittora.log"):
        if os.path.exists(src):
            subprocess.run(["cp", src, OUT])
    subprocess.run(["sh", "-c", f"journalctl -b --no-pager > {OUT}/journal.txt 2>&1"])
    subprocess.run(["sync"])
