// The picture of a camera whose URL is "viewport://": not a source of its
// own, it shows what an analytics module of another camera draws into it
// (the module's debug overlay, addressed by the viewport camera's id).
//
// The analytics module of this core is simulated: the tampering module
// detects nothing, and its overlay is the analysed picture inside a border
// of the overlay's font colour, so that a person sees that the overlay
// reaches the viewport and which colour is set.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "media_input.h"
#include "platform/vscore/media/preview_stream.h"

namespace vs_core {

// The latest picture drawn for one viewport camera, handed from the analysed
// stream's thread to the viewport stream's.
class ViewportChannel {
 public:
  void Push(std::vector<std::uint8_t> rgb, int width, int height);
  // Waits until a picture newer than the one numbered `seen` is there or
  // the time has come. With a picture: true, `seen` its number, the picture
  // copied out.
  bool WaitNext(std::uint64_t& seen, std::vector<std::uint8_t>& rgb, int& width, int& height,
                std::chrono::steady_clock::time_point until);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::uint8_t> rgb_;
  int width_ = 0;
  int height_ = 0;
  std::uint64_t number_ = 0;
};

bool IsViewportUrl(const std::string& url);

// The input of a viewport camera: the channel's pictures as they come.
std::unique_ptr<MediaInput> MakeViewportInput(std::shared_ptr<ViewportChannel> channel, const StopSignal& stop);

struct OverlayColour {
  std::uint8_t red = 255;
  std::uint8_t green = 255;
  std::uint8_t blue = 0;
};

// The font colours of the overlay by name ("aqua", "black", "fuchsia",
// "malachite", "white", "yellow"); yellow for any other name.
OverlayColour OverlayColourByName(const std::string& name);

// The width of the simulated overlay's border, in picture points.
inline constexpr int kOverlayBorder = 4;

// Paints the border into a tightly packed RGB888 picture.
void DrawOverlayBorder(std::vector<std::uint8_t>& rgb, int width, int height, OverlayColour colour);

}  // namespace vs_core
