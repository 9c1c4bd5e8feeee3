#!/bin/sh
# A stand-alone telnet door: runs Quellmark for one caller whose connection is
# this script's standard input and output (socat, inetd, a systemd socket
# unit). It makes a node directory holding the configuration file and a
# DOOR.SYS for a guest caller, then execs the door there.
#
#   telnet-door.sh [countdown|countdown2]
#
# Settings from the environment (all optional):
#   QUELLMARK_BIN   directory holding countdown and countdown2 (default: the
#                   build directory next to this script's repository)
#   QUELLMARK_NODES where node directories are made (default /tmp/quellmark)
#   QUELLMARK_BBS   BBS name (default "Quellmark Telnet Door")
#   QUELLMARK_SYSOP sysop name (default "Sysop")
#   QUELLMARK_MINUTES minutes a guest may stay (default 30)
# PORTICO_TELNET and PORTICO_CHARSET pass through to the door.
set -eu

program=${1:-countdown}
case $program in
  countdown|countdown2) ;;
  *) echo "usage: $0 [countdown|countdown2]" >&2; exit 2 ;;
esac
here=$(cd "$(dirname "$0")" && pwd)
bin=${QUELLMARK_BIN:-$here/../../build}
nodes=${QUELLMARK_NODES:-/tmp/quellmark}
minutes=${QUELLMARK_MINUTES:-30}

mkdir -p "$nodes"
# Node directories are named after the process that used them (exec keeps
# the number), so those whose door has ended can be cleared here.
for dir in "$nodes"/node-*; do
  [ -d "$dir" ] || continue
  kill -0 "${dir##*-}" 2>/dev/null || rm -rf "$dir"
done
node="$nodes/node-$$"
mkdir -p "$node"

# Line 4: countdown takes a connection rate ("0" is accepted), countdown2 the
# inactivity limit in minutes.
if [ "$program" = countdown ]; then line4=0; else line4=5; fi
printf '%s\r\n%s\r\n%s\r\n%s\r\n' "${QUELLMARK_BBS:-Quellmark Telnet Door}" \
  "${QUELLMARK_SYSOP:-Sysop}" DOOR.SYS "$line4" > "$node/quelmark.cfg"

# DOOR.SYS for a guest on COM1, which is standard input and output unless
# PORTICO_COM1 says otherwise. Lines 21-52 are left out: the door reads 20.
printf '%s\r\n' COM1: 38400 8 1 38400 Y Y Y Y "Guest Caller" "The Internet" \
  "000-0000" "000-0000" "" 10 1 "$(date +%m/%d/%y)" $((minutes * 60)) "$minutes" GR \
  > "$node/door.sys"

cd "$node"
exec "$bin/$program" /N1
