// The new-configuration flow's link page: the e-mail of the user's cloud
// account and the name the account lists this server under ("Location").
// Next links the server to the account (off the GUI thread, under a wait
// cursor); the account the cloud returns goes into the wizard's working
// settings and its configuration document. When the cloud knows no account
// for the e-mail, the wizard goes on to the account creation page instead.
// The copy flow's link page derives from it.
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
class SetupWizardPersonalizeServerPage;
}

namespace trovix {

class SetupWizardPersonalizeServerPage : public QWizardPage {
  Q_OBJECT

 public:
  // The state must outlive the page. The page shows the new-configuration
  // flow's e-mail and writes a linked account into the state's document.
  SetupWizardPersonalizeServerPage(SetupWizardState& state, QWizard* wizard, const WizardPageHeader& header, int nextId,
                                   int nextIdWithoutAccount);
  ~SetupWizardPersonalizeServerPage() override;
  Q_DISABLE_COPY_MOVE(SetupWizardPersonalizeServerPage)

  void initializePage() override;
  bool isComplete() const override;
  int nextId() const override;
  bool validatePage() override;

 protected:
  // The page of the flow's e-mail; document: where a linked account goes, or
  // null for nowhere.
  SetupWizardPersonalizeServerPage(SetupWizardState& state, QWizard* wizard, const WizardPageHeader& header, int nextId,
                                   int nextIdWithoutAccount, WizardFlow_t flow, Json::Value* document);

  // Links the server under the typed e-mail and location with the device id
  // and reports a failure. True when linked, and when the cloud knows no
  // account for the e-mail (IsAccountMissing then holds). False, touching
  // nothing, when the page went away while the cloud was asked.
  bool LinkServer(const QString& deviceId);
  // Reports a failure to link without asking the cloud.
  void ReportLinkFailure(const QString& detail);
  bool IsAccountMissing() const { return accountMissing_; }
  void ClearAccountMissing() { accountMissing_ = false; }
  QString TypedEmail() const;
  QString TypedLocation() const;
  void ShowAccount(const QString& email, const QString& location);
  ApplicationSettings& WorkingSettings() { return *settings_; }

 private:
  std::unique_ptr<Ui::SetupWizardPersonalizeServerPage> ui_;
  Json::Value* document_;
  ApplicationSettings* settings_;
  bool accountMissing_ = false;
  int nextId_;
  int nextIdWithoutAccount_;
};

}  // namespace trovix
