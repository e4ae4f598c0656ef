// Small modal dialogs that ask for one or more strings. With more than one,
// the strings after the first are stream URLs in a collapsible "Substreams"
// frame, and a link button switches between synchronous editing (typing a
// valid URL in one field rewrites host, user info and port of the others)
// and independent editing.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <QVector>

#include <vector>

class QCheckBox;
class QFormLayout;
class QFrame;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QValidator;

namespace trovix {

class StringRequestDialog : public QDialog {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(StringRequestDialog)

 public:
  struct Item {
    QString label;
    QString text;
    // May be null; owned by the item's line edit once the dialog is built.
    QValidator* validator = nullptr;
  };

  StringRequestDialog(const QString& title, const Item& item, QWidget* parent = nullptr);
  StringRequestDialog(const QString& title, const QVector<Item>& items, QWidget* parent = nullptr);
  ~StringRequestDialog() override;

  // Runs the dialog. The flags preset the substreams frame and the link
  // button and, like values (the trimmed texts in item order), are written
  // back only when the dialog is accepted; each pointer may be null.
  bool ExecRequest(QStringList* values, bool* substreamsShown = nullptr, bool* linked = nullptr);
  // The texts as they stand, untrimmed.
  QStringList Values() const;
  void UpdateLinkButton(bool linked);

 public slots:
  void UpdateSubstreamsFrame(bool toggled);
  void UpdateUrls(QString newString);
  void UpdateSyncUrls();

 private:
  void Build(const QVector<Item>& items);
  void AddRow(QFormLayout* form, const Item& item);
  void BuildSubstreams(QVBoxLayout* mainLayout, const QVector<Item>& items);

  std::vector<QLineEdit*> lineEdits_;
  QFrame* substreamsFrame_ = nullptr;
  QPushButton* linkButton_ = nullptr;
  QCheckBox* substreamsCheckBox_ = nullptr;
  bool linked_ = true;
};

// The request dialog for URLs: every field carries a UrlValidator.
class UrlRequestDialog final : public StringRequestDialog {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(UrlRequestDialog)

 public:
  UrlRequestDialog(const QString& title, const QString& label, const QString& text, QWidget* parent = nullptr);
  UrlRequestDialog(const QString& title, const QString& label1, const QString& text1, const QString& label2,
                   const QString& text2, const QString& label3, const QString& text3, QWidget* parent = nullptr);
  UrlRequestDialog(const QString& title, const QString& label1, const QString& text1, const QString& label2,
                   const QString& text2, const QString& label3, const QString& text3, const QString& label4,
                   const QString& text4, QWidget* parent = nullptr);
};

namespace request_dialog {

// Help button off, and only the width can change: the height stays at the
// layout's minimum.
void ApplyGeometry(QDialog* dialog);
// Resizes a dialog on screen to its new height, keeping its width and place.
void GrowInPlace(QDialog* dialog);
// Synchronous editing of URL fields after sender's text was edited to
// newString (the first field is fields[0]; see the dialogs above).
void SyncUrlFields(QLineEdit* sender, const QString& newString, const std::vector<QLineEdit*>& fields);
// The flat 24-pixel link button and its two icons.
void StyleLinkButton(QPushButton* button);
void SetLinkIcon(QPushButton* button, bool linked);

}  // namespace request_dialog

}  // namespace trovix
