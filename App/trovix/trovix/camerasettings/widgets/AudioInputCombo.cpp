/*
 * Lists the capture devices in a combo box and finds a recorded device among them by name and
 * index. Filling and selecting share one search; they differ for a device that is not found, which
 * filling adds as an entry and selecting replaces by the first entry.
 */
#include "camerasettings/widgets/AudioInputCombo.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QIcon>

#include <string>

#include "common/AppPaths.h"
#include "platform/viddb/audio_input.h"

namespace trovix {

namespace {

QString Text(const std::string& utf8) { return QString::fromUtf8(utf8.c_str()); }

QString NoAudioInputText() { return QCoreApplication::translate("FillAudioInputCombo", "<None>"); }

// The entry of the recorded device from entry 1 on, -1 when there is none.
int FindAudioInput(const QComboBox* combo, const QString& name, int index) {
  int chosen = -1;
  for (int i = 1; i < combo->count(); ++i) {
    if (combo->itemText(i) != name) continue;
    // The first entry with the name is kept unless a later one has the index too. With "Mic" (0),
    // "Line" (1), "Mic" (2), looking for "Mic" with index 2 gives entry 3; with index 5 it stays
    // at entry 1.
    if (chosen < 0 || combo->itemData(i).toInt() == index) chosen = i;
  }
  return chosen;
}

}  // namespace

void FillAudioInputCombo(QComboBox* combo, const QString& name, int index) {
  combo->clear();
  combo->addItem(NoAudioInputText(), -1);
  const QIcon microphone(GetResourcePath(QStringLiteral("microphone_group.png")));
  for (const vid_db::audio_input::DeviceInfo& device : vid_db::audio_input::GetDeviceInfoList()) {
    combo->addItem(microphone, Text(device.name), device.index);
  }
  int chosen = FindAudioInput(combo, name, index);
  // An empty name means that no device was recorded, so nothing is added and entry 0 is selected.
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
  // The data alone does not decide, as an absent device's entry carries -1 too.
  return entry < 0 || (entry == 0 && combo->itemData(0).toInt() == -1 && combo->itemText(0) == NoAudioInputText());
}

}  // namespace trovix
