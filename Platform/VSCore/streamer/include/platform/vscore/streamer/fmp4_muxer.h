// A recorded or live stream as fragmented MP4, the form a browser's Media
// Source Extensions take: one init segment (ftyp and moov) and media
// segments (moof and mdat), each starting at a key frame or, for low
// latency, after at most a given time. Remuxed, never transcoded: every
// sample is its packet's bytes, with H.264/H.265 start codes turned into the
// length prefixes MP4 requires.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/local_arc/archive.h"

namespace streamer {

using Bytes = std::shared_ptr<const std::vector<std::uint8_t>>;

struct MediaSegment {
  Bytes bytes;
  bool keyFrame = false;     // starts with a video key frame (every segment of a stream without video)
  std::int64_t startUs = 0;  // the decode time of its first picture (else sound), on the muxer's time line
  std::int64_t endUs = 0;    // of its last packet plus that packet's duration
};

// Not thread-safe: one thread writes.
class Fmp4Muxer {
 public:
  struct Options {
    // A segment is cut at every key frame and, when not 0, at the first
    // picture this long after the segment's start.
    std::int64_t maxSegmentUs = 0;
    // Live: nothing waits for a later packet. Each picture goes out at once
    // in a segment of its own (with the sound since the one before; sound
    // between pictures waits at most maxSegmentUs), so that a camera's
    // picture is never held back until its next one. A packet's duration is
    // not known then: it is the stream's pace (the step before it), and the
    // next packet of its kind starts where it ends, so that the time line
    // has neither holes nor overlaps whatever the camera's steps. A packet
    // lies at most the change of the step away from its own time, and the
    // durations after it draw the time line back to the packets' own; after
    // a hole in the times given (over 2 s and four steps) the packet is at
    // its own time.
    bool atOnce = false;
  };

  // Throws std::runtime_error for a head whose video a browser cannot take
  // (only H.264 and H.265 go) or that has neither video nor AAC sound. Other
  // sound than AAC with its configuration is left out (HasAudio says).
  Fmp4Muxer(const local_arc::FragmentHead& head, Options options);
  ~Fmp4Muxer();
  Fmp4Muxer(const Fmp4Muxer&) = delete;
  Fmp4Muxer& operator=(const Fmp4Muxer&) = delete;

  bool HasAudio() const;
  // The init segment, with the codecs of the Media Source Extensions
  // (`avc1.64001f, mp4a.40.2`) and the type to give them
  // (`video/mp4; codecs="avc1.64001f, mp4a.40.2"`); empty until the first
  // key frame when the head had no parameter sets.
  Bytes InitSegment() const;
  const std::string& Codecs() const;
  std::string MimeType() const;

  // Takes a packet whose times are microseconds on the output's time line
  // (>= 0, the decode time rising per kind). Pictures before the first key
  // frame and sound before the first picture are left out. Segments that the
  // packet completes are added to `done`. Each packet waits for the next of
  // its kind, which gives its duration (not at once: see Options). Throws
  // std::runtime_error when FFmpeg refuses it.
  void Write(const local_arc::Packet& packet, std::vector<MediaSegment>& done);
  // Writes what waits as a last segment (the last packets get the duration
  // of those before them). Writing may go on after it, at any later time:
  // the time line goes on where the flushed packets end, without a hole a
  // browser would stop at (the next packet of each kind starts there, and
  // those after it at their own times).
  void Flush(std::vector<MediaSegment>& done);
  // Leaves out the picture that waits for the next (one that a loss cut
  // short); false when none waits (never at once).
  bool DropWaitingPicture();

 private:
  class Private;
  std::unique_ptr<Private> d_;
};

// Whether two heads describe the same codecs: a fragment with the other's
// head can go on in the same init segment.
bool SameCodecs(const local_arc::FragmentHead& a, const local_arc::FragmentHead& b);

}  // namespace streamer
