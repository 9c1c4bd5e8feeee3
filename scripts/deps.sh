#!/bin/sh
# Installs the Debian packages the project needs, when any is missing.
set -e
PACKAGES="build-essential cmake ninja-build pkg-config dpkg-dev file man-db groff-base libncurses-dev libgtest-dev libgmock-dev googletest libbenchmark-dev libvterm-dev libfmt-dev clang libclang-rt-14-dev telnet socat tmux strace"
missing=""
# Doxygen generates the door author's API reference from the kit's headers.
PACKAGES="$PACKAGES doxygen"
# lintian checks the Debian packages (tests/package).
PACKAGES="$PACKAGES lintian"
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  echo "Installing:$missing"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq $missing
fi
