#!/usr/bin/env python3
"""The Windows installer as a user and an administrator's script use it, under Wine.

In a fresh Wine prefix: a silent install lands the program, the uninstaller,
the Start-menu shortcut and the uninstall entry (read back from the registry);
the installed program starts and, with no WebView2 runtime (as under Wine),
reports that and exits 0; an install over a running copy asks it to quit and
replaces it; a silent uninstall removes the program, the shortcut, the
uninstall entry and the "start with Windows" value and keeps the data folder;
a second install after that works, and an uninstall with /REMOVEDATA removes
the data folder and the pages' (WebView2's) folder under %LOCALAPPDATA% too.

Signing: with a throw-away code-signing certificate made here, the same
packaging command signs the program, the uninstaller inside the installer and
the installer (`osslsigncode verify` on all three, the uninstaller as the
signed installer installs it), and its password shows in no output; the
installer built without a certificate is unsigned and installs as before.

Prints one line per check and a final "N passed, N failed"; exits non-zero
on a failure.

The installer under test packs the test build (scripts/package-win.sh
--test-build), whose stand-in page engine keeps a copy running under Wine.

Usage: installer_test.py path/to/kittora-<version>-windows-x86_64-setup.exe [VERSION]
(VERSION defaults to the repository's version.json)
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "..", "..", "backend", "platform", "linux", "gtk", "tests"))
import app_e2e  # noqa: E402
from app_e2e import check, wait_for  # noqa: E402

WINE = "/usr/lib/wine/wine64"
WINESERVER = "/usr/lib/wine/wineserver"
UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Kittora"
RUN_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run"
RUN_VALUE = "KittoraDeskPet"
SHORTCUT = "Nimbi 桌宠.lnk"
DATA_FOLDER = "io.kittora.Kittora"
NO_RUNTIME = "Microsoft Edge WebView2"

class Prefix:
    """A fresh Wine prefix with its own server, for one run of the test, on
    the private X display `display` (the running copy has windows)."""

    def __init__(self, root, display):
        self.env = dict(os.environ, WINEPREFIX=os.path.join(root, "prefix"), WINEARCH="win64",
                        WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=", DISPLAY=display)
        self.env.pop("WAYLAND_DISPLAY", None)
        subprocess.run([WINE, "wineboot", "-i"], env=self.env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        # Wine's background processes would otherwise hold our pipes open.
        subprocess.run(["setsid", WINESERVER, "-p"], env=self.env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        user = self.env.get("USER") or "root"
        users = os.path.join(self.env["WINEPREFIX"], "drive_c", "users")
        found = [d for d in os.listdir(users) if d not in ("Public",)]
        self.home = os.path.join(users, user if user in found else found[0])
        self.install_dir = os.path.join(self.home, "AppData", "Local", "Programs", "Kittora")
        self.shortcut = os.path.join(self.home, "AppData", "Roaming", "Microsoft", "Windows", "Start Menu",
                                     "Programs", SHORTCUT)
        self.data_dir = os.path.join(self.home, "AppData", "Roaming", DATA_FOLDER)
        self.web_data_dir = os.path.join(self.home, "AppData", "Local", DATA_FOLDER, "webview")

    def run(self, *args, timeout=120):
        return subprocess.run([WINE, *args], env=self.env, stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=timeout)

    def spawn(self, *args):
        return subprocess.Popen([WINE, *args], env=self.env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)

    def reg_values(self, key):
        """The values under `key` as {name: text}, read from an export (UTF-16, so
        Chinese names survive), or None when the key does not exist."""
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "key.reg")
            done = self.run("reg", "export", key, subprocess.run(
                ["winepath", "-w", out], env=self.env, capture_output=True, text=True).stdout.strip(), "/y")
            if done.returncode != 0 or not os.path.exists(out):
                return None
            with open(out, "rb") as f:
                text = f.read().decode("utf-16")
        values = {}
        for line in text.splitlines():
            if line.startswith('"') and "=" in line:
                name, _, value = line.partition("=")
                values[name.strip('"')] = value.strip().strip('"').replace("\\\\", "\\").replace('\\"', '"')
        return values

    def run_value_present(self):
        values = self.reg_values(RUN_KEY) or {}
        return RUN_VALUE in values

    def close(self):
        subprocess.run([WINESERVER, "-k"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def install(prefix, setup):
    done = prefix.run(setup, "/S", timeout=300)
    return done.returncode == 0


def uninstall(prefix, *options):
    """Runs the uninstaller silently and waits until it has finished: it copies
    itself to a temporary folder and removes the program folder from there."""
    uninstaller = os.path.join(prefix.install_dir, "uninstall.exe")
    if not os.path.exists(uninstaller):
        return False
    prefix.run(uninstaller, "/S", *options)
    return wait_for(lambda: not os.path.exists(prefix.install_dir), 120)


def installed_checks(prefix, version, label):
    exe = os.path.join(prefix.install_dir, "kittora.exe")
    check(f"{label}: the program is installed under %LOCALAPPDATA%\\Programs\\Kittora", os.path.isfile(exe),
          prefix.install_dir)
    check(f"{label}: the uninstaller is beside it", os.path.isfile(os.path.join(prefix.install_dir, "uninstall.exe")))
    check(f"{label}: the Start-menu shortcut \"{SHORTCUT}\" exists", os.path.isfile(prefix.shortcut))
    values = prefix.reg_values(UNINSTALL_KEY)
    if not check(f"{label}: the uninstall entry exists under the current user's key", values is not None):
        return
    check(f"{label}: the entry names the program", values.get("DisplayName") == "Nimbi 桌宠", values)
    check(f"{label}: the entry carries the version", values.get("DisplayVersion") == version, values)
    check(f"{label}: the entry has a publisher and an icon",
          bool(values.get("Publisher")) and "kittora.exe" in values.get("DisplayIcon", ""), values)
    size = values.get("EstimatedSize", "")
    check(f"{label}: the entry has a size", size.startswith("dword:") and int(size[6:], 16) > 0, size)
    check(f"{label}: the entry's uninstaller is the installed one",
          "uninstall.exe" in values.get("UninstallString", "") and "/S" in values.get("QuietUninstallString", ""),
          values)


def starts_without_runtime(prefix):
    exe = os.path.join(prefix.install_dir, "kittora.exe")
    env_before = dict(prefix.env)
    # The notice is written to a file instead of shown in a message box that
    # waits for a click.
    notice = os.path.join(prefix.home, "notice.txt")
    prefix.env["KITTORA_TEST_NOTICE_FILE"] = subprocess.run(
        ["winepath", "-w", notice], env=prefix.env, capture_output=True, text=True).stdout.strip()
    try:
        done = prefix.run(exe, timeout=120)
    finally:
        prefix.env = env_before
    text = open(notice, encoding="utf-8").read() if os.path.exists(notice) else ""
    check("the installed program starts, says the WebView2 runtime is missing and exits 0",
          done.returncode == 0 and NO_RUNTIME in text, f"status {done.returncode}: {text[-400:]}")


def over_running_copy(prefix, setup, version):
    exe = os.path.join(prefix.install_dir, "kittora.exe")
    # The test build's stand-in page host keeps the program running without a
    # WebView2 runtime, as a user's running copy would.
    env_before = dict(prefix.env)
    prefix.env["KITTORA_TEST_PIPE"] = "kittora-installer-test"
    running = prefix.spawn(exe)
    prefix.env = env_before
    try:
        up = wait_for(lambda: running.poll() is None and os.path.exists(os.path.join(prefix.data_dir, "kittora.db")),
                      60)
        if not check("a copy of the installed program runs", up and running.poll() is None):
            return
        # NSIS keeps the packed file's modification time: a write shows in ctime.
        before = os.stat(exe).st_ctime_ns
        ok = install(prefix, setup)
        check("installing over a running copy succeeds", ok)
        ended = wait_for(lambda: running.poll() is not None, 60)
        check("the running copy was asked to quit and ended", ended is not None and running.poll() is not None)
        check("the program file was replaced", os.stat(exe).st_ctime_ns != before)
        installed_checks(prefix, version, "over a running copy")
    finally:
        if running.poll() is None:
            running.kill()


REPO = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..")


def authenticode_ok(path, cert):
    """Whether `path` carries an Authenticode signature that verifies with `cert` as its root."""
    done = subprocess.run(["osslsigncode", "verify", "-CAfile", cert, "-in", path], capture_output=True, text=True)
    return done.returncode == 0 and "Signature verification: ok" in done.stdout


def signed_build(root):
    """Packs the test build again with a throw-away certificate; the signed
    installer and the certificate, or None when osslsigncode is missing."""
    if not shutil.which("osslsigncode"):
        print("signing checks skipped (no osslsigncode; see scripts/setup.sh)")
        return None
    keys = os.path.join(root, "signing")
    os.makedirs(keys)
    key, cert, p12, password = (os.path.join(keys, n) for n in ("key.pem", "cert.pem", "cert.p12", "password"))
    secret = "throw-away-" + os.urandom(8).hex()
    with open(password, "w") as f:
        f.write(secret)
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                    "-days", "2", "-subj", "/CN=Kittora installer test", "-addext", "extendedKeyUsage=codeSigning",
                    "-addext", "keyUsage=digitalSignature"], check=True, capture_output=True)
    subprocess.run(["openssl", "pkcs12", "-export", "-inkey", key, "-in", cert, "-out", p12,
                    "-passout", "file:" + password], check=True, capture_output=True)
    dest = os.path.join(root, "signed")
    env = dict(os.environ, KITTORA_AUTHENTICODE_PKCS12=p12, KITTORA_AUTHENTICODE_PASSWORD_FILE=password)
    done = subprocess.run([os.path.join(REPO, "scripts", "package-win.sh"), "--no-build", "--test-build",
                           "--dest", dest], env=env, capture_output=True, text=True, timeout=600)
    check("the test build packs with a certificate", done.returncode == 0, done.stderr[-800:])
    check("the certificate's password shows in no output", secret not in done.stdout + done.stderr)
    setups = [f for f in os.listdir(dest) if f.endswith("-setup.exe")] if os.path.isdir(dest) else []
    programs = [f for f in os.listdir(dest) if f.endswith("-x86_64.exe")] if os.path.isdir(dest) else []
    if not check("it writes the installer and the program", len(setups) == 1 and len(programs) == 1, setups):
        return None
    setup = os.path.join(dest, setups[0])
    check("the installer is signed", authenticode_ok(setup, cert))
    check("the program beside it is signed", authenticode_ok(os.path.join(dest, programs[0]), cert))
    return setup, cert


def main():
    if len(sys.argv) not in (2, 3):
        print(__doc__.strip().splitlines()[-2], file=sys.stderr)
        return 2
    setup = os.path.abspath(sys.argv[1])
    if len(sys.argv) == 3:
        version = sys.argv[2]
    else:
        here = os.path.dirname(os.path.abspath(__file__))
        with open(os.path.join(here, "..", "..", "..", "version.json")) as f:
            version = json.load(f)["version"]
    root = tempfile.mkdtemp(prefix="kittora-installer-")
    prefix = None
    n = app_e2e.free_display()
    xvfb = subprocess.Popen(["Xvfb", f":{n}", "-screen", "0", "1920x1080x24", "-noreset", "-nolisten", "tcp"],
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        if not check("Xvfb starts", wait_for(lambda: os.path.exists(f"/tmp/.X11-unix/X{n}"), 30)):
            return 1
        signed = signed_build(root)
        prefix = Prefix(root, f":{n}")
        if signed:
            unsigned = subprocess.run(["osslsigncode", "verify", "-in", setup], capture_output=True, text=True)
            check("the installer built without a certificate is unsigned",
                  unsigned.returncode != 0 and "No signature found" in unsigned.stdout + unsigned.stderr)
        check("the silent install finishes with status 0", install(prefix, setup))
        installed_checks(prefix, version, "first install")
        starts_without_runtime(prefix)
        # The signed installer over the unsigned one: what it installs is signed.
        over_running_copy(prefix, signed[0] if signed else setup, version)
        if signed:
            for name in ("kittora.exe", "uninstall.exe"):
                check(f"the signed installer installs a signed {name}",
                      authenticode_ok(os.path.join(prefix.install_dir, name), signed[1]))

        # The user's data and "start with Windows" as the program leaves them.
        os.makedirs(prefix.data_dir, exist_ok=True)
        marker = os.path.join(prefix.data_dir, "kept.txt")
        with open(marker, "w") as f:
            f.write("statistics")
        os.makedirs(prefix.web_data_dir, exist_ok=True)
        web_marker = os.path.join(prefix.web_data_dir, "Local State")
        with open(web_marker, "w") as f:
            f.write("{}")
        prefix.run("reg", "add", RUN_KEY.replace("HKCU", "HKEY_CURRENT_USER"), "/v", RUN_VALUE, "/d",
                   '"' + "C:\\users\\x\\kittora.exe" + '"', "/f")
        check("the \"start with Windows\" value is set before uninstalling", prefix.run_value_present())

        check("the silent uninstall removes the program folder", uninstall(prefix))
        check("the shortcut is removed", not os.path.exists(prefix.shortcut))
        check("the uninstall entry is removed", prefix.reg_values(UNINSTALL_KEY) is None)
        check("the \"start with Windows\" value is removed", not prefix.run_value_present())
        check("the data folder is kept", os.path.isfile(marker))
        check("the pages' folder is kept", os.path.isfile(web_marker))

        check("a second install after the uninstall finishes", install(prefix, setup))
        installed_checks(prefix, version, "second install")
        check("the second install finds the kept data", os.path.isfile(marker))
        check("an uninstall with /REMOVEDATA removes the program folder", uninstall(prefix, "/REMOVEDATA"))
        check("and the data folder too", not os.path.exists(prefix.data_dir))
        check("and the pages' folder under %LOCALAPPDATA%",
              not os.path.exists(os.path.dirname(prefix.web_data_dir)), prefix.web_data_dir)
        check("and the uninstall entry", prefix.reg_values(UNINSTALL_KEY) is None)
    finally:
        if prefix:
            prefix.close()
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(root, ignore_errors=True)
    print(f"{app_e2e.PASSED} passed, {app_e2e.FAILED} failed")
    return 1 if app_e2e.FAILED else 0


if __name__ == "__main__":
    sys.exit(main())
