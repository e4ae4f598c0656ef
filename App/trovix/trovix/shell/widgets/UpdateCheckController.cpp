#include "shell/widgets/UpdateCheckController.h"

#include <QAction>
#include <QIcon>
#include <QWidget>

#include <utility>

#include "shell/LinkLanguage.h"
#include "shell/UpdateManager.h"
#include "shell/widgets/VersionInfoDialog.h"

namespace trovix {

UpdateCheckController::UpdateCheckController(int periodMs, const ApplicationSettings& settings, QAction& checkCommand,
                                             QWidget& dialogParent)
    : settings_(settings),
      checkCommand_(checkCommand),
      dialogParent_(dialogParent),
      manager_(std::make_unique<UpdateManager>(periodMs, settings)) {
  connect(&checkCommand_, &QAction::triggered, this, &UpdateCheckController::OnCheckRequested);
  connect(manager_.get(), &UpdateManager::VersionReceived, this, &UpdateCheckController::OnVersionReceived);
  // The dialog is made when first shown; until then the check's latest word
  // waits for it.
  connect(manager_.get(), &UpdateManager::VersionReceived, this,
          [this](unsigned major_, unsigned minor_, unsigned bugfix) {
            PassToDialog(
                [major_, minor_, bugfix](VersionInfoDialog& dialog) { dialog.CheckVersion(major_, minor_, bugfix); });
          });
  connect(manager_.get(), &UpdateManager::InitiateVersionChecking, this,
          [this] { PassToDialog([](VersionInfoDialog& dialog) { dialog.InitiateVersionChecking(); }); });
  connect(manager_.get(), &UpdateManager::VersionCheckFailed, this,
          [this] { PassToDialog([](VersionInfoDialog& dialog) { dialog.OnCheckFailed(); }); });
  // The first check once the event loop runs: its worker loads the HTTP
  // library, which would hold up the libraries the window loads meanwhile.
  QMetaObject::invokeMethod(
      this, [this] { manager_->CheckVersion(); }, Qt::QueuedConnection);
}

UpdateCheckController::~UpdateCheckController() = default;

VersionInfoDialog* UpdateCheckController::Dialog() {
  if (dialog_ == nullptr) {
    dialog_ = new VersionInfoDialog(&dialogParent_, [this] { return LinkLanguage(&settings_); });
    // Each word of the check sets the whole dialog, so the latest one is
    // all it needs to catch up.
    if (news_) news_(*dialog_);
  }
  return dialog_;
}

void UpdateCheckController::SetSettings(const ApplicationSettings& settings) { manager_->SetSettings(settings); }

void UpdateCheckController::PassToDialog(std::function<void(VersionInfoDialog&)> news) {
  news_ = std::move(news);
  if (dialog_ != nullptr) news_(*dialog_);
}

void UpdateCheckController::OnCheckRequested() {
  manager_->CheckVersion();
  VersionInfoDialog* dialog = Dialog();
  dialog->show();
  dialog->activateWindow();
}

void UpdateCheckController::OnVersionReceived(unsigned major_, unsigned minor_, unsigned build) {
  VersionCheckResult result;
  BuildVersionCheckResult(major_, minor_, build, result, LinkLanguage(&settings_));
  checkCommand_.setIcon(QIcon(result.iconPath));
  if (result.status == kNewVersionAvailable && !noticeShown_ && !settings_.isHiddenMode && settings_.notifyUpdates) {
    OnCheckRequested();
    noticeShown_ = true;
  }
}

}  // namespace trovix
