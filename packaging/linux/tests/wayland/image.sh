#!/usr/bin/env bash
# Builds the guest of the Wayland test: a Debian 12 root file system
# (debootstrap, minbase) with Debian's kernel, sway, XWayland, foot, xterm,
# logind, polkit and the accessibility bus, plus the run-time dependencies of
# the package under test (the package itself is installed in the guest, with
# dpkg -i, by the test). Everything comes from the Debian mirror this
# machine's apt sources name.
#
# Usage: image.sh PACKAGE.deb OUT_DIR
# Writes OUT_DIR/vmlinuz, OUT_DIR/initrd.img and OUT_DIR/root.img (ext4).
# Needs root (debootstrap, chroot).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
deb=$(realpath "$1")
out=$2
[ "$(id -u)" -eq 0 ] || { echo "image.sh: must run as root" >&2; exit 2; }

# The first Debian mirror of the host's apt sources (deb822 or one-line form).
mirror() {
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk '/^URIs:/ { uri = $2 } /^Suites:/ && / bookworm( |$)/ && uri != "" { print uri; exit }' "$f"
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    awk '$1 == "deb" && $3 == "bookworm" { print $2; exit }' "$f"
  done
}
url=$(mirror | head -n1 || true)
[ -n "$url" ] || { echo "image.sh: no bookworm mirror in the apt sources" >&2; exit 2; }

rm -rf "$out"
mkdir -p "$out"
root=$out/root
cleanup() {
  for m in proc sys dev/pts dev; do
    mountpoint -q "$root/$m" && umount -l "$root/$m"
  done
  return 0
}
trap cleanup EXIT

debootstrap --variant=minbase bookworm "$root" "$url" >"$out/debootstrap.log" 2>&1 ||
  { tail -n 20 "$out/debootstrap.log" >&2; exit 1; }
mount -t proc proc "$root/proc"
mount -t sysfs sys "$root/sys"
mount --bind /dev "$root/dev"
mount --bind /dev/pts "$root/dev/pts"
cp /etc/resolv.conf "$root/etc/resolv.conf"
# No service starts inside the chroot.
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod +x "$root/usr/sbin/policy-rc.d"
# A small initrd that knows the virtual disk: faster to build than "most".
mkdir -p "$root/etc/initramfs-tools/conf.d"
echo MODULES=list >"$root/etc/initramfs-tools/conf.d/kittora-vm"
printf '%s\n' virtio_pci virtio_blk ext4 >>"$root/etc/initramfs-tools/modules"

in_root() { chroot "$root" env DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8 "$@"; }
guest_packages=(
  linux-image-amd64 initramfs-tools kmod systemd systemd-sysv udev dbus dbus-user-session libpam-systemd
  polkitd pkexec acl procps
  sway xwayland foot xterm libgl1-mesa-dri fonts-dejavu-core
  at-spi2-core python3 python3-evdev python3-pyatspi
)
{
  in_root apt-get update -q &&
  in_root apt-get install -y -q --no-install-recommends "${guest_packages[@]}" &&
  # The package's own dependencies, so that dpkg -i in the guest needs no network.
  in_root apt-get satisfy -y -q --no-install-recommends "$(dpkg-deb -f "$deb" Depends)" &&
  in_root apt-get clean
} >"$out/apt.log" 2>&1 || { tail -n 30 "$out/apt.log" >&2; exit 1; }
rm -f "$root/usr/sbin/policy-rc.d" "$root/etc/resolv.conf"

# The session: a test user logged in on tty1 (sway starts from the login
# shell), a second user on tty2 for user switching, and the test run as a
# service once the system is up.
in_root useradd -m -s /bin/bash tester
in_root useradd -m -s /bin/bash other
in_root passwd -d root >/dev/null
for tty in tty1 tty2; do
  user=tester
  [ "$tty" = tty2 ] && user=other
  mkdir -p "$root/etc/systemd/system/getty@$tty.service.d"
  sed "s/tester/$user/" "$here/guest/autologin.conf" >"$root/etc/systemd/system/getty@$tty.service.d/autologin.conf"
  ln -sf /lib/systemd/system/getty@.service "$root/etc/systemd/system/getty.target.wants/getty@$tty.service"
done
install -D -m 0644 "$here/guest/kittora-vm-test.service" "$root/etc/systemd/system/kittora-vm-test.service"
ln -sf /etc/systemd/system/kittora-vm-test.service "$root/etc/systemd/system/multi-user.target.wants/kittora-vm-test.service"
install -m 0644 -o 1000 -g 1000 "$here/guest/profile" "$root/home/tester/.profile"
install -D -m 0644 "$here/guest/sway-config" "$root/home/tester/.config/sway/config"
chroot "$root" chown -R tester:tester /home/tester
echo 'share /mnt/share 9p trans=virtio,version=9p2000.L,msize=262144,nofail 0 0' >>"$root/etc/fstab"
echo '/dev/vda / ext4 rw,errors=remount-ro 0 1' >>"$root/etc/fstab"
mkdir -p "$root/mnt/share"
echo kittora-vm >"$root/etc/hostname"
echo uinput >"$root/etc/modules-load.d/uinput.conf"
# The keyboard layout Kittora falls back to, the compositor's own.
printf 'XKBMODEL="pc105"\nXKBLAYOUT="fr,us"\nXKBVARIANT=""\nXKBOPTIONS=""\n' >"$root/etc/default/keyboard"

cp -L "$root/vmlinuz" "$out/vmlinuz"
cp -L "$root/initrd.img" "$out/initrd.img"
chmod 0644 "$out/vmlinuz" "$out/initrd.img"
cleanup
trap - EXIT
size_mb=$(( $(du -sxm "$root" | cut -f1) + 1024 ))
mkfs.ext4 -q -F -L kittora-vm -d "$root" "$out/root.img" "${size_mb}M" >/dev/null
rm -rf "$root"
