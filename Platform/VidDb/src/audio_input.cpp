/*
 * Lists capture devices by walking ALSA's cards and, on each card, its PCM devices.
 * GetDeviceInfoList first looks for a replacement function under the mutex; without one it gets
 * the table of ALSA functions, loaded at run time, and has AddCardDevices append the devices of
 * one card after another. A std::runtime_error while loading ends in a warning and an empty list.
 */
#include "platform/viddb/audio_input.h"

#include <alsa/asoundlib.h>

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "platform/vscore/utils/loaded_library.h"
#include "platform/vscore/utils/utils_log.h"

namespace vid_db {
namespace audio_input {
namespace {

// Guards g_lister, which SetDeviceListForTesting writes and GetDeviceInfoList reads and calls.
std::mutex g_listerMutex;
std::function<std::vector<DeviceInfo>()> g_lister;

// ALSA is loaded when the devices are first listed: a program that never
// lists them never maps it. The header gives the types and signatures.
#define VID_DB_ALSA_FUNCTIONS(X) \
  X(snd_card_next)               \
  X(snd_ctl_card_info)           \
  X(snd_ctl_card_info_free)      \
  X(snd_ctl_card_info_get_name)  \
  X(snd_ctl_card_info_malloc)    \
  X(snd_ctl_close)               \
  X(snd_ctl_open)                \
  X(snd_ctl_pcm_info)            \
  X(snd_ctl_pcm_next_device)     \
  X(snd_pcm_info_free)           \
  X(snd_pcm_info_get_name)       \
  X(snd_pcm_info_malloc)         \
  X(snd_pcm_info_set_device)     \
  X(snd_pcm_info_set_stream)     \
  X(snd_pcm_info_set_subdevice)

UTILS_LOADED_TABLE(AlsaApi, VID_DB_ALSA_FUNCTIONS);

// The soname of ALSA's library.
constexpr const char* kLibasound = "libasound.so.2";

AlsaApi Load() { return utils::LoadTable<AlsaApi>(utils::LoadedLibrary("ALSA", kLibasound)); }

const AlsaApi& Alsa() { return utils::LoadOnce<Load>(); }

// This deleter and the two below let each early return in AddCardDevices release what it has
// obtained so far. They call ALSA through the loaded table too.
struct CtlCloser {
  void operator()(snd_ctl_t* ctl) const { Alsa().snd_ctl_close(ctl); }
};
struct CardInfoFree {
  void operator()(snd_ctl_card_info_t* info) const { Alsa().snd_ctl_card_info_free(info); }
};
struct PcmInfoFree {
  void operator()(snd_pcm_info_t* info) const { Alsa().snd_pcm_info_free(info); }
};

// The capture devices of one card.
void AddCardDevices(const AlsaApi& alsa, int card, std::vector<DeviceInfo>& devices) {
  snd_ctl_t* rawCtl = nullptr;
  const std::string hw = "hw:" + std::to_string(card);
  if (alsa.snd_ctl_open(&rawCtl, hw.c_str(), 0) < 0) return;
  std::unique_ptr<snd_ctl_t, CtlCloser> ctl(rawCtl);

  snd_ctl_card_info_t* rawCardInfo = nullptr;
  if (alsa.snd_ctl_card_info_malloc(&rawCardInfo) < 0) return;
  std::unique_ptr<snd_ctl_card_info_t, CardInfoFree> cardInfo(rawCardInfo);
  if (alsa.snd_ctl_card_info(ctl.get(), cardInfo.get()) < 0) return;
  const std::string cardName = alsa.snd_ctl_card_info_get_name(cardInfo.get());

  snd_pcm_info_t* rawPcmInfo = nullptr;
  if (alsa.snd_pcm_info_malloc(&rawPcmInfo) < 0) return;
  std::unique_ptr<snd_pcm_info_t, PcmInfoFree> pcmInfo(rawPcmInfo);
  // -1 asks for the first device; ALSA puts the next number in the variable on each call, and -1
  // after the last.
  int device = -1;
  while (alsa.snd_ctl_pcm_next_device(ctl.get(), &device) >= 0 && device >= 0) {
    // The device, subdevice and stream set here are the query; snd_ctl_pcm_info fills in the rest
    // of the same block, which is reused on each round.
    alsa.snd_pcm_info_set_device(pcmInfo.get(), static_cast<unsigned>(device));
    alsa.snd_pcm_info_set_subdevice(pcmInfo.get(), 0);
    alsa.snd_pcm_info_set_stream(pcmInfo.get(), SND_PCM_STREAM_CAPTURE);
    if (alsa.snd_ctl_pcm_info(ctl.get(), pcmInfo.get()) < 0) continue;  // no capture side
    DeviceInfo info;
    info.name = cardName + ": " + alsa.snd_pcm_info_get_name(pcmInfo.get());
    // Card 2, device 3 gives 203; dividing by 100 gives the card back and the remainder the
    // device, for device numbers below 100.
    info.index = card * 100 + device;
    devices.push_back(std::move(info));
  }
}

}  // namespace

std::vector<DeviceInfo> GetDeviceInfoList() {
  {
    std::lock_guard<std::mutex> lock(g_listerMutex);
    // The replacement runs with the mutex held, so it must not call GetDeviceInfoList or
    // SetDeviceListForTesting itself: std::mutex is not recursive.
    if (g_lister) return g_lister();
  }
  std::vector<DeviceInfo> devices;
  const AlsaApi* alsa = nullptr;
  try {
    // A pointer carries the table out of the try block, which a reference bound inside it could
    // not do.
    alsa = &Alsa();
  } catch (const std::runtime_error& e) {
    utils::LogOnUtilsChannel(ulxlog::kWarn, std::string("No audio input is listed: ") + e.what());
    return devices;
  }
  // Cards are walked as devices are, from -1 until ALSA gives -1 again. A card that cannot be
  // opened or queried adds nothing, and the walk goes on.
  int card = -1;
  while (alsa->snd_card_next(&card) >= 0 && card >= 0) AddCardDevices(*alsa, card, devices);
  return devices;
}

void SetDeviceListForTesting(std::function<std::vector<DeviceInfo>()> lister) {
  std::lock_guard<std::mutex> lock(g_listerMutex);
  g_lister = std::move(lister);
}

}  // namespace audio_input
}  // namespace vid_db
