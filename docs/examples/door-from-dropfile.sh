#!/bin/sh
# For BBSes that pass the drop file's full path (WWIV's %R or %E, Synchronet's
# %f, ENiGMA's {dropFilePath}, a Magicka or Talisman script): the door wants
# the directory, with /D. Run it from the door's own directory, which holds
# quelmark.cfg.
#
#   door-from-dropfile.sh PROGRAM DROPFILE-PATH [SWITCH ...]
#
# The drop file's own name does not matter here: the configuration file's
# line 3 says which kind to read, and the door looks for its usual name
# (DOOR.SYS, DORINFO<node>.DEF, DOOR32.SYS) in that directory, in any case.
set -eu
[ $# -ge 2 ] || { echo "usage: $0 PROGRAM DROPFILE-PATH [SWITCH ...]" >&2; exit 2; }
program=$1
dir=$(dirname "$2")
shift 2
exec "$program" "/D$dir/" "$@"
