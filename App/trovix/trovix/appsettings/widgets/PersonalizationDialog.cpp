/*
 * The account link runs as one pass: the two text fields decide whether Link can be pressed, Link
 * starts OnAttach, and only a successful answer reaches settings_. SetSettings fills the fields
 * and must run before the user links, because the request also carries the loaded settings and
 * account uid. GetSettings then hands back the copy, which differs from what was loaded only after
 * a link has succeeded.
 */
#include "appsettings/widgets/PersonalizationDialog.h"

#include <QCoreApplication>
#include <QLayout>
#include <QMessageBox>
#include <QPushButton>

#include "cloud/CloudLink.h"
#include "cloud/widgets/AskCloud.h"
#include "cloud/widgets/CloudFailureMessage.h"
#include "common/ProductInfo.h"
#include "ui_PersonalizationDialog.h"

namespace trovix {

namespace {

// Texts set here are translated in the context of the class's plain name, as
// the form's are; the class's own tr() would add the namespace.
class Texts {
  Q_DECLARE_TR_FUNCTIONS(PersonalizationDialog)
};

}  // namespace

PersonalizationDialog::PersonalizationDialog(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::PersonalizationDialog>()) {
  ui_->setupUi(this);
  linkButton_ = new QPushButton(Texts::tr("Link"), this);
  // AcceptRole makes the box emit accepted() for this button, which is wired to OnAttach and not
  // to QDialog::accept, so a press by itself closes nothing.
  ui_->buttonBox->addButton(linkButton_, QDialogButtonBox::AcceptRole);
  ui_->buttonBox->addButton(QDialogButtonBox::Cancel);
  // Link closes the dialog only once the server is linked.
  connect(ui_->buttonBox, &QDialogButtonBox::accepted, this, &PersonalizationDialog::OnAttach);
  connect(ui_->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(ui_->emailEdit, &QLineEdit::textChanged, this, &PersonalizationDialog::UpdateAttachButtonState);
  connect(ui_->serverNameEdit, &QLineEdit::textChanged, this, &PersonalizationDialog::UpdateAttachButtonState);
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
  // Only wider, never taller than the form needs.
  layout()->activate();
  // Activating the layout first brings the minimum height up to date; read earlier, it could cap
  // the window at a stale height.
  setMaximumSize(maximumWidth(), minimumHeight());
  UpdateAttachButtonState();
}

PersonalizationDialog::~PersonalizationDialog() = default;

void PersonalizationDialog::SetSettings(const ApplicationSettings& settings) {
  // Setting the texts below fires textChanged, so the Link button follows the loaded values
  // without a call here.
  settings_ = settings;
  ui_->emailEdit->setText(settings_.account.email);
  ui_->serverNameEdit->setText(settings_.account.serverName.isEmpty() ? Texts::tr("My video server")
                                                                      : settings_.account.serverName);
}

void PersonalizationDialog::GetSettings(ApplicationSettings& settings) const { settings = settings_; }

void PersonalizationDialog::UpdateAttachButtonState() {
  linkButton_->setEnabled(!ui_->emailEdit->text().isEmpty() && !ui_->serverNameEdit->text().isEmpty());
}

void PersonalizationDialog::OnAttach() {
  const QString email = ui_->emailEdit->text();
  const QString serverName = ui_->serverNameEdit->text();
  // The request works on these copies, and on success the same e-mail and name are stored, so the
  // account saved is the one that was asked for.
  const ApplicationSettings settings = settings_;
  const std::optional<ServerLinkResult> result = AskCloud<ServerLinkResult>(
      this, [&] { return LinkServerToAccount(settings, email, serverName, settings.account.uid); });
  // Without an answer the dialog stays open with settings_ untouched and the typed texts kept, as
  // it does after a reported failure.
  if (!result) return;
  const ServerLinkResult& link = *result;
  if (link.failure != CloudFailure_t::kNone) {
    // Followed by a sign in the message: their translations must not end
    // with one of their own.
    const LinkFailureWords words{Texts::tr("Network connection error", "Has punctuation sign after"),
                                 Texts::tr("There is no <b>%1</b> account", "Has punctuation sign after"),
                                 Texts::tr("There is already a server named <b>%1</b>", "Has punctuation sign after")};
    ShowCloudFailureMessage(this, Texts::tr("Cannot link server to account", "Has punctuation sign after"),
                            LinkFailureDetail(link.failure, words, email, serverName));
    return;
  }
  // The account is written only past the failure check and before accept(), so a caller that sees
  // the dialog accepted finds the new credentials through GetSettings.
  settings_.account.uin = link.uin;
  settings_.account.password = link.password;
  settings_.account.email = email;
  settings_.account.serverName = serverName;
  QMessageBox::information(this, QString::fromUtf8(kProductName),
                           Texts::tr("The server was successfully linked to your account."), QMessageBox::Ok);
  accept();
}

}  // namespace trovix
