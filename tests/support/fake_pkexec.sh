#!/bin/sh
# The fake pkexec, first on PATH in <root>/path: appends "pkexec" and its
# arguments (tab-separated) to <root>/calls.log and runs them without raising
# any privilege; its exit code is theirs.
{
  printf 'pkexec'
  for argument in "$@"; do printf '\t%s' "$argument"; done
  printf '\n'
} >>"${0%/*}/../calls.log"
exec "$@"
