/*
 * Gives behaviour to widgets that belong to the settings window's form. TakeOver stores pointers
 * to them and must run before Load, Save and CheckPort, which use them unchecked. Load puts the
 * record into the widgets and into fields that have no editor; Save writes the editable part back.
 * The warnings and the button's text are not stored but worked out again by OnReachChanged and
 * UpdatePasswordState.
 */
#include "appsettings/widgets/LocalViewSettingsTab.h"

#include <QCoreApplication>
#include <QInputDialog>
#include <QIntValidator>
#include <QLabel>
#include <QMessageBox>

#include "appsettings/MainSettingsValues.h"
#include "common/ProductInfo.h"
#include "platform/vscore/media/video_server_settings.h"
#include "ui_MainSettingsDialog.h"

namespace trovix {

namespace {

// The tabs' texts are translated in the context of their window, as the
// form's are.
class Texts {
  Q_DECLARE_TR_FUNCTIONS(MainSettingsDialog)
};

}  // namespace

LocalViewSettingsTab::LocalViewSettingsTab(QWidget* parent) : RecordPage<ApplicationSettings>(parent) {}

LocalViewSettingsTab::~LocalViewSettingsTab() = default;

void LocalViewSettingsTab::TakeOver(const Ui::MainSettingsDialog& form) {
  localViewBox_ = form.localViewBox;
  localViewNetworkGB_ = form.localViewNetworkGB;
  localViewStreamerPortEdit_ = form.localViewStreamerPortEdit;
  localViewResetPasswordBtn_ = form.localViewResetPasswordBtn;
  networkWarning_ = form.localViewNetworkWarnLabel;
  passwordWarning_ = form.localViewPasswordWarnLabel;
  // The validator limits typing but lets unfinished input such as an empty field stand, so Save
  // and CheckPort test the range again.
  localViewStreamerPortEdit_->setValidator(new QIntValidator(1, 65535, this));
  connect(form.resetLocalViewStreamerPortBtn, &QToolButton::clicked, this,
          &LocalViewSettingsTab::OnResetLocalStreamerPort);
  connect(localViewResetPasswordBtn_, &QPushButton::clicked, this, &LocalViewSettingsTab::OnResetPassword);
  // Qt emits clicked for the user's action only, while toggled also follows setChecked. The note
  // therefore does not pop up during Load, but the warnings are updated then.
  connect(localViewNetworkGB_, &QGroupBox::clicked, this, &LocalViewSettingsTab::OnLocalViewNetworkCheck);
  connect(localViewBox_, &QGroupBox::toggled, this, &LocalViewSettingsTab::OnReachChanged);
  connect(localViewNetworkGB_, &QGroupBox::toggled, this, &LocalViewSettingsTab::OnReachChanged);
  OnReachChanged();
}

void LocalViewSettingsTab::Load(const ApplicationSettings& settings) {
  // These fields are set before the boxes, because setChecked can run OnReachChanged, which reads
  // them.
  passwordHash_ = settings.localView.passwordHash;
  clearPassword_ = settings.localView.hasClearPassword;
  servesHttps_ = settings.localView.ServesHttps();
  UpdatePasswordState();
  localViewBox_->setChecked(settings.localView.useLocalView);
  localViewNetworkGB_->setChecked(settings.localView.isNetworkEnabled);
  loadedPort_ = settings.localView.streamerPort;
  localViewStreamerPortEdit_->setText(QString::number(settings.localView.streamerPort));
  // Needed even after the setChecked calls: a box that already had the value emits nothing, and
  // the warnings would stay as they were.
  OnReachChanged();
}

void LocalViewSettingsTab::Save(ApplicationSettings& settings) const {
  settings.localView.useLocalView = localViewBox_->isChecked();
  settings.localView.isNetworkEnabled = localViewNetworkGB_->isChecked();
  const std::uint32_t port = PortFromText(localViewStreamerPortEdit_->text());
  // If the text gives 0 and the loaded port was 8554, then 8554 is saved.
  settings.localView.streamerPort = port >= 1 && port <= 65535 ? port : loadedPort_;
  settings.localView.passwordHash = passwordHash_;
}

bool LocalViewSettingsTab::CheckPort() {
  // A field that cannot be edited is not held against the user.
  if (!localViewBox_->isChecked()) return true;
  const std::uint32_t port = PortFromText(localViewStreamerPortEdit_->text());
  if (port >= 1 && port <= 65535) return true;
  QMessageBox::warning(window(), QString::fromUtf8(kProductName),
                       Texts::tr("The streamer port must be a number from 1 to 65535."));
  localViewStreamerPortEdit_->setFocus();
  // The faulty text is selected, so that typing replaces it.
  localViewStreamerPortEdit_->selectAll();
  return false;
}

void LocalViewSettingsTab::UpdatePasswordState() {
  // A temporary record carries the two values, so that the rule for what counts as a password
  // stays in HasLocalViewPassword.
  ApplicationSettings::LocalView view;
  view.passwordHash = passwordHash_;
  view.hasClearPassword = clearPassword_;
  const bool hasPassword = HasLocalViewPassword(view);
  localViewResetPasswordBtn_->setText(hasPassword ? Texts::tr("Change password...") : Texts::tr("Set password..."));
  // The server keeps the local view off without one, and says so only in its log.
  passwordWarning_->setVisible(localViewBox_->isChecked() && !hasPassword);
}

void LocalViewSettingsTab::OnResetPassword() {
  QInputDialog input(window());
  input.setWindowTitle(QString::fromUtf8(kProductName));
  input.setLabelText(Texts::tr("New password"));
  input.setTextEchoMode(QLineEdit::Password);
  input.setTextValue(QString());
  input.setWindowFlags(input.windowFlags() & ~Qt::WindowContextHelpButtonHint);
  // A cancel keeps the former hash. After OK the new one stays in this tab until Save hands it
  // over.
  if (input.exec() != QDialog::Accepted) return;
  passwordHash_ = LocalViewPasswordHash(input.textValue());
  UpdatePasswordState();
}

void LocalViewSettingsTab::OnResetLocalStreamerPort() {
  // The port comes from a default-constructed settings object, not from the one loaded;
  // loadedPort_ stays unchanged.
  localViewStreamerPortEdit_->setText(QString::number(VideoServer::Settings().streamerPort));
}

// Passwords and session cookies cross the network readable over plain HTTP:
// a warning, as the server logs it, not a refusal.
void LocalViewSettingsTab::OnReachChanged() {
  // All three conditions must hold: with the network box ticked but the local view off, or with
  // HTTPS served, the warning stays hidden.
  networkWarning_->setVisible(localViewBox_->isChecked() && localViewNetworkGB_->isChecked() && !servesHttps_);
  UpdatePasswordState();
}

void LocalViewSettingsTab::OnLocalViewNetworkCheck(bool checked) {
  // Only ticking the box brings the note; unticking it is silent.
  if (!checked) return;
  QMessageBox::information(window(), QString::fromUtf8(kProductName),
                           Texts::tr("Note: Only change these settings if you know exactly what you are doing."));
}

}  // namespace trovix
