// The local audio capture devices in a combo box.
#pragma once

#include <QString>

class QComboBox;

namespace trovix {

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
