#!/bin/sh
# Each manual page given renders through man(1) and groff with every warning
# switched on, and says nothing on standard error while doing so; its text
# has the sections and settings its reader looks for: a door program's by
# default, or those given with --want "NAME SYNOPSIS ..." before the pages.
status=0
wants='NAME SYNOPSIS OPTIONS "CONFIGURATION FILE" "DROP FILES" ENVIRONMENT "EXIT STATUS" FILES EXAMPLES "SEE ALSO"
  PORTICO_COMn PORTICO_TELNET PORTICO_CHARSET PORTICO_LOG DOOR32.SYS "tcp:host:port" TERM'
if [ "${1:-}" = --want ]; then
  wants=$2
  shift 2
fi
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
  # The wanted words, as the shell splits a quoted list.
  printf '%s\n' "$wants" | xargs -n 1 printf '%s\n' | while IFS= read -r want; do
    printf '%s\n' "$text" | grep -q -- "$want" || { echo "$name: no \"$want\" in the rendered page"; exit 1; }
  done || status=1
done
[ $# -gt 0 ] || { echo "no manual pages given"; status=1; }
exit $status
