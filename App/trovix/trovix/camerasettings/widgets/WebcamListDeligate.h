// Edits the audio input of webcam records in an item view with a combo box of
// the capture devices. Row i (the index's Qt::UserRole data) edits the i-th
// record of the vector, which must outlive the delegate.
#pragma once

#include <QItemDelegate>

#include <vector>

#include "config/ApplicationSettings.h"

namespace trovix {

class WebcamListDeligate final : public QItemDelegate {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(WebcamListDeligate)

 public:
  WebcamListDeligate(std::vector<ApplicationSettings::WebCamera>* webcams, QObject* parent = nullptr);

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  // Writes the choice into the record itself and its text into the model.
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
  void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const override;

 private:
  // The record of the row; a default record for a row outside the vector.
  ApplicationSettings::WebCamera& RecordAt(const QModelIndex& index) const;

  mutable ApplicationSettings::WebCamera fallback_;
  std::vector<ApplicationSettings::WebCamera>* webcams_;
};

}  // namespace trovix
