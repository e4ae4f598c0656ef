// The audio capture devices: ALSA's list and the test seam over it.
#include "platform/viddb/audio_input.h"

#include <gtest/gtest.h>

namespace {

using vid_db::audio_input::DeviceInfo;

TEST(AudioInput, AlsaDevicesCarryNameAndCardDeviceIndex) {
  // Whatever this machine has (often nothing): every entry is well formed.
  for (const DeviceInfo& device : vid_db::audio_input::GetDeviceInfoList()) {
    EXPECT_NE(device.name.find(": "), std::string::npos) << device.name;
    EXPECT_GE(device.index, 0) << device.name;
  }
}

TEST(AudioInput, TestSeamReplacesTheListUntilCleared) {
  const auto real = vid_db::audio_input::GetDeviceInfoList();
  vid_db::audio_input::SetDeviceListForTesting([] {
    return std::vector<DeviceInfo>{{"Card: Mic", 100}, {"Card: Line", 101}};
  });
  const auto fake = vid_db::audio_input::GetDeviceInfoList();
  ASSERT_EQ(fake.size(), 2u);
  EXPECT_EQ(fake[1].name, "Card: Line");
  EXPECT_EQ(fake[1].index, 101);
  vid_db::audio_input::SetDeviceListForTesting(nullptr);
  EXPECT_EQ(vid_db::audio_input::GetDeviceInfoList().size(), real.size());
}

}  // namespace
