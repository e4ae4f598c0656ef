// The times a recording stores, from a real source: a B-frame camera's first
// pictures.
#include <gtest/gtest.h>

#include <cstdio>
#include <mutex>
#include <vector>

#include "loopback_rtsp_server.h"
#include "media_input.h"

namespace {

// The times of one packet in microseconds, copied because OnPacket gets the packet only by
// reference.
struct Seen {
  bool video;
  bool key;
  std::int64_t decodeUs;
  std::int64_t presentUs;
  std::int64_t arrivalUs;
};

// Declines decoded pictures and sound, as the times are already in the packets.
class Collector : public vs_core::InputListener {
 public:
  bool WantsPictures() const override { return false; }
  bool WantsSound() const override { return false; }
  void OnPacket(bool video, const vs_stream::MediaPacket& packet) override {
    packets.push_back({video, packet.keyFrame, packet.DecodeTime(), packet.timestampUs, packet.arrivalUs});
  }
  void OnPicture(const AVFrame&) override {}
  void OnSound(const AVFrame&) override {}
  std::vector<Seen> packets;
};

TEST(StoredTimes, Explore) {
  // The empty string selects the RTSP server, so the same clip is read once as a file and once
  // over the network.
  for (const std::string& url : {std::string("file://") + TROVIX_TEST_BFRAMES_CLIP, std::string()}) {
    test_support::LoopbackRtspServer rtsp(TROVIX_TEST_BFRAMES_CLIP);
    const std::string source = url.empty() ? rtsp.Url() : url;
    vs_core::StopSignal stop;
    auto input = vs_core::MakeMediaInput(source, 2, true, stop);
    input->Open();
    Collector collector;
    // The 30 packets count sound as well; a source that ends earlier leaves the loop through
    // ReadNext.
    while (collector.packets.size() < 30 && input->ReadNext(collector)) {
    }
    for (const Seen& p : collector.packets) {
      // Only the last 100 seconds of the arrival time are printed: 1234567890 becomes 34567890.
      if (p.video) std::printf("%s %d dts %lld pts %lld arr %lld\n", source.c_str(), p.key, (long long)p.decodeUs, (long long)p.presentUs, (long long)(p.arrivalUs % 100000000));
    }
  }
}

}  // namespace
