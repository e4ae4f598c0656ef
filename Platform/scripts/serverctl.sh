#!/bin/sh
# Starts, stops, polls and reloads the server's system service
# "korvane-server".
#
#   serverctl.sh start | stop | status | reload
#
# The server is "videoserverd" in this script's directory. Where systemd runs,
# the unit korvane-server.service does the work (see register_video_service);
# it restarts the server after a crash, at most five starts in a minute.
# Elsewhere the record /etc/korvane-server/korvane-server.conf names the user,
# configuration and dumps path: "start" runs a small supervisor in the
# background as that user ("serverctl.sh supervise", for this script's own
# use), which runs the server and restarts it 2 s after it ends other than
# cleanly (exit 0) or by a stop, and gives up when that would make a sixth
# start within 60 s. Beside the configuration file, "videoserverd.pid" names
# the server's process on its first line, then "supervisor PID", "restarts N"
# (automatic restarts since the start) and, once the supervisor has given up,
# "failed". "stop" asks the supervisor to stop the server (SIGTERM; SIGKILL
# after 10 s). "reload" asks the running server to read its configuration's
# reloadable settings again (the logging and the local view's password):
# SIGHUP, through the unit's ExecReload where systemd runs, else sent to the
# server itself (the supervisor takes SIGHUP as a stop).
#
# Exit codes (LSB):
#   0  started / stopped / running (status prints "restarts=N" once the
#      server has been restarted after an unexpected stop) / asked to reload
#   1  failure
#   2  invalid or missing arguments
#   3  not running (status)
#   4  no privilege
#   5  videoserverd is missing (start)
#   6  not registered (start)
#   7  not running (reload)
#   150  not running: it stopped unexpectedly and is being restarted (status)
#   151  not running: it stopped unexpectedly and was not restarted, or
#        crashed too often to be (status; "start" tries again)
#
# KORVANE_SERVICE_ROOT, when set, is the directory that stands for "/" (tests);
# KORVANE_RESTART_DELAY, the seconds the supervisor waits before a restart
# (tests; 2 when unset).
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

# Restart limits of the background mode, as the systemd unit's.
restart_burst=5
restart_interval=60

# True when the process's command line holds each of the words as a whole
# argument: a reused process id is not taken for ours.
is_process_of() {
  pid=$1
  shift
  case $pid in
    '' | *[!0-9]*) return 1 ;;
  esac
  # The braces take the shell's own message when the process has gone: a
  # failed redirection is reported before "2>" of the same command applies.
  args=$({ tr '\000' '\n' <"/proc/$pid/cmdline"; } 2>/dev/null) || return 1
  for word in "$@"; do
    printf '%s\n' "$args" | grep -Fxq -- "$word" || return 1
  done
}

# Reads the pid file into server_pid, supervisor_pid, restarts and failed
# (each empty or 0 when it does not say).
read_pidfile() {
  server_pid='' supervisor_pid='' restarts=0 failed=''
  [ -r "$pidfile" ] || return 0
  first=1
  while IFS= read -r line; do
    if [ $first -eq 1 ]; then
      server_pid=$line
      first=0
      continue
    fi
    case $line in
      'supervisor '*) supervisor_pid=${line#supervisor } ;;
      'restarts '*) restarts=${line#restarts } ;;
      failed) failed=1 ;;
    esac
  done <"$pidfile"
  case $restarts in
    '' | *[!0-9]*) restarts=0 ;;
  esac
}

# Prints the id of the running server: the pid file's process, while it is
# this directory's videoserverd.
running_pid() {
  read_pidfile
  is_process_of "$server_pid" "$program" || return 1
  echo "$server_pid"
}

# Prints the id of the running supervisor named by the pid file.
supervisor_running() {
  read_pidfile
  is_process_of "$supervisor_pid" "$here/serverctl.sh" supervise || return 1
  echo "$supervisor_pid"
}

# The supervisor's record: replaced whole, so that a reader never sees half.
write_pidfile() {
  tmp="$pidfile.tmp.$$"
  {
    echo "$child"
    echo "supervisor $$"
    echo "restarts $restarts"
    [ -z "$1" ] || echo "$1"
  } >"$tmp" && mv -f "$tmp" "$pidfile"
}

