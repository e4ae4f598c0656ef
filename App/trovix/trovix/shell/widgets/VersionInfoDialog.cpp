/*
 * Shows the program's version in a dialog and switches its icon and message between a check in
 * progress and its outcome. While a check runs, a timer toggles the icon's enabled state, which
 * makes it blink. An answer stops the timer and shows what BuildVersionCheckResult makes of the
 * version numbers; a failure takes the same path as version 0.0.0.
 */
#include "shell/widgets/VersionInfoDialog.h"

#include <QCoreApplication>

#include "common/AppPaths.h"
#include "common/ProductInfo.h"
#include "shell/UpdateManager.h"
#include "ui_VersionInfoDialog.h"

namespace trovix {

namespace {

// Texts set here are translated in the context of the class's plain name, as
// the form's are; the class's own tr() would add the namespace.
class Texts {
  Q_DECLARE_TR_FUNCTIONS(VersionInfoDialog)
};

}  // namespace

namespace {
constexpr int kBlinkIntervalMs = 500;
}

VersionInfoDialog::VersionInfoDialog(QWidget* parent, std::function<QString()> linkLanguage)
    : QDialog(parent),
      ui_(std::make_unique<Ui::VersionInfoDialog>()),
      blinkTimer_(new QTimer(this)),
      linkLanguage_(std::move(linkLanguage)) {
  ui_->setupUi(this);
  setWindowFlags((windowFlags() & ~Qt::WindowContextHelpButtonHint) | Qt::MSWindowsFixedSizeDialogHint);
  // The form's label text is the pattern. The arg() with several arguments fills all places in one
  // pass, so a "%1" within an inserted value would stay as it is.
  ui_->captionLabel->setText(
      ui_->captionLabel->text().arg(QString::fromUtf8(trovix::kProductName), QString::number(trovix::kVersionMajor),
                                    QString::number(trovix::kVersionMinor), QString::number(trovix::kVersionBugfix)));
  setWindowTitle(QString::fromUtf8(trovix::kProductName));
  connect(blinkTimer_, &QTimer::timeout, this, &VersionInfoDialog::UpdateIconTimer);
}

VersionInfoDialog::~VersionInfoDialog() = default;

void VersionInfoDialog::InitiateVersionChecking() {
  ui_->iconLabel->setPixmap(QPixmap(trovix::GetResourcePath(QStringLiteral("update-error.png"))));
  ui_->infoLabel->setText(Texts::tr("Checking for updates..."));
  blinkTimer_->start(kBlinkIntervalMs);
}

void VersionInfoDialog::UpdateIconTimer() { ui_->iconLabel->setEnabled(!ui_->iconLabel->isEnabled()); }

void VersionInfoDialog::CheckVersion(unsigned major_, unsigned minor_, unsigned bugfix) {
  blinkTimer_->stop();
  // The last timeout may have left the icon greyed out, so stopping the timer is not enough.
  ui_->iconLabel->setEnabled(true);
  VersionCheckResult result;
  BuildVersionCheckResult(major_, minor_, bugfix, result, linkLanguage_ ? linkLanguage_() : LinkLanguage(nullptr));
  ui_->iconLabel->setPixmap(QPixmap(result.iconPath));
  ui_->infoLabel->setText(result.text);
}

void VersionInfoDialog::OnCheckFailed() { CheckVersion(0, 0, 0); }

}  // namespace trovix
