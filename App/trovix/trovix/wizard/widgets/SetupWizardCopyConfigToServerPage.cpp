/*
 * Compares the typed e-mail and location with two accounts: the source server's, held in
 * received_, and this server's, in the working settings. A match with the first stops the page; a
 * match with the second decides which device id is linked.
 */
#include "wizard/widgets/SetupWizardCopyConfigToServerPage.h"

#include <QCoreApplication>

#include <utility>

#include "common/AppPaths.h"

namespace trovix {

SetupWizardCopyConfigToServerPage::SetupWizardCopyConfigToServerPage(SetupWizardState& state, QWizard* wizard,
                                                                     const WizardPageHeader& header, int nextId,
                                                                     int nextIdWithoutAccount)
    : SetupWizardPersonalizeServerPage(state, wizard, header, nextId, nextIdWithoutAccount, WizardFlow_t::kCopy,
                                       nullptr) {}

SetupWizardCopyConfigToServerPage::~SetupWizardCopyConfigToServerPage() = default;

void SetupWizardCopyConfigToServerPage::recvSettings(ApplicationSettings settings) { received_ = std::move(settings); }

void SetupWizardCopyConfigToServerPage::initializePage() {
  const ApplicationSettings::Account& account = WorkingSettings().account;
  if (!account.email.isEmpty()) {
    ShowAccount(account.email, account.serverName);
  } else {
    // With no stored e-mail the source's is offered, but its location is left out, since that pair
    // would be refused.
    ShowAccount(received_.account.email, QString());
  }
}

bool SetupWizardCopyConfigToServerPage::validatePage() {
  ClearAccountMissing();
  const QString email = TypedEmail();
  const QString location = TypedLocation();
  // Both must match: the source's e-mail with another location passes.
  if (email == received_.account.email && location == received_.account.serverName) {
    ReportLinkFailure(QCoreApplication::translate("SetupWizardCopyConfigToServerPage",
                                                  "The source server and destination server are the same",
                                                  "Has punctuation sign after"));
    return false;
  }
  // The copy must not take over the identity of the server it came from.
  const ApplicationSettings::Account& account = WorkingSettings().account;
  // With "Office" stored, typing "Garage" under the same e-mail yields a new id; leaving both
  // unchanged keeps the stored uid.
  const QString deviceId = email == account.email && location == account.serverName ? account.uid : CreateUuidString();
  if (!LinkServer(deviceId)) return false;
  if (!IsAccountMissing()) WorkingSettings().account.uid = deviceId;
  return true;
}

}  // namespace trovix
