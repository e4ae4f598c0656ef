/*
 * Turns one press of Next into two passes through validatePage. The first pass starts the receiver
 * and answers false, so the wizard stays while the download runs. The receiver's signals then
 * change the shown texts and, after a success, hand the list on and call next(), whose second pass
 * is let through by reentered_. busy_ keeps the page incomplete between the start and the answer,
 * and cancelled_ makes an answer that comes after a cancel go unheeded.
 */
#include "wizard/widgets/SetupWizardConfigStartPage.h"

#include <QAbstractButton>
#include <QMovie>
#include <QWizard>

#include "config/CloudRequestInfo.h"
#include "ui_SetupWizardConfigStartPage.h"

namespace trovix {

namespace {

const char kInfoPicture[] = ":/customization/wizard/server-with-cameras-connection-to-cloud-config.png";
// Shown for every sign-in failure, whatever its name says.
const char kAuthErrorPicture[] =
    ":/customization/wizard/server-with-cameras-connection-to-cloud-config-sign-in-success.png";
const char kLoadingMovie[] = ":/customization/wizard/server-with-cameras-connection-to-cloud-config.gif";
const char kLoadErrorPicture[] =
    ":/customization/wizard/server-with-cameras-connection-to-cloud-config-not-success.png";

}  // namespace

SetupWizardConfigStartPage::SetupWizardConfigStartPage(SetupWizardState& state, QWizard* wizard,
                                                       const WizardPageHeader& header, const QString& description,
                                                       int nextId)
    : QWizardPage(wizard),
      ui_(std::make_unique<Ui::SetupWizardRestoreConfigStartPage>()),
      settings_(&state.Settings()),
      loadingMovie_(new QMovie(QString::fromLatin1(kLoadingMovie), QByteArray(), this)),
      nextId_(nextId) {
  RegisterConfigurationListMetaType();
  ui_->setupUi(this);
  connect(ui_->emailEdit, &QLineEdit::textChanged, this, &SetupWizardConfigStartPage::OnCredentialsEdited);
  connect(ui_->passwordEdit, &QLineEdit::textChanged, this, &SetupWizardConfigStartPage::OnCredentialsEdited);
  // The receiver lives on its own thread: both arrive queued.
  connect(&receiver_, &ConfigsReceiver::Completed, this, &SetupWizardConfigStartPage::onConfigsReceiverDone);
  connect(&receiver_, &ConfigsReceiver::authorized, this, &SetupWizardConfigStartPage::onAuthorized);

  // The speed is a percentage: 200 plays the animation at twice its own rate.
  loadingMovie_->setSpeed(200);
  ui_->loadingPicLabel->setMovie(loadingMovie_);
  ui_->infoPicLabel->setPixmap(QPixmap(QString::fromLatin1(kInfoPicture)));
  ui_->authErrorPicLabel->setPixmap(QPixmap(QString::fromLatin1(kAuthErrorPicture)));
  ui_->loadConfigsErrorPicLabel->setPixmap(QPixmap(QString::fromLatin1(kLoadErrorPicture)));
  ui_->infoLabel->setText(description);
  ui_->headerWidget->Setup(header);
}

// The receiver's destructor cancels and waits for a run in progress.
SetupWizardConfigStartPage::~SetupWizardConfigStartPage() = default;

void SetupWizardConfigStartPage::initializePage() {
  // wizard() is still null in the constructor, so the connection is made here. The page can be
  // entered more than once, and the unique connection keeps one cancel from running the slot
  // several times.
  connect(wizard(), &QWizard::rejected, this, &SetupWizardConfigStartPage::onWizardCancelled, Qt::UniqueConnection);
  ui_->infoStackedWidget->setCurrentWidget(ui_->infoLabel);
  ui_->picStackedWidget->setCurrentWidget(ui_->infoPicLabel);
  // The e-mail goes back to the stored one and the password has to be typed again, so Next starts
  // out disabled.
  ui_->emailEdit->setText(settings_->account.email);
  ui_->passwordEdit->clear();
}

bool SetupWizardConfigStartPage::isComplete() const {
  return !busy_ && !ui_->emailEdit->text().isEmpty() && !ui_->passwordEdit->text().isEmpty();
}

int SetupWizardConfigStartPage::nextId() const { return nextId_; }

bool SetupWizardConfigStartPage::validatePage() {
  if (reentered_) return true;
  // Setting busy_ makes isComplete false, but Back does not depend on that, so both buttons are
  // switched off directly.
  busy_ = true;
  SetNavigationEnabled(false);
  ui_->infoStackedWidget->setCurrentWidget(ui_->authLabel);
  ui_->picStackedWidget->setCurrentWidget(ui_->loadingPicLabel);
  loadingMovie_->start();

  korvane_rest::version3::Client::SessionParams credentials;
  credentials.login = ui_->emailEdit->text().toStdString();
  credentials.password = ui_->passwordEdit->text().toStdString();
  receiver_.Start(MakeHttpProxyInfo(settings_->httpProxy), settings_->korvaneApiUrl.toStdString(),
                  std::move(credentials));
  return false;
}

void SetupWizardConfigStartPage::onAuthorized() { ui_->infoStackedWidget->setCurrentWidget(ui_->loadConfigsLabel); }

void SetupWizardConfigStartPage::onConfigsReceiverDone(int /*op*/, int result) {
  if (cancelled_) return;
  // Cleared before completeChanged is emitted below: the wizard then asks isComplete, which stays
  // false while busy_ is set.
  busy_ = false;
  loadingMovie_->stop();
  SetNavigationEnabled(true);
  switch (result) {
    case ConfigsReceiver::kReceived:
      ui_->infoStackedWidget->setCurrentWidget(ui_->infoLabel);
      ui_->picStackedWidget->setCurrentWidget(ui_->infoPicLabel);
      break;
    case ConfigsReceiver::kWrongCredentials:
      ui_->infoStackedWidget->setCurrentWidget(ui_->authErrorLabel);
      ui_->picStackedWidget->setCurrentWidget(ui_->authErrorPicLabel);
      break;
    case ConfigsReceiver::kListFailed:
      ui_->infoStackedWidget->setCurrentWidget(ui_->loadConfigsErrorLabel);
      ui_->picStackedWidget->setCurrentWidget(ui_->loadConfigsErrorPicLabel);
      break;
    // A result without a case of its own is shown as a network failure, with the picture of the
    // failed sign-in.
    default:
      ui_->infoStackedWidget->setCurrentWidget(ui_->networkErrorLabel);
      ui_->picStackedWidget->setCurrentWidget(ui_->authErrorPicLabel);
      break;
  }
  // SetNavigationEnabled(true) turned Next on whatever the fields hold. If the user emptied the
  // password during the run, this signal makes the wizard ask isComplete and turn Next off again.
  emit completeChanged();
  if (result != ConfigsReceiver::kReceived) return;
  // The list page fills its table before it is shown.
  emit configsReceived(receiver_.Configurations());
  // next() calls validatePage before it returns, and the flag is up for that call alone: a user
  // who comes back and presses Next signs in and downloads again.
  reentered_ = true;
  if (wizard() != nullptr) wizard()->next();
  reentered_ = false;
}

void SetupWizardConfigStartPage::onWizardCancelled() {
  if (!receiver_.IsRunning()) return;
  // Set before the receiver is stopped, because an answer may already wait in the event queue;
  // without the flag it would still move the cancelled wizard on.
  cancelled_ = true;
  receiver_.Cancel();
  receiver_.StopThread();
}

void SetupWizardConfigStartPage::FocusCredentials() {
  QLineEdit* edit = ui_->emailEdit->text().isEmpty() ? ui_->emailEdit : ui_->passwordEdit;
  edit->setFocus(Qt::OtherFocusReason);
}

void SetupWizardConfigStartPage::SetNavigationEnabled(bool enabled) {
  if (wizard() == nullptr) return;
  for (QWizard::WizardButton which : {QWizard::BackButton, QWizard::NextButton}) {
    if (QAbstractButton* button = wizard()->button(which)) button->setEnabled(enabled);
  }
}

// The wizard enables its buttons again whenever the page's completeness may
// have changed; during a run they stay off.
void SetupWizardConfigStartPage::OnCredentialsEdited() {
  // The order matters: the wizard updates its buttons during this signal and may enable Back, so
  // switching them off has to come afterwards.
  emit completeChanged();
  if (busy_) SetNavigationEnabled(false);
}

}  // namespace trovix
