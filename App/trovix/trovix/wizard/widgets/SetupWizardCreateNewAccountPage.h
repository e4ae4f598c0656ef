// The page the wizard shows when a link page learnt that the cloud knows no
// account for the typed e-mail: it registers the account (the password
// typed twice, the terms agreed to), then links this server to it under the
// location the link page stored. A failed link still lets the wizard go on.
#pragma once

#include <QString>
#include <QWizardPage>

#include <json/value.h>

#include <memory>

#include "config/ApplicationSettings.h"
#include "wizard/SetupWizardState.h"
#include "wizard/widgets/SetupWizardHeaderWidget.h"

class QWizard;

namespace Ui {
class SetupWizardCreateNewAccountPage;
}

namespace trovix {

class SetupWizardCreateNewAccountPage final : public QWizardPage {
  Q_OBJECT

 public:
  // The state must outlive the page. The page shows the flow's e-mail and
  // writes a linked account into the state's document.
  SetupWizardCreateNewAccountPage(SetupWizardState& state, WizardFlow_t flow, QWizard* wizard,
                                  const WizardPageHeader& header, int nextId);
  ~SetupWizardCreateNewAccountPage() override;
  Q_DISABLE_COPY_MOVE(SetupWizardCreateNewAccountPage)

  bool isComplete() const override;
  int nextId() const override;
  bool validatePage() override;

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
