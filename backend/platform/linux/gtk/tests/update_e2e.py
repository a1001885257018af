#!/usr/bin/env python3
"""End-to-end test of the self-update on the real `kittora` executable.

A copy of the built program runs under Xvfb from a temporary folder. Its
update source is a manifest on a local server naming a signed copy of the
same build with its signature file beside it (signed as version 9.9.9 with a
key pair made here, served over https with a certificate made here; the program is pointed at both through its test
hooks KITTORA_TEST_UPDATE_CA_FILE and KITTORA_TEST_UPDATE_PUBLIC_KEY). The
dashboard's silent check opens the update dialog, the page probe presses
"立即更新并重启", and the test sees the old process exit 0, the signed file in
the program's place, a new process come up and load its pages, and the
".old" file removed by that new process.

Usage: update_e2e.py path/to/kittora [--keep]
Needs Xvfb, dbus-run-session, openssl, and sign-release and kittora-headless
beside kittora.
"""
import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import app_e2e  # noqa: E402  (the check tally, waits, display numbers)
from app_e2e import check, free_display, wait_for  # noqa: E402

LOAD_TIMEOUT = 180
STEP_TIMEOUT = 60
APP_ID = "io.kittora.Kittora"


def processes_running(path):
    """Pids whose program is `path` (as started) and that have not ended."""
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                argv0 = f.read().split(b"\0")[0].decode(errors="replace")
            with open(f"/proc/{pid}/stat") as f:
                state = f.read().rsplit(")", 1)[1].split()[0]
        except OSError:
            continue
        if argv0 == path and state != "Z":
            found.append(int(pid))
    return found


def reports(probe):
    try:
        with open(probe) as f:
            return [json.loads(line) for line in f if line.strip()]
    except (OSError, ValueError):
        return []


def headless_call(headless, data_dir, env, requests):
    lines = "".join(json.dumps({"id": i + 1, "cmd": cmd, "args": args}) + "\n" for i, (cmd, args) in enumerate(requests))
    out = subprocess.run([headless, "--data-dir", data_dir], input=lines, capture_output=True, text=True,
                         env=env, timeout=120).stdout
    answers = {}
    for line in out.splitlines():
        msg = json.loads(line)
        if "id" in msg:
            answers[msg["id"]] = msg
    return [answers.get(i + 1) for i in range(len(requests))]


