#!/bin/sh
# Makes a clip whose every picture carries its own number, for the tests that
# check which picture a player shows: 320x240 H.264 at 25 frames a second
# with a key frame every second and no B-frames, and AAC sound (a 440 Hz
# tone). The top 40 rows hold the picture's number (counted from 0) as 16
# blocks of 20x40 pixels, the most significant bit on the left, white for 1
# and black for 0: large and flat, so the encoder cannot blur one into its
# neighbour. Below them, for a person watching: a bar that fills once a
# second and a box that moves a little with every picture.
# Usage: make_counter_clip.sh SECONDS OUTPUT
set -eu
# The clip depends only on the arguments: one already made is kept.
[ -s "$2" ] && exit 0
seconds=$1
output=$2
mkdir -p "$(dirname "$output")"
partial="$output.partial.mp4"
ffmpeg -nostdin -y -v error \
  -f lavfi -i "nullsrc=s=16x1:r=25,format=yuv444p,geq=lum='if(bitand(floor(N/pow(2,15-X)),1),235,16)':cb=128:cr=128,scale=320:40:flags=neighbor,setsar=1,format=yuv420p[bits];color=c=0x2b3a4a:s=320x200:r=25[bg];color=c=white:s=320x16:r=25[bar];color=c=0xf0c040:s=40x40:r=25[box];[bg][bar]overlay=x='(mod(round(t*25),25)+1)*W/25-W':y=40:eval=frame[filled];[filled][box]overlay=x='mod(round(t*25)*8,W-w)':y=100:eval=frame[moving];[bits][moving]vstack[out0]" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000" \
  -t "$seconds" -c:v libx264 -preset veryfast -crf 18 -pix_fmt yuv420p -g 25 -keyint_min 25 -sc_threshold 0 -bf 0 \
  -c:a aac -b:a 32k -ac 1 -shortest "$partial"
mv "$partial" "$output"
