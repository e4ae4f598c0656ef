#!/bin/sh
# The service scripts as installed, without systemd: registration writes the
# record, serverctl.sh starts a stand-in videoserverd from it, reports it,
# asks it to reload, restarts it after a crash (not after a stop, and not
# without end) and stops it, and every refusal ends with the exit code its
# header names. With a systemctl stand-in on PATH, "status" reads the unit's
# state and "reload" goes through the unit.
#   service_scripts_test.sh SCRIPT_DIR
set -u
src=$1
tmp=$(mktemp -d)
bin="$tmp/bin"
data="$tmp/home/.KorvaneServer"
user=$(id -un)
failures=0

cleanup() {
  [ -x "$bin/serverctl.sh" ] && "$bin/serverctl.sh" stop >/dev/null 2>&1
  rm -rf "$tmp"
}
trap cleanup EXIT

mkdir -p "$bin" "$data" "$tmp/root"
for script in serverctl.sh install_services.sh register_video_service install_remote_service; do
  cp "$src/$script" "$bin/$script"
  chmod 755 "$bin/$script"
done
export KORVANE_SERVICE_ROOT="$tmp/root"

# expect CODE COMMAND...: the command must end with CODE.
expect() {
  want=$1
  shift
  "$@" 2>"$tmp/stderr"
  got=$?
  if [ "$got" -ne "$want" ]; then
    echo "FAIL: $* ended with $got, expected $want: $(cat "$tmp/stderr")"
    failures=$((failures + 1))
  fi
}

# quiet CODE COMMAND...: as expect, and the command prints no error. The
# desktop polls "status" every second and logs what it prints.
quiet() {
  expect "$@"
  if [ -s "$tmp/stderr" ]; then
    echo "FAIL: $* printed: $(cat "$tmp/stderr")"
    failures=$((failures + 1))
  fi
}

# says CODE TEXT COMMAND...: as quiet, and the command prints TEXT.
says() {
  want_text=$2
  code=$1
  shift 2
  quiet "$code" sh -c '"$@" >"'"$tmp"'/stdout"' sh "$@"
  same "output of $*" "$(cat "$tmp/stdout")" "$want_text"
}

# until_true COMMAND...: waits until the command succeeds (at most 30 s).
until_true() {
  deadline=$(($(date +%s) + 30))
  until "$@"; do
    if [ "$(date +%s)" -gt $deadline ]; then
      echo "FAIL: never true: $*"
      failures=$((failures + 1))
      return 1
    fi
    sleep 0.05
  done
}

# The id of a running stand-in videoserverd the pid file names (line 1) or
# of the supervisor it names; empty when there is none.
server_pid() {
  pid=$(head -n 1 "$data/videoserverd.pid" 2>/dev/null)
  [ -n "$pid" ] && { tr '\000' '\n' <"/proc/$pid/cmdline"; } 2>/dev/null | grep -Fxq "$bin/videoserverd" && echo "$pid"
}
supervisor_pid() {
  pid=$(sed -n 's/^supervisor //p' "$data/videoserverd.pid" 2>/dev/null)
  [ -n "$pid" ] && { tr '\000' '\n' <"/proc/$pid/cmdline"; } 2>/dev/null | grep -Fxq supervise && echo "$pid"
}
# True while the pid file names a running supervisor or server, or one of
# the processes given still runs: after a stop, nothing is left that could start
# the server again.
any_of_ours() {
  [ -n "$(supervisor_pid)$(server_pid)" ] && return 0
  for pid in "$@"; do
    # A process that has ended but is not reaped yet (by an init that takes
    # its time) has no command line any more.
    [ -n "$({ head -c 1 "/proc/$pid/cmdline"; } 2>/dev/null)" ] && return 0
  done
  return 1
}
no_supervisor() { [ -z "$(supervisor_pid)" ]; }
status_is() {
  "$bin/serverctl.sh" status >/dev/null 2>&1
  [ $? -eq "$1" ]
}
restarted_from() {
  now=$(server_pid)
  [ -n "$now" ] && [ "$now" != "$1" ]
}

# same WHAT GOT WANT
same() {
  if [ "$2" != "$3" ]; then
    echo "FAIL: $1: got '$2', expected '$3'"
    failures=$((failures + 1))
  fi
}

install_videoserverd() {
  cat >"$bin/videoserverd" <<FAKE
#!/bin/sh
echo "\$*" >"$tmp/args.tmp" && mv "$tmp/args.tmp" "$tmp/args"
trap 'exit \$(cat "$tmp/exit-on-term" 2>/dev/null || echo 0)' TERM
trap 'echo hup >>"$tmp/hups"' HUP
while :; do sleep 1 & wait \$!; done
FAKE
  chmod 755 "$bin/videoserverd"
}

register() {
  "$bin/register_video_service" register korvane-server "$@"
}

# Not registered yet.
expect 6 "$bin/install_services.sh" is-service korvane-server
expect 3 "$bin/serverctl.sh" status
expect 0 "$bin/serverctl.sh" stop
expect 5 "$bin/serverctl.sh" start
install_videoserverd
expect 6 "$bin/serverctl.sh" start
expect 7 "$bin/serverctl.sh" reload