# Runs the server until it ends cleanly or a stop is asked (SIGTERM, passed
# on to the server), restarting it after any other end within the limits.
supervise() {
  [ $# -eq 4 ] || fail 2 "usage: serverctl.sh supervise PIDFILE CONFIG DUMPS DELAY"
  pidfile=$1 config=$2 dumps=$3 delay=$4
  stopping=0 child='' nap='' restarts=0 starts=''
  trap 'stopping=1; kill -TERM $child $nap 2>/dev/null' TERM INT HUP
  while :; do
    # shellcheck disable=SC2086
    set -- $starts
    [ $# -lt $restart_burst ] || shift
    starts="$* $(date +%s)"
    "$program" --config-filename "$config" --dumps-path "$dumps" </dev/null >/dev/null 2>&1 &
    child=$!
    [ $stopping -eq 0 ] || kill -TERM "$child" 2>/dev/null
    write_pidfile ''
    # A stop's SIGTERM ends the wait early; the server is waited for again
    # until it has gone.
    while :; do
      wait "$child"
      code=$?
      kill -0 "$child" 2>/dev/null || break
    done
    child=''
    [ $stopping -eq 0 ] && [ "$code" -ne 0 ] || exit 0
    # shellcheck disable=SC2086
    set -- $starts
    if [ $# -ge $restart_burst ] && [ $(($(date +%s) - $1)) -lt $restart_interval ]; then
      write_pidfile failed
      logger -t korvane-server -p daemon.err \
        "videoserverd stopped unexpectedly $# times within $restart_interval s and is not restarted" 2>/dev/null
      exit 1
    fi
    logger -t korvane-server -p daemon.err \
      "videoserverd ended unexpectedly (status $code); restarting it in $delay s" 2>/dev/null
    # In the background, so that a stop does not wait for the delay.
    sleep "$delay" &
    nap=$!
    wait $nap
    kill -TERM $nap 2>/dev/null
    nap=''
    [ $stopping -eq 0 ] || exit 0
    restarts=$((restarts + 1))
  done
}

start_in_background() {
  [ "$(id -u)" -eq 0 ] || [ "$(id -un)" = "$user" ] || fail 4 "the service runs as $user"
  # A supervisor waiting to restart the server brings it back by itself.
  supervisor_running >/dev/null && exit 0
  set -- "$here/serverctl.sh" supervise "$pidfile" "$config" "$dumps" "${KORVANE_RESTART_DELAY:-2}"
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
  read_pidfile
  supervisor=$(supervisor_running) || supervisor=''
  server=$(running_pid) || server=''
  if [ -z "$supervisor" ] && [ -z "$server" ]; then
    # A supervisor that gave up is stopped too: the failure has been seen.
    [ -z "$failed" ] || rm -f "$pidfile"
    exit 0
  fi
  # The supervisor passes the stop on and does not restart the server; a
  # server without one is asked itself.
  target=${supervisor:-$server}
  if ! kill -TERM "$target" 2>/dev/null; then
    supervisor_running >/dev/null || running_pid >/dev/null || exit 0
    fail 4 "no privilege to stop process $target"
  fi
  tries=0
  while supervisor_running >/dev/null || running_pid >/dev/null; do
    if [ $tries -eq 100 ]; then
      # The supervisor first, so that it cannot restart the server.
      [ -z "$supervisor" ] || kill -KILL "$supervisor" 2>/dev/null
      server=$(running_pid) && kill -KILL "$server" 2>/dev/null
    elif [ $tries -gt 150 ]; then
      fail 1 "process $target does not end"
    fi
    sleep 0.1
    tries=$((tries + 1))
  done
  exit 0
}

# SIGHUP to the server the pid file names.
reload_background() {
  server=$(running_pid) || fail 7 "videoserverd is not running"
  kill -HUP "$server" 2>/dev/null && exit 0
  running_pid >/dev/null || fail 7 "videoserverd is not running"
  fail 4 "no privilege to signal process $server"
}

# The unit's state, by the exit codes of "status".
status_systemd() {
  active='' sub='' count=0
  props=$(systemctl show -p ActiveState -p SubState -p NRestarts "$service.service" 2>/dev/null) || exit 3
  for prop in $props; do
    case $prop in
      ActiveState=*) active=${prop#ActiveState=} ;;
      SubState=*) sub=${prop#SubState=} ;;
      NRestarts=*) count=${prop#NRestarts=} ;;
    esac
  done
  case $count in
    '' | *[!0-9]*) count=0 ;;
  esac
  case $active in
    active | reloading)
      [ "$count" -eq 0 ] || echo "restarts=$count"
      exit 0
      ;;
    failed)
      echo "stopped unexpectedly and not restarted"
      exit 151
      ;;
  esac
  case $sub in
    auto-restart*)
      echo "stopped unexpectedly; restarting"
      exit 150
      ;;
  esac
  exit 3
}

status_background() {
  read_record || exit 3
  if running_pid >/dev/null; then
    [ "$restarts" -eq 0 ] || echo "restarts=$restarts"
    exit 0
  fi
  if supervisor_running >/dev/null; then
    echo "stopped unexpectedly; restarting"
    exit 150
  fi
  if [ -n "$failed" ]; then
    echo "stopped unexpectedly $restart_burst times within $restart_interval s; not restarted"
    exit 151
  fi
  exit 3
}

[ $# -ge 1 ] || fail 2 "usage: serverctl.sh start|stop|status|reload"
case $1 in
  supervise)
    shift
    supervise "$@"
    ;;
esac
[ $# -eq 1 ] || fail 2 "usage: serverctl.sh start|stop|status|reload"
case $1 in
  start)
    [ -x "$program" ] || fail 5 "$program is missing"
    if uses_systemd; then
      [ -f "$unit_dir/$service.service" ] || fail 6 "$service is not registered"
      # A unit that crashed too often starts again only once its failure is
      # cleared; a person asking for the start wants exactly that.
      if systemctl is-failed --quiet "$service.service" 2>/dev/null; then
        systemctl reset-failed "$service.service" 2>/dev/null
      fi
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
    uses_systemd && status_systemd
    status_background
    ;;
  reload)
    if uses_systemd && { [ -f "$unit_dir/$service.service" ] || [ -f "$root/lib/systemd/system/$service.service" ]; }; then
      systemctl is-active --quiet "$service.service" 2>/dev/null || fail 7 "$service is not running"
      run_systemctl reload "$service.service"
    fi
    read_record || fail 7 "$service is not running"
    reload_background
    ;;
  *)
    fail 2 "usage: serverctl.sh start|stop|status|reload"
    ;;
esac
