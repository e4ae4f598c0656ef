// The page the wizard shows when a link page learnt that the cloud knows no
// account for the typed e-mail: it registers the account (the password
// typed twice, the terms agreed to), then links this server to it under the
// location the link page stored. A failed link still lets the wizard go on.
#pragma once

#include <QPixmap>
#include <QString>
#include <QWizardPage>

#include <json/value.h>

#include <memory>

#include "config/ApplicationSettings.h"

class QWizard;

namespace Ui {
class SetupWizardCreateNewAccountPage;
}

namespace trovix {

class SetupWizardCreateNewAccountPage final : public QWizardPage {
  Q_OBJECT

 public:
  // settings: the wizard's working settings; document: its configuration
  // document, or null for none. Both must outlive the page.
  SetupWizardCreateNewAccountPage(ApplicationSettings* settings, Json::Value* document, QWizard* wizard, int nextId,
                                  const QString& title, const QPixmap& icon, int stepCount, int currentStep,
                                  bool betweenSteps);
  ~SetupWizardCreateNewAccountPage() override;
  Q_DISABLE_COPY_MOVE(SetupWizardCreateNewAccountPage)

  bool isComplete() const override;
  int nextId() const override;
  bool validatePage() override;

  // Sets the e-mail only when it differs, so mirroring between pages ends.
  void SetEmail(const QString& email);

 signals:
  void emailChanged(QString email);

 private:
  // Both answer false, touching nothing, when the page went away while the
  // cloud was asked; Link is true after a failed link too.
  bool Register(const QString& email, const QString& password);
  bool Link(const QString& email);

  std::unique_ptr<Ui::SetupWizardCreateNewAccountPage> ui_;
  ApplicationSettings* settings_;
  Json::Value* document_;
  int nextId_;
};

}  // namespace trovix
