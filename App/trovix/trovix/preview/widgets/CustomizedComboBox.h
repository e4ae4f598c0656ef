// The camera selector of the preview dialog: a combo box on white whose
// current text is drawn centred.
#pragma once

#include <QComboBox>

namespace trovix {

class CustomizedComboBox final : public QComboBox {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(CustomizedComboBox)

 public:
  explicit CustomizedComboBox(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace trovix
