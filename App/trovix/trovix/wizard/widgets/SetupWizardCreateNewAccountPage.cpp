#include "wizard/widgets/SetupWizardCreateNewAccountPage.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QWizard>

#include "cloud/CloudLink.h"
#include "cloud/widgets/AskCloud.h"
#include "cloud/widgets/CloudFailureMessage.h"
#include "common/ProductInfo.h"
#include "config/ApplicationSettingsJson.h"
#include "config/widgets/MessageBoxes.h"
#include "ui_SetupWizardCreateNewAccountPage.h"
#include "wizard/widgets/SharedEmailEdit.h"

namespace trovix {

namespace {

// Texts set here are translated in the context of the class's plain name, as
// the form's are; the class's own tr() would add the namespace. The failure
// titles and details, followed by a sign in the message, are told apart by
// the disambiguation "Has punctuation sign after".
class Texts {
  Q_DECLARE_TR_FUNCTIONS(SetupWizardCreateNewAccountPage)
};

// The address of a page of the maker's web site, such as "terms-of-service/".
QString WebPage(const char* path) {
  QString base = QString::fromUtf8(kWebPortalUrl);
  if (!base.endsWith(QLatin1Char('/'))) base += QLatin1Char('/');
  return base + QLatin1String(path);
}

}  // namespace

SetupWizardCreateNewAccountPage::SetupWizardCreateNewAccountPage(SetupWizardState& state, WizardFlow_t flow,
                                                                 QWizard* wizard, const WizardPageHeader& header,
                                                                 int nextId)
    : QWizardPage(wizard),
      ui_(std::make_unique<Ui::SetupWizardCreateNewAccountPage>()),
      settings_(&state.Settings()),
      document_(state.Document()),
      nextId_(nextId) {
  ui_->setupUi(this);
  ui_->label_5->setText(
      ui_->label_5->text().arg(WebPage("terms-of-service/").toHtmlEscaped(), WebPage("privacy/").toHtmlEscaped()));
  for (QLineEdit* edit : {ui_->emailEdit, ui_->passwordEdit, ui_->retypePasswordEdit}) {
    connect(edit, &QLineEdit::textChanged, this, &QWizardPage::completeChanged);
  }
  connect(ui_->agreeCBox, &QCheckBox::toggled, this, &QWizardPage::completeChanged);
  ShareEmail(ui_->emailEdit, state.Email(flow));
  // The page is no commit page: its Next button says what it does.
  setButtonText(QWizard::NextButton, Texts::tr("Sign up"));
  ui_->headerWidget->Setup(header);
}

SetupWizardCreateNewAccountPage::~SetupWizardCreateNewAccountPage() = default;

bool SetupWizardCreateNewAccountPage::isComplete() const {
  return !ui_->emailEdit->text().isEmpty() && !ui_->passwordEdit->text().isEmpty() &&
         !ui_->retypePasswordEdit->text().isEmpty() && ui_->agreeCBox->isChecked();
}

int SetupWizardCreateNewAccountPage::nextId() const { return nextId_; }

bool SetupWizardCreateNewAccountPage::validatePage() {
  if (ui_->retypePasswordEdit->text() != ui_->passwordEdit->text()) {
    ShowCriticalMessage(this, Texts::tr("Your passwords do not match."));
    return false;
  }
  const QMessageBox::StandardButton answer = QMessageBox::question(
      this, Texts::tr("Important:"),
      Texts::tr(
          "Please make sure you entered your email address correctly. You won't be able to receive notifications or "
          "manage part of your settings otherwise. Continue?"),
      QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
  if (answer != QMessageBox::Yes) return false;

  const QString email = ui_->emailEdit->text();
  if (!Register(email, ui_->passwordEdit->text())) return false;
  // The account exists now: the wizard goes on even when the link fails.
  return Link(email);
}

bool SetupWizardCreateNewAccountPage::Register(const QString& email, const QString& password) {
  const ApplicationSettings settings = *settings_;
  const std::optional<CloudFailure_t> registered =
      AskCloud<CloudFailure_t>(this, [&] { return RegisterAccount(settings, email, password); });
  if (!registered) return false;
  const CloudFailure_t failure = *registered;
  if (failure == CloudFailure_t::kNone) return true;
  QString detail;
  if (failure == CloudFailure_t::kNetwork) {
    detail = Texts::tr("Network connection error", "Has punctuation sign after");
  } else if (failure == CloudFailure_t::kNameTaken) {
    detail = Texts::tr("There is already an account with the name <b>%1</b>", "Has punctuation sign after")
                 .arg(email.toHtmlEscaped());
  }
  ShowCloudFailureMessage(this, Texts::tr("Cannot create Korvane account", "Has punctuation sign after"), detail);
  return false;
}

bool SetupWizardCreateNewAccountPage::Link(const QString& email) {
  settings_->account.email = email;
  // A new account: no instance id goes with the request. The shared link
  // sends one only for the stored e-mail, which this copy does not hold.
  ApplicationSettings withoutStoredEmail = *settings_;
  withoutStoredEmail.account.email.clear();
  const std::optional<ServerLinkResult> link = AskCloud<ServerLinkResult>(this, [&] {
    return LinkServerToAccount(withoutStoredEmail, email, withoutStoredEmail.account.serverName,
                               withoutStoredEmail.account.uid);
  });
  if (!link) return false;
  const ServerLinkResult& result = *link;
  if (result.failure == CloudFailure_t::kNone) {
    settings_->account.uin = result.uin;
    settings_->account.password = result.password;
    if (document_ != nullptr) WriteAccountSettings(settings_->account, *document_);
    return true;
  }
  ShowCloudFailureMessage(this, Texts::tr("Cannot link server to Korvane account", "Has punctuation sign after"),
                          result.failure == CloudFailure_t::kNetwork
                              ? Texts::tr("Network connection error", "Has punctuation sign after")
                              : QString());
  return true;
}

}  // namespace trovix
