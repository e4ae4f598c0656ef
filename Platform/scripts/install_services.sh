#!/bin/sh
# Queries and switches the server's system service.
#
#   install_services.sh is-service SERVICE   is the service registered?
#   install_services.sh check SERVICE        does it start with the system?
#   install_services.sh enable SERVICE       start it with the system (root)
#   install_services.sh disable SERVICE      do not start it with the system (root)
#   install_services.sh install SERVICE USER CONFIG DUMPS
#                                            register it (register_video_service)
#                                            and start it with the system (root)
#
# Starting with the system needs systemd; without it the service is only
# registered for serverctl.sh, "check" answers 3 and "enable" fails.
#
# Exit codes (LSB):
#   0  yes / done
#   1  failure
#   2  invalid or missing arguments
#   3  does not start with the system (check)
#   4  no privilege
#   6  not registered (is-service, enable)
#
# KORVANE_SERVICE_ROOT, when set, is the directory that stands for "/" (tests;
# pkexec clears it for privileged runs).
set -u
root=${KORVANE_SERVICE_ROOT:-}
unit_dir="$root/etc/systemd/system"
record_dir="$root/etc/korvane-server"
here=$(cd "$(dirname "$0")" && pwd -P) || exit 1

fail() {
  echo "install_services.sh: $2" >&2
  exit "$1"
}

usage() {
  fail 2 "usage: install_services.sh is-service|check|enable|disable SERVICE
       install_services.sh install SERVICE USER CONFIG DUMPS"
}

uses_systemd() { [ -d "$root/run/systemd/system" ]; }

is_registered() {
  if uses_systemd; then
    [ -f "$unit_dir/$1.service" ]
  else
    [ -f "$record_dir/$1.conf" ]
  fi
}

# Runs systemctl; a refusal to a user other than root is a missing privilege.
run_systemctl() {
  systemctl "$@" && return 0
  [ "$(id -u)" -eq 0 ] && exit 1
  exit 4
}

enable_service() {
  uses_systemd || fail 1 "starting with the system needs systemd"
  is_registered "$1" || fail 6 "$1 is not registered"
  run_systemctl enable "$1.service"
  exit 0
}

[ $# -ge 2 ] || usage
command=$1 service=$2
case $service in
  '' | *[!a-z0-9-]*) fail 2 "invalid service name: $service" ;;
esac

case $command in
  is-service)
    [ $# -eq 2 ] || usage
    is_registered "$service" || exit 6
    exit 0
    ;;
  check)
    [ $# -eq 2 ] || usage
    uses_systemd && is_registered "$service" && systemctl is-enabled --quiet "$service.service" && exit 0
    exit 3
    ;;
  enable)
    [ $# -eq 2 ] || usage
    enable_service "$service"
    ;;
  disable)
    [ $# -eq 2 ] || usage
    if uses_systemd && is_registered "$service"; then
      run_systemctl disable "$service.service"
    fi
    exit 0
    ;;
  install)
    [ $# -eq 5 ] || usage
    "$here/register_video_service" register "$service" "$3" "$4" "$5" || exit $?
    enable_service "$service"
    ;;
  *)
    usage
    ;;
esac
