#include "platform/viddb/audio_input.h"

#include <alsa/asoundlib.h>

#include <memory>
#include <mutex>
#include <string>

namespace vid_db {
namespace audio_input {
namespace {

std::mutex g_listerMutex;
std::function<std::vector<DeviceInfo>()> g_lister;

struct CtlCloser {
  void operator()(snd_ctl_t* ctl) const { snd_ctl_close(ctl); }
};
struct CardInfoFree {
  void operator()(snd_ctl_card_info_t* info) const { snd_ctl_card_info_free(info); }
};
struct PcmInfoFree {
  void operator()(snd_pcm_info_t* info) const { snd_pcm_info_free(info); }
};

// The capture devices of one card.
void AddCardDevices(int card, std::vector<DeviceInfo>& devices) {
  snd_ctl_t* rawCtl = nullptr;
  const std::string hw = "hw:" + std::to_string(card);
  if (snd_ctl_open(&rawCtl, hw.c_str(), 0) < 0) return;
  std::unique_ptr<snd_ctl_t, CtlCloser> ctl(rawCtl);

  snd_ctl_card_info_t* rawCardInfo = nullptr;
  if (snd_ctl_card_info_malloc(&rawCardInfo) < 0) return;
  std::unique_ptr<snd_ctl_card_info_t, CardInfoFree> cardInfo(rawCardInfo);
  if (snd_ctl_card_info(ctl.get(), cardInfo.get()) < 0) return;
  const std::string cardName = snd_ctl_card_info_get_name(cardInfo.get());

  snd_pcm_info_t* rawPcmInfo = nullptr;
  if (snd_pcm_info_malloc(&rawPcmInfo) < 0) return;
  std::unique_ptr<snd_pcm_info_t, PcmInfoFree> pcmInfo(rawPcmInfo);
  int device = -1;
  while (snd_ctl_pcm_next_device(ctl.get(), &device) >= 0 && device >= 0) {
    snd_pcm_info_set_device(pcmInfo.get(), static_cast<unsigned>(device));
    snd_pcm_info_set_subdevice(pcmInfo.get(), 0);
    snd_pcm_info_set_stream(pcmInfo.get(), SND_PCM_STREAM_CAPTURE);
    if (snd_ctl_pcm_info(ctl.get(), pcmInfo.get()) < 0) continue;  // no capture side
    DeviceInfo info;
    info.name = cardName + ": " + snd_pcm_info_get_name(pcmInfo.get());
    info.index = card * 100 + device;
    devices.push_back(std::move(info));
  }
}

}  // namespace

std::vector<DeviceInfo> GetDeviceInfoList() {
  {
    std::lock_guard<std::mutex> lock(g_listerMutex);
    if (g_lister) return g_lister();
  }
  std::vector<DeviceInfo> devices;
  int card = -1;
  while (snd_card_next(&card) >= 0 && card >= 0) AddCardDevices(card, devices);
  return devices;
}

void SetDeviceListForTesting(std::function<std::vector<DeviceInfo>()> lister) {
  std::lock_guard<std::mutex> lock(g_listerMutex);
  g_lister = std::move(lister);
}

}  // namespace audio_input
}  // namespace vid_db
