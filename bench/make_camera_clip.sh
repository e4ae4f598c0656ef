#!/bin/sh
# Makes the local view benchmarks' camera: what a camera's main stream
# carries (1080p H.264 at about 4 Mbit/s, a key frame every 2 s, no B-frames,
# AAC sound), a noisy test picture keeping the bit rate where a camera's
# would be. The top 64 rows hold the picture's number (counted from 0) as 16
# blocks of 120x64 pixels, the most significant bit on the left, white for 1
# and black for 0, so that whoever receives a picture can tell which it is.
# Usage: make_camera_clip.sh SECONDS OUTPUT [REPEATS [RATE]]
# REPEATS (default 1): the output is the clip REPEATS times over (copied, not
# encoded again), its numbers starting again from 0 every SECONDS. RATE
# (default 25): pictures a second, as a camera or sub-stream set slower
# sends them (0.2 is one every 5 s); a key frame every 2 s, at least every 10
# pictures, and the bit rate as slower cameras keep it (at least 1 Mbit/s).
set -eu
# The clip depends only on the arguments: one already made is kept.
[ -s "$2" ] && exit 0
seconds=$1
output=$2
repeats=${3:-1}
rate=${4:-25}
keyframes=$(awk -v r="$rate" 'BEGIN { g = int(2 * r + 0.5); print (g < 10 ? 10 : g) }')
kbits=$(awk -v r="$rate" 'BEGIN { k = int(4000 * r / 25); print (k < 1000 ? 1000 : k) }')
mkdir -p "$(dirname "$output")"
partial="$output.partial.mp4"
bits="nullsrc=s=16x1:r=$rate,format=yuv444p,geq=lum='if(bitand(floor(N/pow(2,15-X)),1),235,16)':cb=128:cr=128"
bits="$bits,scale=1920:64:flags=neighbor,setsar=1,format=yuv420p[bits]"
picture="testsrc2=s=1920x1080:r=$rate,noise=alls=8:allf=t,format=yuv420p[picture]"
ffmpeg -nostdin -y -v error -f lavfi -i "$bits;$picture;[picture][bits]overlay=x=0:y=0:shortest=1[out0]" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000" \
  -t "$seconds" -c:v libx264 -preset ultrafast -profile:v main -pix_fmt yuv420p -g "$keyframes" \
  -keyint_min "$keyframes" -sc_threshold 0 -bf 0 -b:v "${kbits}k" -maxrate "${kbits}k" -bufsize "${kbits}k" -c:a aac -b:a 64k \
  -shortest "$partial"
if [ "$repeats" -gt 1 ]; then
  once="$output.once.mp4"
  mv "$partial" "$once"
  ffmpeg -nostdin -y -v error -stream_loop "$((repeats - 1))" -i "$once" -map 0 -c copy "$partial"
  rm -f "$once"
fi
mv "$partial" "$output"
