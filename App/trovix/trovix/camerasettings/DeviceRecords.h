// Records made from found devices, and the local audio capture devices in a
// combo box.
#pragma once

#include <QString>

#include "config/ApplicationSettings.h"

class QComboBox;
namespace discovery {
struct BasicDevice;
}

namespace trovix {

// A new camera record (no id yet) for a found camera: its name, login,
// manufacturer, model, transport and PTZ flag, and "rtsp://" + its address as
// the main stream.
ApplicationSettings::IpCamera MakeIpCamera(const discovery::BasicDevice& device);
// A new DVR/NVR record for a found recorder. An even channel count is taken;
// an odd one gives one channel, none or a negative one leaves 0.
ApplicationSettings::Dvr MakeDvr(const discovery::BasicDevice& device);

// Fills the combo with "<None>" (item data -1) and the capture devices (item
// data: their index), and selects the recorded device: the first with that
// name, or a later one with that name and index. A recorded device that is not
// present now stays visible as a last entry (item data -1).
void FillAudioInputCombo(QComboBox* combo, const QString& name, int index);
// Selects the recorded device in a filled combo by the same rule; "<None>"
// when none matches. The entries stay as they are.
void SelectAudioInput(QComboBox* combo, const QString& name, int index);
// The entry is the combo's "<None>" (or there is no entry): no device.
bool IsNoAudioInput(const QComboBox* combo, int entry);

}  // namespace trovix
