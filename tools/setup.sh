#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need (as root), or says which.
# Usage: tools/setup.sh run|test|package|screenshots
set -euo pipefail

# dpkg-dev: dpkg-buildflags, the flags of Debian's hardened builds.
need_run=(g++ cmake ninja-build pkg-config libncurses-dev dpkg-dev)
# dash: a shell with job control that leaves the terminal's modes alone, for the Ctrl+Z test.
# strace: the benchmarks count the system calls of a redraw with it.
# locales: the sources from which a test builds Japanese locales of its own (localedef).
need_test=("${need_run[@]}" groff-base man-db libgtest-dev libvterm-dev libbenchmark-dev clang-16 libclang-rt-16-dev dash strace locales)
# dpkg-buildpackage (dpkg-dev, build-essential) with debhelper, the package's build
# dependencies (debian/control: its tests' among them), xz for the upstream tarball and
# lintian to check the packages; uscan (devscripts) to check debian/watch.
need_package=("${need_run[@]}" build-essential debhelper xz-utils lintian devscripts groff-base
  man-db libgtest-dev libvterm-dev dash)
# A real xterm under a virtual X server, a font with the box and block glyphs, keys typed
# through the X server and a capture of the window.
need_screenshots=("${need_run[@]}" xvfb xterm fonts-dejavu-core xdotool imagemagick)

case "${1:-run}" in
  run) wanted=("${need_run[@]}") ;;
  test) wanted=("${need_test[@]}") ;;
  package) wanted=("${need_package[@]}") ;;
  screenshots) wanted=("${need_screenshots[@]}") ;;
  *) echo "usage: $0 run|test|package|screenshots" >&2; exit 2 ;;
esac

missing=()
for package in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  # As root, since sudo is not on every Debian machine. The package lists first: on a fresh
  # system apt-get knows no package until they are read. One command, cut into lines of at
  # most 80 columns that a shell still reads as one.
  echo "Missing packages. As root, run:" >&2
  line="  apt-get update && apt-get install -y"
  for package in "${missing[@]}"; do
    if [ $((${#line} + 1 + ${#package} + 2)) -gt 80 ]; then
      echo "$line \\" >&2
      line="      "
    fi
    line+=" $package"
  done
  echo "$line" >&2
  exit 1
fi
