#!/bin/sh
# Makes a clip for the media tests and benchmarks: H.264 and AAC in MP4, a
# white box moving across a grey picture and a 440 Hz tone.
# Usage: make_media_clip.sh WIDTHxHEIGHT SECONDS OUTPUT [B-FRAMES]
# B-FRAMES (default 0): the B-frames between reference frames, so that the
# packets' presentation times run backwards inside a group.
set -eu
# The clip depends only on the arguments: one already made is kept.
[ -s "$3" ] && exit 0
size=$1
seconds=$2
output=$3
bframes=${4:-0}
mkdir -p "$(dirname "$output")"
partial="$output.partial.mp4"
ffmpeg -nostdin -y -v error \
  -f lavfi -i "color=c=0x404040:s=$size:r=25[bg];color=c=white:s=$(echo "$size" | awk -Fx '{ print int($2/4) "x" int($2/4) }'):r=25[box];[bg][box]overlay=x='mod(t*160,W-w)':y=(H-h)/2:shortest=1[out0]" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000" \
  -t "$seconds" -c:v libx264 -preset veryfast -pix_fmt yuv420p -g 25 -bf "$bframes" -c:a aac -b:a 64k -shortest "$partial"
mv "$partial" "$output"
