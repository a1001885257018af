#!/usr/bin/env bash
# Sets everything up, builds, and runs every test: back-end unit and
# integration tests (some against a private Xvfb), the same tests under
# ThreadSanitizer with assertions on, the front end's unit and browser tests, the
# application's end-to-end test, the Debian package (also on a Wayland
# session in a virtual machine), and short fuzzing runs.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
scripts/setup.sh
scripts/build.sh

failed=()
step() {
  local name=$1; shift
  local start=$SECONDS
  echo "=== $name"
  if "$@"; then echo "=== $name: ok ($(( SECONDS - start )) s)"
  else echo "=== $name: FAILED ($(( SECONDS - start )) s)"; failed+=("$name"); fi
}

# The Debian package, built once: its own test and the Wayland session test
# below install this file.
package_built=false
if [ -x build/kittora ]; then
  if scripts/package.sh >/dev/null; then package_built=true; else echo "the Debian package did not build"; fi
fi

# The package on a real Wayland session in a virtual machine (sway, logind,
# uinput devices; 7-12 minutes of an emulated guest, mostly CPU; skips itself
# without QEMU or root). Where there are cores to spare it runs beside the
# other suites and reports at its place below.
vm_pid=""
if $package_built && [ "$(nproc)" -ge 8 ]; then
  scripts/test-wayland-vm.sh build/package/kittora_*.deb >build/wayland-vm.log 2>&1 &
  vm_pid=$!
fi
wayland_vm_test() {
  $package_built || return 1
  if [ -z "$vm_pid" ]; then
    scripts/test-wayland-vm.sh build/package/kittora_*.deb
    return
  fi
  local rc=0
  wait "$vm_pid" || rc=$?
  cat build/wayland-vm.log
  return "$rc"
}

# A private X server for the X11 input and clipboard tests.
display=:$(( 90 + RANDOM % 100 ))
Xvfb "$display" -screen 0 1920x1080x24 -noreset -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill $xvfb_pid 2>/dev/null || true' EXIT
for _ in $(seq 50); do xdpyinfo -display "$display" >/dev/null 2>&1 && break; sleep 0.1; done
export DISPLAY=$display

# The ThreadSanitizer build (every back-end test once more, below) compiles
# at low priority while the first suites run, which mostly wait on X, Wine and
# timers.
mkdir -p build-tsan
( cmake --preset tsan >/dev/null && nice -n 10 ninja -C build-tsan -j"$(scripts/jobs.sh)" kittora_tests ) \
  >build-tsan/build.log 2>&1 &
tsan_build=$!

step "back end (ctest)" ctest --test-dir build --output-on-failure -j2
# ctest gives each test a process of its own; the X11 clipboard tests also
# run together in one, where what one test leaves in the process-wide
# register of our own clipboard owners meets the next.
step "X11 clipboard in one process" build/kittora_tests --gtest_filter='X11Clipboard.*'
# The Windows platform layer, cross-built and tested under Wine (skips
# itself when the toolchain is not installed).
step "Windows layer under Wine" scripts/test-win.sh
# The Windows installer (of the test build, whose stand-in pages keep a copy
# running under Wine): install, install over a running copy, uninstall.
if [ -f build-win/test/kittora.exe ] && command -v makensis >/dev/null 2>&1; then
  step "Windows installer under Wine" bash -c 'scripts/package-win.sh --no-build --test-build >/dev/null &&
    python3 packaging/windows/tests/installer_test.py build-win/package/test/kittora-*-setup.exe'
fi

# Every back-end test once more, under ThreadSanitizer and with assertions on
# (the preset builds without NDEBUG): the thread checks of the shell and the
# clipboard run only here. All of it in one process, about four minutes.
tsan_tests() {
  wait "$tsan_build" || { tail -n 40 build-tsan/build.log; return 1; }
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" build-tsan/kittora_tests
}
step "back end under ThreadSanitizer, assertions on" tsan_tests

if [ -f frontend/package.json ]; then
  step "front end (vitest)" bash -c "cd frontend && npm test"
  step "front end (browser)" bash -c "cd frontend && npm run test:browser"
fi

if [ -x build/kittora ]; then
  step "application end to end" python3 backend/platform/linux/gtk/tests/app_e2e.py build/kittora
  step "self-update end to end" python3 backend/platform/linux/gtk/tests/update_e2e.py build/kittora
fi
if [ -x build/kittora ]; then
  step "Debian package" bash -c "$package_built && python3 packaging/linux/tests/package_test.py build/package/kittora_*.deb"
  step "Wayland session in a virtual machine" wayland_vm_test
fi
if [ -x scripts/fuzz.sh ]; then
  step "fuzzing (short)" scripts/fuzz.sh
fi

if [ ${#failed[@]} -gt 0 ]; then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
echo "all test suites passed"
