/*
 * Connects a combo box editor with the webcam vector that the view's rows stand for. The view
 * calls createEditor, setEditorData and, on commit, setModelData; each finds its record through
 * RecordAt, so the vector holds the real choice and the model gets only the text to display.
 */
#include "camerasettings/widgets/WebcamListDeligate.h"

#include <QComboBox>

#include "camerasettings/widgets/AudioInputCombo.h"

namespace trovix {

WebcamListDeligate::WebcamListDeligate(std::vector<ApplicationSettings::WebCamera>* webcams, QObject* parent)
    : QItemDelegate(parent), webcams_(webcams) {}

ApplicationSettings::WebCamera& WebcamListDeligate::RecordAt(const QModelIndex& index) const {
  // An index without a model, or without a number under UserRole, counts as row 0.
  const unsigned row = index.model() != nullptr ? index.data(Qt::UserRole).toUInt() : 0;
  if (row < webcams_->size()) return (*webcams_)[row];
  // Reset on each miss, so whatever setModelData wrote into the fallback earlier is not seen
  // again.
  fallback_ = ApplicationSettings::WebCamera();
  return fallback_;
}

QWidget* WebcamListDeligate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                          const QModelIndex& index) const {
  (void)option;
  auto* combo = new QComboBox(parent);
  const ApplicationSettings::WebCamera& record = RecordAt(index);
  FillAudioInputCombo(combo, record.audioInputDeviceName, record.audioInputDeviceIndex);
  return combo;
}

void WebcamListDeligate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  const ApplicationSettings::WebCamera& record = RecordAt(index);
  SelectAudioInput(static_cast<QComboBox*>(editor), record.audioInputDeviceName, record.audioInputDeviceIndex);
}

void WebcamListDeligate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
  auto* combo = static_cast<QComboBox*>(editor);
  const int i = combo->currentIndex();
  ApplicationSettings::WebCamera& record = RecordAt(index);
  // Entry 0 and no selection (-1) both mean no chosen device and store an empty name with index
  // -1; entry 2 stores its own text and item data.
  record.audioInputDeviceName = i >= 1 ? combo->itemText(i) : QString();
  record.audioInputDeviceIndex = i >= 1 ? combo->itemData(i).toInt() : -1;
  model->setItemData(index, {{Qt::EditRole, combo->itemText(i)}});
}

void WebcamListDeligate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                              const QModelIndex& index) const {
  (void)index;
  editor->setGeometry(option.rect);
}

}  // namespace trovix
