// The account-link dialog of the application settings: the user enters the
// account's e-mail and a name for the server and presses Link; the server is
// linked off the GUI thread under a wait cursor, the credentials the cloud returns
// go into the dialog's copy of the settings, and the dialog closes accepted.
// A failure is reported and keeps the dialog open. It writes no file.
#pragma once

#include <QDialog>

#include <memory>

#include "config/ApplicationSettings.h"

class QPushButton;

namespace Ui {
class PersonalizationDialog;
}

namespace trovix {

class PersonalizationDialog final : public QDialog {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(PersonalizationDialog)

 public:
  explicit PersonalizationDialog(QWidget* parent);
  ~PersonalizationDialog() override;

  void SetSettings(const ApplicationSettings& settings);
  // The settings with the account a successful link gave.
  void GetSettings(ApplicationSettings& settings) const;

 private slots:
  void OnAttach();
  void UpdateAttachButtonState();

 private:
  std::unique_ptr<Ui::PersonalizationDialog> ui_;
  QPushButton* linkButton_;
  ApplicationSettings settings_;
};

}  // namespace trovix