# Arguments the registration refuses.
expect 2 register "$user" "videoserverd.config" "$data/dumps"
expect 1 register "$user" "$data/video\"server.config" "$data/dumps"
expect 1 register "no-such-user-$$" "$data/videoserverd.config" "$data/dumps"
expect 2 register "$user" "$data/videoserverd.config"
expect 2 "$bin/register_video_service" register "../x" "$user" "$data/videoserverd.config" "$data/dumps"
expect 6 "$bin/install_services.sh" is-service korvane-server

# Registration, then start, status and stop.
expect 0 register "$user" "$data/videoserverd.config" "$data/dumps"
expect 0 "$bin/install_services.sh" is-service korvane-server
same "record" "$(cat "$tmp/root/etc/korvane-server/korvane-server.conf")" "user=$user
config=$data/videoserverd.config
dumps=$data/dumps"
expect 3 "$bin/install_services.sh" check korvane-server
expect 1 "$bin/install_services.sh" enable korvane-server
expect 0 "$bin/install_services.sh" disable korvane-server
expect 3 "$bin/serverctl.sh" status
expect 7 "$bin/serverctl.sh" reload
expect 0 "$bin/serverctl.sh" start
expect 0 "$bin/serverctl.sh" status
expect 0 "$bin/serverctl.sh" start
tries=0
while [ ! -f "$tmp/args" ] && [ $tries -lt 100 ]; do
  sleep 0.05
  tries=$((tries + 1))
done
same "videoserverd arguments" "$(cat "$tmp/args" 2>/dev/null)" \
  "--config-filename $data/videoserverd.config --dumps-path $data/dumps"
# A reload reaches the server itself, which runs on: the supervisor would
# take SIGHUP as a stop.
hups_seen() { [ "$({ wc -l <"$tmp/hups"; } 2>/dev/null)" = "$1" ]; }
running=$(server_pid)
quiet 0 "$bin/serverctl.sh" reload
until_true hups_seen 1
quiet 0 "$bin/serverctl.sh" reload
until_true hups_seen 2
quiet 0 "$bin/serverctl.sh" status
same "the server after two reloads" "$(server_pid)" "$running"
pid=$(cat "$data/videoserverd.pid")
expect 0 "$bin/serverctl.sh" stop
# The pid file still names the ended process, once it is gone from /proc.
tries=0
while [ -e "/proc/$pid" ] && [ $tries -lt 200 ]; do
  sleep 0.05
  tries=$((tries + 1))
done
quiet 3 "$bin/serverctl.sh" status
if [ -r "/proc/$pid/cmdline" ] && tr '\000' '\n' <"/proc/$pid/cmdline" | grep -Fxq "$bin/videoserverd"; then
  echo "FAIL: videoserverd $pid still runs after stop"
  failures=$((failures + 1))
fi
quiet 0 "$bin/serverctl.sh" stop
expect 7 "$bin/serverctl.sh" reload

# A server killed outright comes back, and says it was restarted; a stop
# ends it for good, even one that fails as it stops.
echo 1 >"$tmp/exit-on-term"
export KORVANE_RESTART_DELAY=0
expect 0 "$bin/serverctl.sh" start
first=$(server_pid)
kill -KILL "$first"
until_true restarted_from "$first"
says 0 "restarts=1" "$bin/serverctl.sh" status
ours="$(server_pid) $(supervisor_pid)"
expect 0 "$bin/serverctl.sh" stop
# shellcheck disable=SC2086
same "processes left after the stop" "$(any_of_ours $ours && echo some)" ""
quiet 3 "$bin/serverctl.sh" status

rm "$tmp/exit-on-term"

# While the supervisor waits to restart it, status says so, and a stop ends
# the wait.
export KORVANE_RESTART_DELAY=600
expect 0 "$bin/serverctl.sh" start
ours=$(supervisor_pid)
kill -KILL "$(server_pid)"
until_true status_is 150
says 150 "stopped unexpectedly; restarting" "$bin/serverctl.sh" status
expect 0 "$bin/serverctl.sh" stop
same "processes left after a stop in the restart delay" "$(any_of_ours "$ours" && echo some)" ""
quiet 3 "$bin/serverctl.sh" status

# Five crashes within a minute: no sixth start, and status says why until
# the next start or stop.
export KORVANE_RESTART_DELAY=0
expect 0 "$bin/serverctl.sh" start
crashes=0
while [ $crashes -lt 5 ]; do
  pid=$(server_pid)
  kill -KILL "$pid"
  crashes=$((crashes + 1))
  [ $crashes -eq 5 ] || until_true restarted_from "$pid" || break
done
until_true status_is 151
says 151 "stopped unexpectedly 5 times within 60 s; not restarted" "$bin/serverctl.sh" status
until_true no_supervisor
expect 0 "$bin/serverctl.sh" start
says 0 "" "$bin/serverctl.sh" status

