#!/bin/sh
# The local view's long walks (tests/support/browser/local_view_field_walk.js)
# against the built videoserverd: its camera (the loopback RTSP camera) in a
# process of its own, the page in Debian's Chromium, headless, sampled every
# 0.5 s. Each prints its figures as JSON; they take minutes, and what they
# measure moves with the machine's load, so they are run by hand, not by the
# tests.
#
# Usage: bench/local_view_field_walks.sh WALK [SETTINGS]
#   WALK: live (4 connection cuts, server freezes of 20 s and 30 s three
#   times each), holes (10 holes of 2-60 s, by turns a network that held
#   the camera and then dropped it and a camera that restarted, played
#   across at 4x; with '"udp": true, "kinds": ["serverFreeze"]' the server
#   frozen while the camera sends over UDP), standstill (playback from 20 s
#   back clicked 0.2 s after the server stood still 10.9 s, three times) or
#   slow (a camera sending a picture every 5 s without sound, watched live
#   180 s twice).
#   SETTINGS: JSON members that replace the walk's, e.g. '"seed": 7'.
# The build folder is build/ (TROVIX_BUILD names another); the clips are
# made once into it.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=${TROVIX_BUILD:-$top/build}
walk=${1:?give a walk: live, holes, standstill or slow}
settings=${2:-}
clips=$build/walk-clips
mkdir -p "$clips"
# 25 pictures a second with sound, long enough for any walk.
counter=$clips/counter_320x240_2400s.mp4
"$top/tests/support/make_counter_clip.sh" 2400 "$counter"
# A picture every 5 s, a key frame every tenth (as bench/make_camera_clip.sh
# keeps a slow camera's), no sound; the same layout of numbers as the
# counter clip.
slow=$clips/counter_320x240_0.2fps_g10_2400s.mp4
if [ ! -s "$slow" ]; then
  ffmpeg -nostdin -y -v error -f lavfi -i "nullsrc=s=16x1:r=0.2,format=yuv444p,geq=lum='if(bitand(floor(N/pow(2,15-X)),1),235,16)':cb=128:cr=128,scale=320:40:flags=neighbor,setsar=1,format=yuv420p[bits];color=c=0x2b3a4a:s=320x200:r=0.2[bg];[bits][bg]vstack[out0]" \
    -t 2400 -c:v libx264 -preset veryfast -crf 18 -pix_fmt yuv420p -g 10 -bf 0 "$slow.partial.mp4"
  mv "$slow.partial.mp4" "$slow"
fi
case $walk in
  live) defaults='"cuts": 4, "freezes": [20, 20, 20, 30, 30, 30], "watchS": 60' clip=$counter ;;
  holes) defaults='"holes": 10, "seed": 80, "minS": 2, "maxS": 60, "betweenS": 15, "rate": 4' clip=$counter ;;
  standstill) defaults='"rounds": 3, "stillMs": 10900, "afterMs": 200, "backS": 20' clip=$counter ;;
  slow) defaults='"runs": 2, "watchS": 180, "boundMs": 8000' clip=$slow ;;
  *) echo "no walk $walk" >&2; exit 2 ;;
esac
dir=$(mktemp -d "${TMPDIR:-/tmp}/local-view-walk-$walk.XXXXXX")
[ -n "${TROVIX_WALK_KEEP:-}" ] || trap 'rm -rf "$dir"' EXIT
plan="{\"walk\": \"$walk\", \"videoserverd\": \"$build/bin/videoserverd\", \"camera\": \"$build/tests/support/loopback_rtsp_camera\", \"clip\": \"$clip\", \"dir\": \"$dir\", $defaults${settings:+, $settings}}"
node "$top/tests/support/browser/local_view_field_walk.js" "$top/.tools/node_modules" "$plan"
