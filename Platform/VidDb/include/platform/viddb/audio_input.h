// Audio capture devices of this machine, as the device database lists them.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace vid_db {
namespace audio_input {

struct DeviceInfo {
  std::string name;  // UTF-8: "<card name>: <device name>"
  int index = -1;    // the number by which the input is chosen (below)
};

// The ALSA capture devices, in card and device order. A device's index is its
// card number * 100 + its device number, so "hw:<card>,<device>" can be made
// from it and it stays the same while the hardware does. Empty when ALSA has
// no card or cannot be asked.
std::vector<DeviceInfo> GetDeviceInfoList();

// Test seam: the list comes from the function instead of ALSA; an empty
// function ends the override.
void SetDeviceListForTesting(std::function<std::vector<DeviceInfo>()> lister);

}  // namespace audio_input
}  // namespace vid_db
