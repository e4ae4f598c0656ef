#!/bin/sh
# Makes the clip of the motion-detection tests: 1280x720 H.264 at 25 frames a
# second (a key frame every second, no B-frames, no sound), a still grey
# scene in which a white 120x120 box appears at 3 s, crosses the picture back
# and forth for 20 s at 4 to 12 points a picture (its speed swinging every
# 2 s) and is gone from 23 s to the end at 27 s. The top-left 128x16 points
# hold 32 blocks of 4x16, black or white at random in every picture, so that
# no two pictures' packets are alike (a counter would not do: the change from
# one number to the next repeats, and so would its packet); a test tells the
# pictures of a recording apart by them, and excludes them from detection.
# Usage: make_motion_clip.sh OUTPUT
set -eu
# The clip depends on nothing but this script: one already made is kept.
[ -s "$1" ] && exit 0
output=$1
mkdir -p "$(dirname "$output")"
partial="$output.partial.mp4"
# Travelled points m pictures after the box appeared: 8m + (200/pi)(1 - cos(2 pi m / 50)),
# folded back and forth over the 1160 points the box can travel.
travelled='8*(n-75)+63.662*(1-cos(2*PI*(n-75)/50))'
ffmpeg -nostdin -y -v error \
  -f lavfi -i "nullsrc=s=32x1:r=25,format=yuv444p,geq=lum='if(lt(mod(abs(sin(N*12.9898+X*78.233))*43758.5453,1),0.5),235,16)':cb=128:cr=128,scale=128:16:flags=neighbor,setsar=1,format=yuv420p[bits];color=c=0x404040:s=1280x720:r=25[bg];color=c=white:s=120x120:r=25[box];[bg][box]overlay=x='1160-abs(mod($travelled,2320)-1160)':y=300:format=yuv420:eval=frame:enable='between(n,75,574)'[moving];[moving][bits]overlay=x=0:y=0:format=yuv420[out0]" \
  -t 27 -an -c:v libx264 -preset ultrafast -crf 23 -pix_fmt yuv420p -g 25 -keyint_min 25 -sc_threshold 0 -bf 0 "$partial"
mv "$partial" "$output"
