/*
 * Edits one event record in a form. The constructor fills the widgets from a copy of the record,
 * GetEventParams() reads them back into a new one, and done() refuses to accept while a required
 * field is empty. The selected data item's type decides which of two value editors is in use, a
 * list or a text field. OnDataNameChanged() shows the right one and HasValueList() repeats the
 * same table lookup for the readers, so the two must keep using the same key.
 */
#include "events/widgets/OnvifEventSettings.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QStyle>
#include <algorithm>

#include "common/ProductInfo.h"
#include "ui_OnvifEventSettings.h"

namespace trovix {
namespace {

constexpr int kMinimumWidth = 450;
constexpr int kWarningIconSize = 24;

}  // namespace

// The record is copied, but the type table is kept by reference, so a table passed in has to
// outlive the dialog.
OnvifEventSettings::OnvifEventSettings(const EventParams& params, bool missingOnDevice, QWidget* parent,
                                       const OnvifSchemaTypeTable& types)
    : QDialog(parent), ui_(std::make_unique<Ui::OnvifEventSettings>()), params_(params), types_(types) {
  ui_->setupUi(this);
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
  setWindowTitle(QCoreApplication::translate("OnvifEventSettings", "ONVIF event settings"));
  // Connected before the combo box is filled: adding the first data item makes it current, and
  // that signal sets up the value editor. The direct connection runs the slot inside
  // setCurrentIndex(), so the value list is complete when the code below searches it.
  connect(ui_->cbDataName, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          &OnvifEventSettings::OnDataNameChanged, Qt::DirectConnection);

  ui_->cbRepeate->addItem(QCoreApplication::translate("OnvifEventSettings", "Auto"), QStringLiteral("auto"));
  ui_->cbRepeate->addItem(QCoreApplication::translate("OnvifEventSettings", "On"), QStringLiteral("on"));
  ui_->cbRepeate->addItem(QCoreApplication::translate("OnvifEventSettings", "Off"), QStringLiteral("off"));

  // An unnamed event gets the last part of its topic, so "a/b/Motion" gives "Motion".
  ui_->leHumanName->setText(params_.humanName.isEmpty() ? params_.topic.section(QLatin1Char('/'), -1)
                                                        : params_.humanName);
  ui_->leTopic->setText(params_.topic);

  // A stored mode that matches no entry leaves "Auto" selected.
  ui_->cbRepeate->setCurrentIndex(0);
  const int repeat = ui_->cbRepeate->findData(params_.repeat.toLower());
  if (repeat >= 0) ui_->cbRepeate->setCurrentIndex(repeat);

  if (!params_.type.isEmpty()) {
    // Raises only the first letter to match the entry text, "motion" to "Motion"; GetEventParams()
    // lowers it again.
    const int type = ui_->cbType->findText(params_.type.left(1).toUpper() + params_.type.mid(1));
    if (type >= 0) ui_->cbType->setCurrentIndex(type);
  }

  for (auto it = params_.availableData.cbegin(); it != params_.availableData.cend(); ++it) {
    ui_->cbDataName->addItem(it.key(), it.value());
  }
  const int data = ui_->cbDataName->findText(params_.dataName);
  if (data >= 0) {
    // Selecting the item clears both value editors, so the stored value can only be filled in
    // afterwards. If a value list lacks it, the first entry stays selected.
    ui_->cbDataName->setCurrentIndex(data);
    const int value = ui_->cbDataValue->findText(params_.dataValue);
    if (value >= 0) ui_->cbDataValue->setCurrentIndex(value);
    ui_->leDataValue->setText(params_.dataValue);
  } else if (ui_->cbDataName->count() == 0) {
    // No data item at all: one value editor, the text field, as for an
    // unknown type.
    OnDataNameChanged(-1);
  }

  if (missingOnDevice) {
    ui_->lWarning->setText(QCoreApplication::translate(
        "OnvifEventSettings", "This event is not supported by the device, device settings may have been changed."));
    ui_->lWarningIcon->setPixmap(
        style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(kWarningIconSize, kWarningIconSize));
  } else {
    ui_->lWarning->hide();
    ui_->lWarningIcon->hide();
    ui_->line->hide();
  }

  // Measured last, once the warning is shown or hidden, because the height is then fixed. The
  // width stays adjustable.
  adjustSize();
  setFixedHeight(height());
  resize(std::max(width(), kMinimumWidth), height());
}

OnvifEventSettings::~OnvifEventSettings() = default;

OnvifEventSettings::EventParams OnvifEventSettings::GetEventParams() const {
  EventParams params;
  params.humanName = ui_->leHumanName->text();
  params.topic = ui_->leTopic->text();
  params.repeat = ui_->cbRepeate->currentData().toString();
  params.type = ui_->cbType->currentText().toLower();
  params.channelSource = params_.channelSource;
  params.channelType = params_.channelType;
  params.availableData = params_.availableData;
  params.dataName = ui_->cbDataName->currentText();
  params.dataValue = HasValueList() ? ui_->cbDataValue->currentText() : ui_->leDataValue->text();
  return params;
}

// Reads the combo box instead of the index, so a call with -1 works on an empty one. Clearing both
// editors keeps the previous item's value from being carried over to the new item.
void OnvifEventSettings::OnDataNameChanged(int) {
  const QString type = ui_->cbDataName->currentData().toString();
  ui_->leDataType->setText(type);
  ui_->cbDataValue->clear();
  ui_->leDataValue->clear();
  const auto values = types_.find(type.toStdString());
  if (values == types_.end()) {
    ui_->cbDataValue->hide();
    ui_->leDataValue->show();
    return;
  }
  ui_->cbDataValue->show();
  ui_->leDataValue->hide();
  for (const std::string& value : values->second) ui_->cbDataValue->addItem(QString::fromStdString(value));
  ui_->cbDataValue->setCurrentIndex(0);
}

// QDialog's accept() and reject() both end here, so one check covers every way of accepting, while
// cancelling skips it. Only the first empty field is reported.
void OnvifEventSettings::done(int result) {
  if (result != QDialog::Accepted) {
    QDialog::done(result);
    return;
  }
  const QString title = QString::fromUtf8(kProductName);
  if (ui_->leHumanName->text().isEmpty()) {
    QMessageBox::warning(this, title, QCoreApplication::translate("OnvifEventSettings", "Please enter the name."),
                         QMessageBox::Ok);
  } else if (ui_->leTopic->text().isEmpty()) {
    QMessageBox::critical(this, title, QCoreApplication::translate("OnvifEventSettings", "The topic is empty."),
                          QMessageBox::Ok);
  } else if (ui_->cbDataName->currentText().isEmpty()) {
    QMessageBox::critical(this, title, QCoreApplication::translate("OnvifEventSettings", "Unknown data."),
                          QMessageBox::Ok);
  } else if ((HasValueList() ? ui_->cbDataValue->currentText() : ui_->leDataValue->text()).isEmpty()) {
    QMessageBox::warning(this, title,
                         QCoreApplication::translate("OnvifEventSettings",
                                                     "The data value is empty, please enter the valid data value."),
                         QMessageBox::Ok);
  } else {
    QDialog::done(result);
  }
}

bool OnvifEventSettings::HasValueList() const {
  // Asks the table, not the widget's visibility, which would be false until the dialog is on
  // screen.
  return types_.count(ui_->cbDataName->currentData().toString().toStdString()) > 0;
}

}  // namespace trovix
