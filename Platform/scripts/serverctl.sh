#!/bin/sh
# Starts, stops and polls the server's system service "korvane-server".
#
#   serverctl.sh start | stop | status
#
# The server is "videoserverd" in this script's directory. Where systemd runs,
# the unit korvane-server.service does the work (see register_video_service).
# Elsewhere the record /etc/korvane-server/korvane-server.conf names the user,
# configuration and dumps path: "start" runs the server in the background as
# that user and keeps its process id in "videoserverd.pid" beside the
# configuration file; "stop" ends it (SIGTERM, SIGKILL after 10 s).
#
# Exit codes (LSB):
#   0  started / stopped / running
#   1  failure
#   2  invalid or missing arguments
#   3  not running (status)
#   4  no privilege
#   5  videoserverd is missing (start)
#   6  not registered (start)
#
# KORVANE_SERVICE_ROOT, when set, is the directory that stands for "/" (tests).
set -u
service=korvane-server
root=${KORVANE_SERVICE_ROOT:-}
unit_dir="$root/etc/systemd/system"
record_dir="$root/etc/korvane-server"
here=$(cd "$(dirname "$0")" && pwd -P) || exit 1
program="$here/videoserverd"

fail() {
  echo "serverctl.sh: $2" >&2
  exit "$1"
}

uses_systemd() { [ -d "$root/run/systemd/system" ]; }

# Runs systemctl; a refusal to a user other than root is a missing privilege.
run_systemctl() {
  systemctl "$@" && exit 0
  [ "$(id -u)" -eq 0 ] && exit 1
  exit 4
}

# True when the path belongs to root or to the caller and no one else may
# write it: only such a record says whom to run the server as.
is_trusted() {
  info=$(stat -L -c '%u %a' -- "$1" 2>/dev/null) || return 1
  owner=${info%% *} perms=${info#* }
  { [ "$owner" -eq 0 ] || [ "$owner" -eq "$(id -u)" ]; } && [ $((0$perms & 022)) -eq 0 ]
}

# Sets user, config, dumps and pidfile from the record. Returns 1 when there is
# no record; ends the script when the record cannot be used.
read_record() {
  record="$record_dir/$service.conf"
  [ -f "$record" ] || return 1
  if ! is_trusted "$record_dir" || ! is_trusted "$record"; then
    fail 1 "$record may be changed by others; not used"
  fi
  user='' config='' dumps=''
  while IFS= read -r line; do
    case $line in
      user=*) user=${line#user=} ;;
      config=*) config=${line#config=} ;;
      dumps=*) dumps=${line#dumps=} ;;
    esac
  done <"$record"
  if [ -z "$user" ] || [ -z "$config" ] || [ -z "$dumps" ]; then
    fail 1 "$record is incomplete"
  fi
  pidfile="$(dirname "$config")/videoserverd.pid"
}

# Prints the id of the running server: the pid file's process, while it is
# this directory's videoserverd (a reused id is not taken for it).
running_pid() {
  [ -r "$pidfile" ] || return 1
  read_pid=''
  IFS= read -r read_pid <"$pidfile"
  case $read_pid in
    '' | *[!0-9]*) return 1 ;;
  esac
  # The braces take the shell's own message when the process has gone (a
  # stale pid file): a failed redirection is reported before "2>" of the
  # same command applies.
  { tr '\000' '\n' <"/proc/$read_pid/cmdline"; } 2>/dev/null | grep -Fxq -- "$program" || return 1
  echo "$read_pid"
}

start_in_background() {
  [ "$(id -u)" -eq 0 ] || [ "$(id -un)" = "$user" ] || fail 4 "the service runs as $user"
  # The launcher writes its own id (as the user), then becomes the server.
  # shellcheck disable=SC2016
  set -- sh -c 'echo $$ >"$1" && exec "$2" --config-filename "$3" --dumps-path "$4"' \
    sh "$pidfile" "$program" "$config" "$dumps"
  if [ "$(id -u)" -eq 0 ] && [ "$user" != root ]; then
    setsid runuser -u "$user" -- "$@" </dev/null >/dev/null 2>&1 &
  else
    setsid "$@" </dev/null >/dev/null 2>&1 &
  fi
  launcher=$!
  tries=0
  while [ $tries -lt 100 ]; do
    running_pid >/dev/null && exit 0
    kill -0 "$launcher" 2>/dev/null || break
    sleep 0.1
    tries=$((tries + 1))
  done
  running_pid >/dev/null && exit 0
  fail 1 "videoserverd did not start"
}

stop_background() {
  pid=$(running_pid) || exit 0
  kill -TERM "$pid" 2>/dev/null || { running_pid >/dev/null || exit 0; fail 4 "no privilege to stop process $pid"; }
  tries=0
  while running_pid >/dev/null; do
    if [ $tries -eq 100 ]; then
      kill -KILL "$pid" 2>/dev/null
    elif [ $tries -gt 150 ]; then
      fail 1 "process $pid does not end"
    fi
    sleep 0.1
    tries=$((tries + 1))
  done
  exit 0
}

[ $# -eq 1 ] || fail 2 "usage: serverctl.sh start|stop|status"
case $1 in
  start)
    [ -x "$program" ] || fail 5 "$program is missing"
    if uses_systemd; then
      [ -f "$unit_dir/$service.service" ] || fail 6 "$service is not registered"
      run_systemctl start "$service.service"
    fi
    read_record || fail 6 "$service is not registered"
    running_pid >/dev/null && exit 0
    start_in_background
    ;;
  stop)
    if uses_systemd; then
      # The unit the Debian package installs runs before the desktop program
      # registers one of its own; "status" sees it, so "stop" stops it.
      [ -f "$unit_dir/$service.service" ] || [ -f "$root/lib/systemd/system/$service.service" ] || exit 0
      run_systemctl stop "$service.service"
    fi
    read_record || exit 0
    stop_background
    ;;
  status)
    if uses_systemd; then
      systemctl is-active --quiet "$service.service" && exit 0
      exit 3
    fi
    read_record || exit 3
    running_pid >/dev/null && exit 0
    exit 3
    ;;
  *)
    fail 2 "usage: serverctl.sh start|stop|status"
    ;;
esac
