/*
 * The typed e-mail and location pass from the form through LinkServer to the cloud, and the
 * outcome decides both whether the page may be left and which page follows. LinkServer records a
 * missing account in accountMissing_, which nextId reads afterwards, so validation has to run
 * before the next id is asked for; QWizard does this when Next is pressed. A linked account is
 * stored in the working settings first and copied from there into the document.
 */
#include "wizard/widgets/SetupWizardPersonalizeServerPage.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QWizard>

#include "cloud/CloudLink.h"
#include "cloud/widgets/AskCloud.h"
#include "cloud/widgets/CloudFailureMessage.h"
#include "config/ApplicationSettingsJson.h"
#include "ui_SetupWizardPersonalizeServerPage.h"
#include "wizard/widgets/SharedEmailEdit.h"

namespace trovix {

namespace {

const char kPicture[] = ":/customization/wizard/cameras_with_cloud.png";

// Texts set here are translated in the context of the class's plain name, as
// the form's are; the class's own tr() would add the namespace. The failure
// texts are followed by a sign in the message: their translations must not
// end with one of their own.
class Texts {
  Q_DECLARE_TR_FUNCTIONS(SetupWizardPersonalizeServerPage)
};

}  // namespace

SetupWizardPersonalizeServerPage::SetupWizardPersonalizeServerPage(SetupWizardState& state, QWizard* wizard,
                                                                   const WizardPageHeader& header, int nextId,
                                                                   int nextIdWithoutAccount)
    : SetupWizardPersonalizeServerPage(state, wizard, header, nextId, nextIdWithoutAccount,
                                       WizardFlow_t::kNewConfiguration, state.Document()) {}

// The public constructor delegates here with the new-configuration flow and the state's document.
// A derived page can pass another flow, or a null document to have the account written to the
// settings only.
SetupWizardPersonalizeServerPage::SetupWizardPersonalizeServerPage(SetupWizardState& state, QWizard* wizard,
                                                                   const WizardPageHeader& header, int nextId,
                                                                   int nextIdWithoutAccount, WizardFlow_t flow,
                                                                   Json::Value* document)
    : QWizardPage(wizard),
      ui_(std::make_unique<Ui::SetupWizardPersonalizeServerPage>()),
      document_(document),
      settings_(&state.Settings()),
      nextId_(nextId),
      nextIdWithoutAccount_(nextIdWithoutAccount) {
  ui_->setupUi(this);
  ui_->infoLabel->setPixmap(QPixmap(QString::fromLatin1(kPicture)));
  // QWizard asks isComplete again only when completeChanged is emitted, so both fields must emit
  // it to keep the Next button up to date.
  connect(ui_->emailEdit, &QLineEdit::textChanged, this, &QWizardPage::completeChanged);
  connect(ui_->serverNameEdit->lineEdit(), &QLineEdit::textChanged, this, &QWizardPage::completeChanged);
  // This only connects the field with the shared e-mail. The first text arrives in initializePage,
  // which runs later, so that text also goes through the connection.
  ShareEmail(ui_->emailEdit, state.Email(flow));
  ui_->serverNameEdit->lineEdit()->setPlaceholderText(
      QCoreApplication::translate("SetupWizardPersonalizeServerPage", "Camera location"));
  ui_->headerWidget->Setup(header);
}

SetupWizardPersonalizeServerPage::~SetupWizardPersonalizeServerPage() = default;

void SetupWizardPersonalizeServerPage::initializePage() {
  ShowAccount(settings_->account.email, settings_->account.serverName);
}

bool SetupWizardPersonalizeServerPage::isComplete() const {
  return !TypedEmail().isEmpty() && !TypedLocation().isEmpty();
}

// Outside a LinkServer call that found no account the flag is false, so the normal next page is
// the default.
int SetupWizardPersonalizeServerPage::nextId() const { return accountMissing_ ? nextIdWithoutAccount_ : nextId_; }

bool SetupWizardPersonalizeServerPage::validatePage() { return LinkServer(settings_->account.uid); }

// The base page passes the uid from the settings, while a derived page may link under another
// device id.
bool SetupWizardPersonalizeServerPage::LinkServer(const QString& deviceId) {
  // Clears the outcome of an earlier try. Otherwise a user who came back and typed a known e-mail
  // could still be sent to the account creation page.
  accountMissing_ = false;
  const QString email = TypedEmail();
  const QString location = TypedLocation();
  // The request runs off the GUI thread, so it gets local copies and reads neither the form nor
  // the live settings.
  const ApplicationSettings settings = *settings_;
  const std::optional<ServerLinkResult> link =
      AskCloud<ServerLinkResult>(this, [&] { return LinkServerToAccount(settings, email, location, deviceId); });
  // An empty result means that the page is gone, so no member may be touched from here on.
  if (!link) return false;
  const ServerLinkResult& result = *link;
  switch (result.failure) {
    case CloudFailure_t::kNone:
      settings_->account.email = email;
      settings_->account.serverName = location;
      settings_->account.uin = result.uin;
      settings_->account.password = result.password;
      // Must follow the assignments above, as it writes the account from the settings into the
      // document.
      if (document_ != nullptr) WriteAccountSettings(settings_->account, *document_);
      return true;
    // Counts as success so that the wizard moves on; accountMissing_ then makes nextId choose the
    // other page. Only the location is stored here: the e-mail, uin and password in the settings
    // keep their old values.
    case CloudFailure_t::kNoAccount:
      // The account creation page links the server under this name.
      accountMissing_ = true;
      settings_->account.serverName = location;
      return true;
    // Any other failure is shown to the user and keeps the wizard on this page, with the settings
    // and the document unchanged.
    default: {
      const LinkFailureWords words{
          Texts::tr("Network connection error", "Has punctuation sign after"),
          Texts::tr("There is no <b>%1</b> account", "Has punctuation sign after"),
          Texts::tr("There is already a server named <b>%1</b>", "Has punctuation sign after")};
      ReportLinkFailure(LinkFailureDetail(result.failure, words, email, location));
      return false;
    }
  }
}

void SetupWizardPersonalizeServerPage::ReportLinkFailure(const QString& detail) {
  ShowCloudFailureMessage(this, Texts::tr("Cannot link server to account", "Has punctuation sign after"), detail);
}

QString SetupWizardPersonalizeServerPage::TypedEmail() const { return ui_->emailEdit->text(); }

// The name field is an editable combo box, so this is the text in its line edit, whether typed or
// picked from the list.
QString SetupWizardPersonalizeServerPage::TypedLocation() const { return ui_->serverNameEdit->currentText(); }

void SetupWizardPersonalizeServerPage::ShowAccount(const QString& email, const QString& location) {
  ui_->emailEdit->setText(email);
  ui_->serverNameEdit->setEditText(location);
}

}  // namespace trovix
