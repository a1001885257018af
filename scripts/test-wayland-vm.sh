#!/usr/bin/env bash
# Kittora on a real Wayland session: builds a Debian 12 guest (debootstrap
# from this machine's Debian mirror, Debian's kernel), boots it under QEMU's
# emulator with the package under test on a 9p share, and runs the guest-side
# checks of packaging/linux/tests/wayland/guest-tests/session_test.py there:
# sway with libinput, uinput keyboard and mice, foot and xterm, consent
# through the control centre, user switching, removal of the package.
#
# Usage: scripts/test-wayland-vm.sh [PACKAGE.deb]
#   Without an argument the package is built (scripts/package.sh).
#   KITTORA_VM_KEEP_IMAGE=1 keeps the guest image in build/wayland-vm for the
#   next run of the same package; by default it is built afresh and removed.
# Skips (exit 0, with the reason) when QEMU, debootstrap or root rights are
# missing. Takes about 7-12 minutes (image 2-3, guest 4-5 here).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
tests=$root/packaging/linux/tests/wayland

skip() {
  echo "wayland vm test: skipped: $*"
  exit 0
}
for tool in qemu-system-x86_64 qemu-img debootstrap mkfs.ext4; do
  command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed (scripts/setup.sh installs it)"
done
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  sudo -n true 2>/dev/null || skip "building the guest needs root (debootstrap, chroot) and sudo asks for a password"
  SUDO="sudo -n"
fi

if [ $# -ge 1 ]; then
  deb=$(realpath "$1")
else
  scripts/package.sh >/dev/null
  deb=$(ls "$root"/build/package/kittora_*_amd64.deb | head -n1)
fi
[ -f "$deb" ] || { echo "wayland vm test: no package at $deb" >&2; exit 1; }

work=$root/build/wayland-vm
# The image holds the package's dependencies and the guest's own set-up.
key=$( { dpkg-deb -f "$deb" Depends; cat "$tests/image.sh" "$tests"/guest/*; } | sha256sum | cut -c1-16)
image=$work/image-$key
run=$work/run
mkdir -p "$work"
for old in "$work"/image-*; do
  [ -e "$old" ] && [ "$old" != "$image" ] && $SUDO rm -rf "$old"
done
if [ ! -f "$image/root.img" ] || [ "${KITTORA_VM_KEEP_IMAGE:-0}" != 1 ]; then
  echo "wayland vm test: building the guest image"
  t0=$(date +%s)
  $SUDO "$tests/image.sh" "$deb" "$image"
  echo "wayland vm test: image built in $(( $(date +%s) - t0 )) s"
fi

$SUDO rm -rf "$run"
mkdir -p "$run/share/out" "$run/share/guest"
cp "$deb" "$run/share/kittora.deb"
cp "$tests"/guest-tests/*.py "$run/share/guest/"
qemu-img create -q -f qcow2 -F raw -b "$image/root.img" "$run/overlay.qcow2"

echo "wayland vm test: booting the guest (console: $run/console.log)"
t0=$(date +%s)
status=0
timeout 20m qemu-system-x86_64 -accel tcg,thread=multi -cpu max -m 4096 -smp 4 \
  -kernel "$image/vmlinuz" -initrd "$image/initrd.img" \
  -append "console=ttyS0 root=/dev/vda rw quiet systemd.show_status=0" \
  -drive "file=$run/overlay.qcow2,if=virtio,format=qcow2" \
  -virtfs "local,path=$run/share,mount_tag=share,security_model=none,id=share" \
  -nic none -display none -monitor none -serial "file:$run/console.log" -no-reboot || status=$?
echo "wayland vm test: the guest ran $(( $(date +%s) - t0 )) s (qemu status $status)"
# The console and the guest's logs stay in $run/share/out for reading a failure.
rm -f "$run/overlay.qcow2"
[ "${KITTORA_VM_KEEP_IMAGE:-0}" = 1 ] || $SUDO rm -rf "$image"

results=$run/share/out/results.json
if [ ! -f "$results" ]; then
  echo "wayland vm test: the guest left no results; the end of its console:" >&2
  tail -n 40 "$run/console.log" >&2 || true
  exit 1
fi
python3 - "$results" <<'EOF'
import json, sys
results = json.load(open(sys.argv[1], encoding="utf-8"))
failed = [r for r in results if not r["ok"]]
for r in results:
    print(("ok   " if r["ok"] else "FAIL ") + r["name"] + ("" if r["ok"] else f" -- {r['detail']}"))
ran = any(r["name"] == "the session test ran to its end" and r["ok"] for r in results)
print(f"wayland vm test: {len(results) - len(failed)} of {len(results)} checks passed")
sys.exit(0 if ran and not failed else 1)
EOF
