// The camera selector of the preview dialog: a combo box on white whose
// current text is drawn centred.
#pragma once

#include <QComboBox>

class CustomizedComboBox : public QComboBox {
  Q_OBJECT

 public:
  explicit CustomizedComboBox(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};
