#!/bin/sh
# One fake for every service script: FakeServiceScripts copies it under each
# script's name into <root>/bin. It appends its name and arguments
# (tab-separated) to <root>/calls.log, then ends as <root>/plan says for its
# name and first argument: "NAME COMMAND ACTIONS" lines, ACTIONS a comma list
# used one per call (the last one repeats), each an exit code, "block" (waits
# until killed), "crash" (SIGSEGV) or "gate" (waits for one line of the FIFO
# <root>/gate and exits with the code it holds; 1 when the FIFO closes).
# Unplanned calls exit 0. Before it ends, it writes <root>/errors/NAME.COMMAND,
# when there is one, to its standard error, and <root>/output/NAME.COMMAND to
# its standard output.
name=${0##*/}
root=${0%/*}/..
{
  printf '%s' "$name"
  for argument in "$@"; do printf '\t%s' "$argument"; done
  printf '\n'
} >>"$root/calls.log"
action=$(awk -v n="$name" -v c="${1:-}" '
  FNR == NR { split($0, field, "\t"); if (field[1] == n && field[2] == c) count++; next }
  !found && $1 == n && $2 == c { found = 1; k = split($3, actions, ","); action = actions[count < k ? count : k] }
  END { print found ? action : 0 }' "$root/calls.log" "$root/plan")
errors="$root/errors/$name.${1:-}"
if [ -f "$errors" ]; then
  while IFS= read -r line; do printf '%s\n' "$line" >&2; done <"$errors"
fi
output="$root/output/$name.${1:-}"
if [ -f "$output" ]; then
  while IFS= read -r line; do printf '%s\n' "$line"; done <"$output"
fi
case $action in
  block) exec sleep 3600 ;;
  crash) kill -SEGV $$ ;;
  gate) code=; read -r code <"$root/gate"; exit "${code:-1}" ;;
  *) exit "$action" ;;
esac