def run_update(exe, build, root, display):
    """`exe` is the program to update; `build` holds sign-release and kittora-headless."""
    sign = os.path.join(build, "sign-release")
    headless = os.path.join(build, "kittora-headless")

    app_dir = os.path.join(root, "app")
    www = os.path.join(root, "www")
    os.makedirs(app_dir)
    os.makedirs(www)
    program = os.path.join(app_dir, "kittora")
    shutil.copy2(exe, program)
    os.chmod(program, 0o755)

    # The release: this very build, signed with a key made for the test.
    key_out = subprocess.run([sign, "keygen", os.path.join(root, "secret.key")], capture_output=True, text=True)
    public_key = next((l.split()[-1] for l in key_out.stdout.splitlines() if l.startswith("public key:")), "")
    if not check("test key pair made", len(public_key) == 64, key_out.stderr):
        return
    release_name = "kittora-9.9.9-linux-x86_64"
    release = os.path.join(www, release_name)
    shutil.copy2(exe, release)
    signed = subprocess.run([sign, "sign", os.path.join(root, "secret.key"), release, "linux-x86_64", "9.9.9"],
                            capture_output=True, text=True)
    if not check("release signed", signed.returncode == 0 and os.path.exists(release + ".sig"), signed.stderr):
        return
    with open(release, "rb") as f:
        release_bytes = f.read()

    cert, key = os.path.join(root, "cert.pem"), os.path.join(root, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1",
                    "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", cert],
                   check=True, capture_output=True)
    server_script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..", "updater",
                                 "testing", "release_server.py")
    server = subprocess.Popen([sys.executable, server_script, "--cert", cert, "--key", key, "--root", www, "--http"],
                              stdout=subprocess.PIPE, text=True)
    keeper = None
    started = []
    try:
        https_port = int(server.stdout.readline().split()[1])
        http_port = int(server.stdout.readline().split()[1])
        with open(os.path.join(www, "manifest.json"), "w") as f:
            json.dump({"version": "9.9.9", "url": f"https://127.0.0.1:{https_port}/files/{release_name}",
                       "size": len(release_bytes), "notes": "端到端测试版本"}, f)

        env = dict(os.environ)
        env.update({
            "DISPLAY": display,
            "XDG_DATA_HOME": os.path.join(root, "data"),
            "XDG_CONFIG_HOME": os.path.join(root, "config"),
            "NO_AT_BRIDGE": "1",
        })
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        data_dir = os.path.join(root, "data", APP_ID)
        got = headless_call(headless, data_dir, env, [("get_settings", {})])[0]
        settings = got["ok"]
        settings["updateFeedUrl"] = f"http://127.0.0.1:{http_port}/files/manifest.json"
        saved = headless_call(headless, data_dir, env, [("update_settings", {"settings": settings})])[0]
        if not check("update source set", saved is not None and "ok" in saved, str(saved)):
            return

        # A session bus that outlives the first process: the restarted one
        # keeps using it.
        bus_file = os.path.join(root, "bus")
        bus_log = open(os.path.join(root, "bus.log"), "ab")
        keeper = subprocess.Popen(["dbus-run-session", "--", "sh", "-c",
                                   'echo "$DBUS_SESSION_BUS_ADDRESS" > "$0.tmp"; mv "$0.tmp" "$0"; exec sleep 100000',
                                   bus_file], stdout=bus_log, stderr=bus_log, start_new_session=True)
        wait_for(lambda: os.path.exists(bus_file), 15)
        with open(bus_file) as f:
            env["DBUS_SESSION_BUS_ADDRESS"] = f.read().strip()

        probe = os.path.join(root, "probe.jsonl")
        env.update({
            "KITTORA_TEST_PROBE_FILE": probe,
            "KITTORA_TEST_UPDATE_CA_FILE": cert,
            "KITTORA_TEST_UPDATE_PUBLIC_KEY": public_key,
        })
        log = open(os.path.join(root, "app.log"), "ab")
        first = subprocess.Popen([program], env=env, stdout=log, stderr=log)
        started.append(first.pid)

        loaded = lambda: [r for r in reports(probe) if r["stage"] == "load" and r["view"] == "dashboard"]
        if not check("dashboard loads", wait_for(loaded, LOAD_TIMEOUT)):
            return
        first_started_at = loaded()[0]["startedAt"]

        with open(probe + ".request.tmp", "w") as f:
            f.write("update")
        os.rename(probe + ".request.tmp", probe + ".request")
        update = wait_for(lambda: [r for r in reports(probe) if r["stage"] == "update" and r["view"] == "dashboard"],
                          STEP_TIMEOUT + 60)
        report = update[0]["report"] if update else {}
        dialog = report.get("dialog") or ""
        check("silent check opens the update dialog",
              "发现新版本 v9.9.9" in dialog and "当前版本 v3.2.8" in dialog and "端到端测试版本" in dialog, dialog)
        if not check("upgrade pressed", report.get("pressed") is True, json.dumps(report, ensure_ascii=False)):
            return

        try:
            code = first.wait(STEP_TIMEOUT + 120)
        except subprocess.TimeoutExpired:
            code = None
        check("old process exits 0 after the update", code == 0, f"exit {code}")
        with open(program, "rb") as f:
            installed = f.read()
        check("signed release in the program's place", installed == release_bytes)
        check("program stays executable", os.access(program, os.X_OK))

        fresh = wait_for(lambda: [p for p in processes_running(program) if p not in started], STEP_TIMEOUT)
        started.extend(fresh or [])
        check("new process comes up", bool(fresh))
        check("new process loads its pages",
              wait_for(lambda: [r for r in loaded() if r["startedAt"] != first_started_at], LOAD_TIMEOUT))
        check(".old removed by the new process", wait_for(lambda: not os.path.exists(program + ".old"), STEP_TIMEOUT))
        check("no staging file left", not os.path.exists(os.path.join(app_dir, "nimbi_update_staging"))
              and not os.path.exists(os.path.join(app_dir, "nimbi_update_staging.sig")))

        for pid in fresh or []:
            os.kill(pid, signal.SIGTERM)
        check("new process exits on SIGTERM",
              wait_for(lambda: not [p for p in processes_running(program) if p in (fresh or [])], STEP_TIMEOUT))
    finally:
        for pid in started:
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        server.kill()
        server.wait()
        if keeper:
            # The bus daemon and what it started share the keeper's group.
            try:
                os.killpg(keeper.pid, signal.SIGTERM)
            except OSError:
                pass
            keeper.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("exe")
    parser.add_argument("--keep", action="store_true", help="keep the temporary folder")
    args = parser.parse_args()
    exe = os.path.abspath(args.exe)
    build = os.path.dirname(exe)
    # The test hooks (page probe, local CA and key) are built only into the test build.
    test_build = os.path.join(os.path.dirname(exe), "test", os.path.basename(exe))
    if os.path.exists(test_build):
        exe = test_build

    root = tempfile.mkdtemp(prefix="kittora-update-e2e-")
    n = free_display()
    display = f":{n}"
    xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "1920x1080x24", "-noreset", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        if not wait_for(lambda: os.path.exists(f"/tmp/.X11-unix/X{n}"), 10):
            check("Xvfb starts", False)
        else:
            run_update(exe, build, root, display)
    finally:
        xvfb.terminate()
        xvfb.wait()
        if not args.keep:
            shutil.rmtree(root, ignore_errors=True)
        else:
            print(f"kept {root}")
    print(f"{app_e2e.PASSED} passed, {app_e2e.FAILED} failed")
    return 1 if app_e2e.FAILED else 0


if __name__ == "__main__":
    sys.exit(main())
