/*
 * Hands pictures from an analysed stream to a viewport camera's stream as if they came from a
 * media source. The channel keeps just the latest picture with a running number, and the input
 * remembers the number it saw last, so a slow reader skips pictures instead of queueing them. The
 * border painter works on the packed RGB bytes before they are pushed.
 */
#include "simulated/viewport.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "ffmpeg_api.h"
#include "platform/vscore/utils/url.h"

namespace vs_core {

namespace {

// How often a viewport waiting for a picture looks at its stop request.
constexpr auto kStopCheck = std::chrono::milliseconds(20);

// av_frame_free takes the address of the pointer and nulls it, here the local copy.
struct FrameFreer {
  void operator()(AVFrame* frame) const { Ffmpeg().av_frame_free(&frame); }
};

class ViewportInput : public MediaInput {
 public:
  ViewportInput(std::shared_ptr<ViewportChannel> channel, const StopSignal& stop)
      : channel_(std::move(channel)), stop_(stop) {}

  // The size is the pictures' own: the previews learn it with the first one.
  vs_stream::StreamDescription Open() override {
    vs_stream::StreamDescription description;
    description.video = {vs_stream::kVideoCodecRaw, 0, 0};
    return description;
  }

  bool ReadNext(InputListener& listener) override {
    if (stop_.Requested()) return false;
    int width = 0;
    int height = 0;
    // A timeout is not the end of the input: true is returned so that the next call looks at the
    // stop request again, about 20 ms later.
    if (!channel_->WaitNext(seen_, rgb_, width, height, std::chrono::steady_clock::now() + kStopCheck)) return true;
    // The picture counts as seen even when nobody wants it, so a later listener starts with a
    // newer one.
    if (!listener.WantsPictures()) return true;
    // The frame's buffer is kept while the size stays the same and made anew when it changes.
    if (!frame_ || frame_->width != width || frame_->height != height) {
      frame_.reset(Ffmpeg().av_frame_alloc());
      if (!frame_) throw InputError("out of memory");
      frame_->format = AV_PIX_FMT_RGB24;
      frame_->width = width;
      frame_->height = height;
      if (Ffmpeg().av_frame_get_buffer(frame_.get(), 1) < 0) throw InputError("out of memory");
    }
    const std::size_t row = static_cast<std::size_t>(width) * 3;
    // Copied row by row, since the frame's line size need not equal the packed row, such as 1920
    // bytes for a width of 640.
    for (int y = 0; y < height; ++y) {
      std::memcpy(frame_->data[0] + static_cast<std::ptrdiff_t>(y) * frame_->linesize[0],
                  rgb_.data() + static_cast<std::size_t>(y) * row, row);
    }
    frame_->key_frame = 1;
    // The timestamp is the picture's number, not a time: it rises with each picture delivered and
    // jumps where some were skipped.
    frame_->pts = static_cast<std::int64_t>(seen_);
    listener.OnPicture(*frame_);
    return true;
  }

 private:
  const std::shared_ptr<ViewportChannel> channel_;
  const StopSignal& stop_;
  std::uint64_t seen_ = 0;
  std::vector<std::uint8_t> rgb_;
  std::unique_ptr<AVFrame, FrameFreer> frame_;
};

}  // namespace

void ViewportChannel::Push(std::vector<std::uint8_t> rgb, int width, int height) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    rgb_ = std::move(rgb);
    width_ = width;
    height_ = height;
    // With the reader at 3, two pushes make the number 5; the reader then gets picture 5 and never
    // sees 4.
    ++number_;
  }
  changed_.notify_all();
}

bool ViewportChannel::WaitNext(std::uint64_t& seen, std::vector<std::uint8_t>& rgb, int& width, int& height,
                               std::chrono::steady_clock::time_point until) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Comparing numbers also catches a push made before the wait began. Both sides start at 0, so
  // nothing is delivered before the first push.
  if (!changed_.wait_until(lock, until, [&] { return number_ != seen; })) return false;
  seen = number_;
  rgb = rgb_;
  width = width_;
  height = height_;
  return true;
}

bool IsViewportUrl(const std::string& url) {
  utils::Url parsed;
  return parsed.Parse(url) && parsed.LowerScheme() == "viewport";
}

std::unique_ptr<MediaInput> MakeViewportInput(std::shared_ptr<ViewportChannel> channel, const StopSignal& stop) {
  return std::make_unique<ViewportInput>(std::move(channel), stop);
}

OverlayColour OverlayColourByName(const std::string& name) {
  static const struct {
    const char* name;
    OverlayColour colour;
  } kColours[] = {
      {"aqua", {0, 255, 255}},      {"black", {0, 0, 0}},       {"fuchsia", {255, 0, 255}},
      {"malachite", {11, 218, 81}}, {"white", {255, 255, 255}}, {"yellow", {255, 255, 0}},
  };
  for (const auto& entry : kColours) {
    if (name == entry.name) return entry.colour;
  }
  return OverlayColour();
}

void DrawOverlayBorder(std::vector<std::uint8_t>& rgb, int width, int height, OverlayColour colour) {
  // A buffer too short for the stated size is left unpainted. The product is taken in size_t, so
  // that large sizes do not overflow an int.
  if (width <= 0 || height <= 0 ||
      rgb.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3) {
    return;
  }
  // A picture smaller than the border is painted whole: a width of 3 gives a border of 3.
  const int border = std::min({kOverlayBorder, width, height});
  for (int y = 0; y < height; ++y) {
    const bool edgeRow = y < border || y >= height - border;
    for (int x = 0; x < width; ++x) {
      if (!edgeRow && x >= border && x < width - border) {
        // With width 10 and border 4, x goes from 4 to 5 and the loop's increment makes it 6, the
        // first point of the right edge.
        x = width - border - 1;  // on to the right edge
        continue;
      }
      std::uint8_t* point =
          rgb.data() +
          (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
      point[0] = colour.red;
      point[1] = colour.green;
      point[2] = colour.blue;
    }
  }
}

}  // namespace vs_core
