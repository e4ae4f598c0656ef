#!/bin/sh
# The service scripts as installed, without systemd: registration writes the
# record, serverctl.sh starts a stand-in videoserverd from it, reports it and
# stops it, and every refusal ends with the exit code its header names.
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
trap 'exit 0' TERM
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

if [ $failures -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "all service script checks passed"
