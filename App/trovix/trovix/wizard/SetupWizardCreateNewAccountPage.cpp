/*
 * Registers a cloud account from the typed e-mail and password, then links this server to it. The
 * work runs in validatePage, when Next is pressed: it compares the passwords, asks the user to
 * confirm the address, and calls Register and then Link. Register decides whether the wizard may
 * move on, while a failed link is only reported. Both read the proxy and service settings from the
 * wizard's working copy, and Link stores the account there.
 */
#include "wizard/SetupWizardCreateNewAccountPage.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QWizard>

#include "appsettings/CloudLink.h"
#include "appsettings/widgets/CloudFailureMessage.h"
#include "appsettings/widgets/WaitCursorGuard.h"
#include "common/ProductInfo.h"
#include "config/ApplicationSettingsJson.h"
#include "config/CloudRequestInfo.h"
#include "config/widgets/MessageBoxes.h"
#include "korvane_rest/client.h"
#include "korvane_rest/errors.h"
#include "platform/vscore/connection_mode.h"
#include "ui_SetupWizardCreateNewAccountPage.h"

namespace trovix {

namespace {

const char kAccountType[] = "business";

// Qt looks a text up by context, source text and disambiguation together, so a text passed with a
// disambiguation needs a translation entry that carries the same one.
QString Tr(const char* text, const char* disambiguation = nullptr) {
  return QCoreApplication::translate("SetupWizardCreateNewAccountPage", text, disambiguation);
}

// The failure titles and details are followed by a sign in the message.
QString TrFailure(const char* text) { return Tr(text, "Has punctuation sign after"); }

// The address of a page of the maker's web site, such as "terms-of-service/".
QString WebPage(const char* path) {
  // The base may come with or without its closing slash: "x" and "x/" both turn "privacy/" into
  // "x/privacy/".
  QString base = QString::fromUtf8(kWebPortalUrl);
  if (!base.endsWith(QLatin1Char('/'))) base += QLatin1Char('/');
  return base + QLatin1String(path);
}

}  // namespace

SetupWizardCreateNewAccountPage::SetupWizardCreateNewAccountPage(ApplicationSettings* settings, Json::Value* document,
                                                                 QWizard* wizard, int nextId, const QString& title,
                                                                 const QPixmap& icon, int stepCount, int currentStep,
                                                                 bool betweenSteps)
    : QWizardPage(wizard),
      ui_(std::make_unique<Ui::SetupWizardCreateNewAccountPage>()),
      settings_(settings),
      document_(document),
      nextId_(nextId) {
  ui_->setupUi(this);
  // This must follow setupUi, which creates the label and its text with the place markers. The
  // two-argument arg() fills both markers in one pass, so a percent sequence inside the first
  // address is not taken for the second marker.
  ui_->label_5->setText(
      ui_->label_5->text().arg(WebPage("terms-of-service/").toHtmlEscaped(), WebPage("privacy/").toHtmlEscaped()));
  // QWizard asks isComplete again only on completeChanged; without these connections the Next
  // button would keep its old state while the user types.
  for (QLineEdit* edit : {ui_->emailEdit, ui_->passwordEdit, ui_->retypePasswordEdit}) {
    connect(edit, &QLineEdit::textChanged, this, &QWizardPage::completeChanged);
  }
  connect(ui_->agreeCBox, &QCheckBox::toggled, this, &QWizardPage::completeChanged);
  connect(ui_->emailEdit, &QLineEdit::textChanged, this, &SetupWizardCreateNewAccountPage::emailChanged);
  // The page is no commit page: its Next button says what it does.
  setButtonText(QWizard::NextButton, Tr("Sign up"));
  ui_->headerWidget->Setup(title, icon, stepCount, currentStep, betweenSteps);
}

SetupWizardCreateNewAccountPage::~SetupWizardCreateNewAccountPage() = default;

// Passwords that differ still count as complete. The comparison waits for validatePage, where the
// user gets a message instead of a disabled button with no explanation.
bool SetupWizardCreateNewAccountPage::isComplete() const {
  return !ui_->emailEdit->text().isEmpty() && !ui_->passwordEdit->text().isEmpty() &&
         !ui_->retypePasswordEdit->text().isEmpty() && ui_->agreeCBox->isChecked();
}

int SetupWizardCreateNewAccountPage::nextId() const { return nextId_; }

void SetupWizardCreateNewAccountPage::SetEmail(const QString& email) {
  if (ui_->emailEdit->text() != email) ui_->emailEdit->setText(email);
}

bool SetupWizardCreateNewAccountPage::validatePage() {
  if (ui_->retypePasswordEdit->text() != ui_->passwordEdit->text()) {
    ShowCriticalMessage(this, Tr("Your passwords do not match."));
    return false;
  }
  // No is the default button, so pressing Enter without reading keeps the user on the page.
  const QMessageBox::StandardButton answer = QMessageBox::question(
      this, Tr("Important:"),
      Tr("Please make sure you entered your email address correctly. You won't be able to receive notifications or "
         "manage part of your settings otherwise. Continue?"),
      QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
  if (answer != QMessageBox::Yes) return false;

  const QString email = ui_->emailEdit->text();
  if (!Register(email, ui_->passwordEdit->text())) return false;
  // The account exists now: the wizard goes on even when the link fails.
  Link(email);
  return true;
}

bool SetupWizardCreateNewAccountPage::Register(const QString& email, const QString& password) {
  WaitCursorGuard waitCursor(this);
  CloudFailure_t failure = CloudFailure_t::kNone;
  try {
    // The client is given the raw pointer, so this shared pointer is declared first and is
    // destroyed after the client.
    const std::shared_ptr<utils::HttpProxyInfo> proxy = MakeHttpProxyInfo(settings_->httpProxy);
    const korvane_rest::version3::Client client(proxy.get(), settings_->korvaneApiUrl.toStdString(),
                                                utils::kConnectionModeAny);
    client.Register(email.toStdString(), password.toStdString(), kAccountType, nullptr);
  } catch (const korvane_rest::Error& error) {
    failure = ClassifyCloudFailure(error);
  }
  // The cursor is restored before a message box can open, so the box is not shown under a wait
  // cursor.
  waitCursor.Restore();
  if (failure == CloudFailure_t::kNone) return true;
  // The detail stays empty for the other kinds of failure, and the message then has only its title
  // to show.
  QString detail;
  if (failure == CloudFailure_t::kNetwork) {
    detail = NetworkFailureDetail();
  } else if (failure == CloudFailure_t::kNameTaken) {
    // The typed e-mail goes into marked-up text, so it is escaped to be shown literally.
    detail = TrFailure("There is already an account with the name <b>%1</b>").arg(email.toHtmlEscaped());
  }
  ShowCloudFailureMessage(this, TrFailure("Cannot create Korvane account"), detail);
  return false;
}

void SetupWizardCreateNewAccountPage::Link(const QString& email) {
  WaitCursorGuard waitCursor(this);
  // The e-mail is stored before the request and stays in the working settings even when the link
  // fails; uin and password change only on success.
  settings_->account.email = email;
  // A new account: no instance id goes with the request. The shared link
  // sends one only for the stored e-mail, which this copy does not hold.
  ApplicationSettings withoutStoredEmail = *settings_;
  withoutStoredEmail.account.email.clear();
  const ServerLinkResult result =
      LinkServerToAccount(withoutStoredEmail, email, settings_->account.serverName, settings_->account.uid);
  waitCursor.Restore();
  if (result.failure == CloudFailure_t::kNone) {
    settings_->account.uin = result.uin;
    settings_->account.password = result.password;
    // Without a document the linked account is held by the working settings alone.
    if (document_ != nullptr) WriteAccountSettings(settings_->account, *document_);
    return;
  }
  ShowCloudFailureMessage(this, TrFailure("Cannot link server to Korvane account"),
                          result.failure == CloudFailure_t::kNetwork ? NetworkFailureDetail() : QString());
}

}  // namespace trovix
