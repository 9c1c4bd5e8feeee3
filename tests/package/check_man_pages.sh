#!/bin/sh
# Each manual page given renders through man(1) and groff with every warning
# switched on, and says nothing on standard error while doing so; its text
# has the sections and settings a sysop looks for.
status=0
err=$(mktemp)
trap 'rm -f "$err"' EXIT
for page in "$@"; do
  name=$(basename "$page")
  text=$(MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>"$err") || {
    echo "$name: man failed"; status=1; }
  groff -ww -z -man "$page" 2>>"$err" || { echo "$name: groff failed"; status=1; }
  if [ -s "$err" ]; then
    echo "$name: warnings:"; cat "$err"; status=1
  fi
  for want in NAME SYNOPSIS OPTIONS "CONFIGURATION FILE" "DROP FILES" ENVIRONMENT "EXIT STATUS" FILES \
              EXAMPLES "SEE ALSO" PORTICO_COMn PORTICO_TELNET PORTICO_CHARSET PORTICO_LOG DOOR32.SYS \
              "tcp:host:port" TERM; do
    printf '%s\n' "$text" | grep -q -- "$want" || { echo "$name: no \"$want\" in the rendered page"; status=1; }
  done
done
[ $# -gt 0 ] || { echo "no manual pages given"; status=1; }
exit $status
