// The first page of the restore and copy flows: the user signs in to a cloud
// account and the page downloads the server configurations stored there, on
// the thread of its ConfigsReceiver, while an animation runs and the wizard's
// Back and Next wait. On success it hands the list on (configsReceived) and
// moves the wizard on; on failure it says why and stays.
#pragma once

#include <QString>
#include <QWizardPage>

#include <memory>

#include "config/ApplicationSettings.h"
#include "wizard/ConfigsReceiver.h"
#include "wizard/ConfigurationList.h"
#include "wizard/SetupWizardState.h"
#include "wizard/widgets/SetupWizardHeaderWidget.h"

class QMovie;
class QWizard;

namespace Ui {
class SetupWizardRestoreConfigStartPage;
}

namespace trovix {

class SetupWizardConfigStartPage final : public QWizardPage {
  Q_OBJECT

 public:
  // The state must outlive the page; of its working settings the account
  // e-mail, API base URL and proxy are read. The description is the text
  // above the sign-in fields.
  SetupWizardConfigStartPage(SetupWizardState& state, QWizard* wizard, const WizardPageHeader& header,
                             const QString& description, int nextId);
  ~SetupWizardConfigStartPage() override;
  Q_DISABLE_COPY_MOVE(SetupWizardConfigStartPage)

  void initializePage() override;
  bool isComplete() const override;
  bool validatePage() override;
  int nextId() const override;

  // Focus on the password when the e-mail is filled in, else on the e-mail.
  void FocusCredentials();

 signals:
  void configsReceived(korvane_rest::version3::Client::ConfigurationInfoList configs);

 public slots:
  void onConfigsReceiverDone(int op, int result);
  void onAuthorized();
  void onWizardCancelled();

 private:
  void SetNavigationEnabled(bool enabled);
  void OnCredentialsEdited();

  std::unique_ptr<Ui::SetupWizardRestoreConfigStartPage> ui_;
  ApplicationSettings* settings_;
  ConfigsReceiver receiver_;
  QMovie* loadingMovie_;
  bool reentered_ = false;
  bool busy_ = false;       // a run was queued and has not answered yet
  bool cancelled_ = false;  // the wizard was cancelled: a late answer is ignored
  int nextId_;
};

}  // namespace trovix
