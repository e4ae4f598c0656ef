// FFmpeg's libraries come into a process with its first stream, not with the
// program: a core that only holds its sources has none of them, a stream of
// the core's test pictures all but libavdevice, which only a local capture
// device needs.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>

#include "mapped_libraries.h"
#include "platform/vscore/media/main_app.h"

namespace {

class FirstPicture : public CPreviewStreamCallback {
 public:
  void OnPreviewStreamInfo(const vs_stream::VideoParams&, const vs_stream::VideoParams&,
                           const vs_stream::AudioParams&) override {}
  void OnPreviewAudioFormat(const AUDIO_FORMAT&) override {}
  void OnPreviewVideoFrame(const vs_stream::RgbFrame&, const std::uint8_t*, unsigned, unsigned) override {
    std::lock_guard<std::mutex> lock(mutex_);
    shown_ = true;
    changed_.notify_all();
  }
  void OnPreviewAudioFrame(const void*, std::size_t) override {}

  bool Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [this] { return shown_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool shown_ = false;
};

TEST(FfmpegLoading, LibrariesComeWithTheFirstStream) {
  const char* const kLibraries[] = {"libavutil", "libavcodec", "libavformat", "libswscale", "libswresample"};
  CMainApp core{CMainApp::Params()};
  ASSERT_TRUE(core.InitOnlyStreams());
  vs_stream::MediaStreamSettings stream;
  stream.id = utils::StreamId(utils::EntityId::FromInt(3), kStreamQualityHigh);
  vs_stream::MediaSourceSettings source;
  source.video.url = "test://?width=32&height=32&fps=50";
  ASSERT_TRUE(core.AddVideoInputDevice(stream, source));
  for (const char* library : kLibraries) EXPECT_FALSE(test_support::IsLibraryMapped(library)) << library;
  EXPECT_FALSE(test_support::IsLibraryMapped("libavdevice"));

  FirstPicture picture;
  const AUDIO_FORMAT format{8000, 1, 2};
  auto handle = core.StartPreview(stream.id, kStreamQualityHigh, false, 16, &format, &picture);
  ASSERT_NE(handle, nullptr);
  ASSERT_TRUE(picture.Wait());
  handle.reset();
  core.StopOnlyStreams();
  for (const char* library : kLibraries) EXPECT_TRUE(test_support::IsLibraryMapped(library)) << library;
  EXPECT_FALSE(test_support::IsLibraryMapped("libavdevice"));
}

}  // namespace