# The pid file names what stop needs, also once the supervisor has gone.
ours=$(server_pid)
kill -KILL "$(supervisor_pid)"
quiet 0 "$bin/serverctl.sh" status
expect 0 "$bin/serverctl.sh" stop
same "processes left after a stop without supervisor" "$(any_of_ours "$ours" && echo some)" ""
unset KORVANE_RESTART_DELAY

# A pid file naming another process is not the server.
echo $$ >"$data/videoserverd.pid"
expect 3 "$bin/serverctl.sh" status
expect 0 "$bin/serverctl.sh" stop

# A record others may change is not used; no server program gives 5.
chmod 666 "$tmp/root/etc/korvane-server/korvane-server.conf"
expect 1 "$bin/serverctl.sh" start
chmod 644 "$tmp/root/etc/korvane-server/korvane-server.conf"
rm "$bin/videoserverd"
expect 5 "$bin/serverctl.sh" start
expect 2 "$bin/serverctl.sh" restart
expect 2 "$bin/install_services.sh" enable

# install = register + enable, which needs systemd.
expect 1 "$bin/install_services.sh" install korvane-server "$user" "$data/videoserverd.config" "$data/dumps"

# No remote-access program.
expect 3 "$bin/install_remote_service" check remote-svc
expect 5 "$bin/install_remote_service" install_and_run remote-svc "$user" "$data/videoserverd.config" "$data/dumps"
expect 0 "$bin/install_remote_service" stop_and_disable remote-svc
expect 2 "$bin/install_remote_service" register remote-svc

# Where systemd runs (a systemctl stand-in on PATH that answers from
# unit-state), the registered unit restarts a crashed server as the packaged
# one does, and "status" tells the unit's states apart.
systemd_root="$tmp/systemd-root"
mkdir -p "$systemd_root/run/systemd/system" "$tmp/fake-bin"
cat >"$tmp/fake-bin/systemctl" <<FAKE
#!/bin/sh
echo "\$*" >>"$tmp/systemctl.log"
case \$1 in
  show) cat "$tmp/unit-state" ;;
  is-failed) grep -q '^ActiveState=failed\$' "$tmp/unit-state" ;;
  is-active) grep -q '^ActiveState=active\$' "$tmp/unit-state" ;;
esac
FAKE
chmod 755 "$tmp/fake-bin/systemctl"
install_videoserverd
(
  PATH="$tmp/fake-bin:$PATH"
  KORVANE_SERVICE_ROOT=$systemd_root
  expect 0 register "$user" "$data/videoserverd.config" "$data/dumps"
  # One rule for both units: the lines that bring a crashed server back.
  restart_lines() { grep -E '^(ExecReload|Restart|RestartSec|StartLimitIntervalSec|StartLimitBurst|LimitNOFILE)=' "$1"; }
  same "restart lines of the registered unit" "$(restart_lines "$systemd_root/etc/systemd/system/korvane-server.service")" \
    "StartLimitIntervalSec=60
StartLimitBurst=5
ExecReload=/bin/sh -c 'kill -HUP \$\$MAINPID'
Restart=on-failure
RestartSec=2
LimitNOFILE=65536"
  same "restart lines of the packaged unit" "$(restart_lines "$src/../../packaging/debian/korvane-server.service")" \
    "$(restart_lines "$systemd_root/etc/systemd/system/korvane-server.service")"
  # unit ActiveState SubState NRestarts
  unit() { printf 'ActiveState=%s\nSubState=%s\nNRestarts=%s\n' "$@" >"$tmp/unit-state"; }
  unit active running 0
  says 0 "" "$bin/serverctl.sh" status
  unit active running 2
  says 0 "restarts=2" "$bin/serverctl.sh" status
  unit activating auto-restart 1
  says 150 "stopped unexpectedly; restarting" "$bin/serverctl.sh" status
  unit failed failed 4
  says 151 "stopped unexpectedly and not restarted" "$bin/serverctl.sh" status
  unit inactive dead 0
  says 3 "" "$bin/serverctl.sh" status
  # A start after the unit gave up clears its failure first.
  unit failed failed 4
  : >"$tmp/systemctl.log"
  expect 0 "$bin/serverctl.sh" start
  same "systemctl calls of a start" "$(grep -v '^is-failed' "$tmp/systemctl.log")" "reset-failed korvane-server.service
start korvane-server.service"
  # A reload goes through the unit, while it runs.
  unit active running 0
  : >"$tmp/systemctl.log"
  quiet 0 "$bin/serverctl.sh" reload
  same "systemctl calls of a reload" "$(grep -v '^is-active' "$tmp/systemctl.log")" "reload korvane-server.service"
  unit inactive dead 0
  : >"$tmp/systemctl.log"
  expect 7 "$bin/serverctl.sh" reload
  same "systemctl calls of a reload while stopped" "$(grep -v '^is-active' "$tmp/systemctl.log")" ""
  exit $failures
) || failures=$((failures + $?))

if [ $failures -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "all service script checks passed"
