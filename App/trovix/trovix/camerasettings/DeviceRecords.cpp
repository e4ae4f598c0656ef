#include "camerasettings/DeviceRecords.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QIcon>

#include "common/AppPaths.h"
#include "platform/viddb/audio_input.h"
#include "platform/vscore/discovery.h"

namespace trovix {

namespace {

QString Text(const std::string& utf8) { return QString::fromUtf8(utf8.c_str()); }

QString NoAudioInputText() { return QCoreApplication::translate("FillAudioInputCombo", "<None>"); }

// The entry of the recorded device from entry 1 on, -1 when there is none.
int FindAudioInput(const QComboBox* combo, const QString& name, int index) {
  int chosen = -1;
  for (int i = 1; i < combo->count(); ++i) {
    if (combo->itemText(i) != name) continue;
    if (chosen < 0 || combo->itemData(i).toInt() == index) chosen = i;
  }
  return chosen;
}

}  // namespace

ApplicationSettings::IpCamera MakeIpCamera(const discovery::BasicDevice& device) {
  ApplicationSettings::IpCamera camera;
  camera.name = Text(device.friendlyName);
  camera.streamHigh.url = Text("rtsp://" + device.address);
  camera.manufacturer = Text(device.manufacturer);
  camera.model = Text(device.modelName);
  camera.user = Text(device.user);
  camera.password = Text(device.password);
  camera.rtspTransport = Text(device.rtspTransport);
  camera.usePtz = device.ptz;
  return camera;
}

ApplicationSettings::Dvr MakeDvr(const discovery::BasicDevice& device) {
  ApplicationSettings::Dvr dvr;
  dvr.name = Text(device.friendlyName);
  dvr.ip = Text(device.address);
  dvr.manufacturer = Text(device.manufacturer);
  dvr.model = Text(device.modelName);
  dvr.user = Text(device.user);
  dvr.password = Text(device.password);
  dvr.rtspTransport = Text(device.rtspTransport);
  if (device.channels > 0) dvr.channels = device.channels % 2 == 0 ? device.channels : 1;
  return dvr;
}

void FillAudioInputCombo(QComboBox* combo, const QString& name, int index) {
  combo->clear();
  combo->addItem(NoAudioInputText(), -1);
  const QIcon microphone(GetResourcePath(QStringLiteral("microphone_group.png")));
  for (const vid_db::audio_input::DeviceInfo& device : vid_db::audio_input::GetDeviceInfoList()) {
    combo->addItem(microphone, Text(device.name), device.index);
  }
  int chosen = FindAudioInput(combo, name, index);
  if (chosen < 0 && !name.isEmpty()) {
    combo->addItem(name, -1);
    chosen = combo->count() - 1;
  }
  combo->setCurrentIndex(chosen < 0 ? 0 : chosen);
}

void SelectAudioInput(QComboBox* combo, const QString& name, int index) {
  const int chosen = FindAudioInput(combo, name, index);
  combo->setCurrentIndex(chosen < 0 ? 0 : chosen);
}

bool IsNoAudioInput(const QComboBox* combo, int entry) {
  return entry < 0 || (entry == 0 && combo->itemData(0).toInt() == -1 && combo->itemText(0) == NoAudioInputText());
}

}  // namespace trovix
