#!/bin/sh
# Makes the clips of the recording benchmark, as a camera sends them: a main
# stream (1080p H.264 at about 4 Mbit/s, a key frame every 2 s, no B-frames,
# AAC sound) and its 640x360 substream (H.264 at about 512 kbit/s, the same
# sound).
# A noisy test picture keeps the bit rate where a camera's would be.
# Usage: bench_recording_clips.sh SECONDS MAIN SUB
set -eu
seconds=$1
main=$2
sub=$3
# The clips depend only on the arguments: ones already made are kept.
[ -s "$main" ] && [ -s "$sub" ] && exit 0
mkdir -p "$(dirname "$main")" "$(dirname "$sub")"
picture="testsrc2=s=1920x1080:r=25,noise=alls=8:allf=t"
ffmpeg -nostdin -y -v error -f lavfi -i "$picture" -f lavfi -i "sine=frequency=440:sample_rate=48000" \
  -t "$seconds" -c:v libx264 -preset ultrafast -profile:v main -pix_fmt yuv420p -g 50 -bf 0 \
  -b:v 4M -maxrate 4M -bufsize 4M -c:a aac -b:a 64k -shortest "$main.partial.mp4"
ffmpeg -nostdin -y -v error -i "$main.partial.mp4" -c:a copy -vf scale=640:360 -c:v libx264 -preset ultrafast \
  -profile:v main -pix_fmt yuv420p -g 50 -bf 0 -b:v 512k -maxrate 512k -bufsize 512k "$sub.partial.mp4"
mv "$main.partial.mp4" "$main"
mv "$sub.partial.mp4" "$sub"
