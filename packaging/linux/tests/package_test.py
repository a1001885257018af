#!/usr/bin/env python3
"""Test of the Debian package as a user gets it.

Checks the package with lintian (no errors) and its declared run-time
dependencies; unpacks it into a scratch root (dpkg -x) and validates the
installed desktop entry and AppStream metainfo; then starts the installed
executable on a private X display and session bus until both pages report
through the bridge, sees its windows carry the desktop entry's
StartupWMClass, and ends it with SIGTERM (status 0).

Usage: package_test.py path/to/kittora_<version>_<arch>.deb
"""
import configparser
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "..", "..", "backend", "platform", "linux", "gtk", "tests"))
import app_e2e  # noqa: E402
from app_e2e import App, check, wait_for  # noqa: E402

APP_ID = "io.kittora.Kittora"


def package_checks(deb, root):
    lint = subprocess.run(["lintian", "--no-tag-display-limit", deb], capture_output=True, text=True)
    errors = [line for line in lint.stdout.splitlines() if line.startswith("E:")]
    check("lintian reports no errors", lint.returncode in (0, 1) and not errors,
          "\n".join(errors) + lint.stderr[-500:])
    depends = subprocess.run(["dpkg-deb", "-f", deb, "Depends"], capture_output=True, text=True).stdout
    # What the executable links, as dpkg-shlibdeps found it.
    for lib in ("libwebkit2gtk-4.1-0", "libgtk-3-0", "libayatana-appindicator3-1", "libsqlite3-0",
                "libsodium23", "libxi6", "libevdev2", "libudev1", "libsystemd0", "libxkbcommon0",
                # not linked: the layouts, the consent prompt, the access helper's tools
                "xkb-data", "pkexec", "udev", "acl"):
        check(f"the package depends on {lib}", lib in depends, depends)
    # Every text is Chinese: one of two fonts with its characters.
    check("the package depends on a Chinese font",
          "fonts-noto-cjk | fonts-wqy-microhei" in [d.strip() for d in depends.split(",")], depends)

    subprocess.run(["dpkg", "-x", deb, root], check=True)
    desktop = os.path.join(root, "usr", "share", "applications", APP_ID + ".desktop")
    metainfo = os.path.join(root, "usr", "share", "metainfo", APP_ID + ".metainfo.xml")
    out = subprocess.run(["desktop-file-validate", desktop], capture_output=True, text=True)
    check("desktop-file-validate passes", out.returncode == 0 and not out.stdout.strip(), out.stdout)
    out = subprocess.run(["appstreamcli", "validate", "--no-net", metainfo], capture_output=True, text=True)
    check("appstreamcli validate passes", out.returncode == 0, out.stdout + out.stderr)
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..")
    with open(os.path.join(source, "version.json"), encoding="utf-8") as f:
        released = json.load(f)["date"]
    with open(metainfo, encoding="utf-8") as f:
        dates = re.findall(r'<release [^>]*date="([^"]*)"', f.read())
    check("the metainfo's release date is the version file's", dates == [released], str(dates))
    copyright_file = os.path.join(root, "usr", "share", "doc", "kittora", "copyright")
    with open(copyright_file, encoding="utf-8") as f:
        listed = dict(re.findall(r"^  (\S+) \S+: (.+)$", f.read(), re.M))
    # Every bundled package, with the licence its own package.json declares.
    frontend = os.path.join(source, "frontend")
    with open(os.path.join(frontend, "package-lock.json"), encoding="utf-8") as f:
        lock = json.load(f)["packages"]
    declared = {}
    for path, item in lock.items():
        if path and not item.get("dev") and not item.get("devOptional") and \
                os.path.exists(os.path.join(frontend, path, "package.json")):
            with open(os.path.join(frontend, path, "package.json"), encoding="utf-8") as f:
                manifest = json.load(f)
            declared[manifest["name"]] = manifest["license"]
    check("the copyright file lists every bundled package with its own licence",
          listed == declared and "three" in listed and "ISC" in listed.values(),
          str(sorted(set(listed.items()) ^ set(declared.items()))))
    for size in ("32x32", "128x128", "256x256"):
        icon = os.path.join(root, "usr", "share", "icons", "hicolor", size, "apps", APP_ID + ".png")
        info = subprocess.run(["identify", "-format", "%wx%h", icon], capture_output=True, text=True).stdout
        check(f"the {size} icon is in the hicolor theme at its size", info == size, info)
    helper = os.path.join(root, "usr", "libexec", "kittora", "kittora-input-access")
    check("the input access helper is installed executable at its fixed path",
          os.path.isfile(helper) and os.access(helper, os.X_OK), helper)
    policy = os.path.join(root, "usr", "share", "polkit-1", "actions", APP_ID + ".input-access.policy")
    with open(policy, encoding="utf-8") as f:
        check("the polkit action names the helper", "/usr/libexec/kittora/kittora-input-access" in f.read(), policy)
    refused = subprocess.run(["sh", helper, "--rules-dir=/tmp"], capture_output=True, text=True)
    check("the helper refuses anything but its two verbs", refused.returncode == 2, refused.stderr)
    entry = configparser.ConfigParser(interpolation=None)
    entry.optionxform = str
    entry.read(desktop, encoding="utf-8")
    return entry["Desktop Entry"]


def run_installed(root, entry):
    exe = os.path.join(root, "usr", "bin", entry["Exec"].split()[0])
    n = app_e2e.free_display()
    display = f":{n}"
    xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "1920x1080x24", "-noreset", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    app = None
    try:
        if not check("Xvfb starts", wait_for(lambda: os.path.exists(f"/tmp/.X11-unix/X{n}"), 10)):
            return
        home = os.path.join(root, "home")
        os.makedirs(home)
        # The product has no page probe; its debug log says when each page first
        # speaks through the bridge.
        os.environ["G_MESSAGES_DEBUG"] = "Kittora"
        app = App(exe, home, display, os.path.join(home, "probe.jsonl"))
        log_path = os.path.join(home, "app.log")

        def pages_seen():
            with open(log_path, errors="replace") as f:
                text = f.read()
            seen = sorted(v for v in ("pet", "dashboard") if f"{v} page: first bridge request" in text)
            return seen if len(seen) == 2 else None

        seen = wait_for(pages_seen, app_e2e.LOAD_TIMEOUT)
        check("the installed executable starts and both pages report through the bridge",
              seen == ["dashboard", "pet"], open(log_path, errors="replace").read()[-500:])
        # windows() lists the top-level windows whose class is ("kittora" "Kittora").
        check("the windows' class is the desktop entry's StartupWMClass",
              entry.get("StartupWMClass") == "Kittora" and wait_for(lambda: app_e2e.windows(display), 30),
              entry.get("StartupWMClass"))
        os.kill(app.pid, signal.SIGTERM)
        code = app.wait_exit(app_e2e.STEP_TIMEOUT)
        check("SIGTERM ends it with status 0", code == 0, f"status {code}")
    finally:
        if app:
            app.kill()
        xvfb.terminate()
        xvfb.wait()


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    deb = os.path.abspath(sys.argv[1])
    root = tempfile.mkdtemp(prefix="kittora-package-")
    try:
        entry = package_checks(deb, root)
        run_installed(root, entry)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    print(f"{app_e2e.PASSED} passed, {app_e2e.FAILED} failed")
    return 1 if app_e2e.FAILED else 0


if __name__ == "__main__":
    sys.exit(main())
