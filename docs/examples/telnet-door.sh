#!/bin/sh
# A stand-alone telnet door: runs Quellmark for one caller whose connection is
# this script's standard input and output (socat, inetd, a systemd socket
# unit). It makes a node directory of its own holding the configuration file
# and a DOOR.SYS for a guest caller, runs the door there and removes the
# directory when the door has ended.
#
#   telnet-door.sh [countdown|countdown2]
#
# Settings from the environment (all optional):
#   QUELLMARK_BIN   directory holding countdown and countdown2 (default: the
#                   build directory next to this script's repository)
#   QUELLMARK_NODES a directory of the door's user's own to make node
#                   directories in (default: $TMPDIR, or /tmp)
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
minutes=${QUELLMARK_MINUTES:-30}

# The node directory is new, named by mktemp and open to the door's user
# alone: nobody else can have made it beforehand or put anything in it, so
# the DOOR.SYS written there is ours. A fixed name in a folder others can
# write (/tmp/quellmark/node-1) would let another user make it first, with a
# link named door.sys that sends our drop file into a file of their choice.
if [ -n "${QUELLMARK_NODES:-}" ]; then
  if [ -L "$QUELLMARK_NODES" ] || [ ! -d "$QUELLMARK_NODES" ] || [ ! -O "$QUELLMARK_NODES" ]; then
    echo "$0: QUELLMARK_NODES ($QUELLMARK_NODES) must be a directory of this user's own" >&2
    exit 2
  fi
  node=$(mktemp -d "$QUELLMARK_NODES/node.XXXXXXXXXX")
else
  node=$(mktemp -d "${TMPDIR:-/tmp}/quellmark-node.XXXXXXXXXX")
fi
node=$(cd "$node" && pwd -P)
trap 'rm -rf "$node"' EXIT
trap 'exit 143' TERM
trap 'exit 129' HUP
trap 'exit 130' INT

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

# The door runs as this script's child, so the directory can be removed
# after it; its exit code is the script's.
cd "$node"
status=0
"$bin/$program" /N1 || status=$?
exit "$status"
