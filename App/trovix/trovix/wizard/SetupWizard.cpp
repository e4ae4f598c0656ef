/*
 * Builds and runs the setup wizard, whose pages form three flows: a new setup, a configuration
 * restored from the cloud, and one copied from an account. The constructor creates the pages
 * around a private copy of the settings, joins them by signals, numbers them by their place in an
 * array and then takes a snapshot of the copy. GetSettings merges the edited copy into the
 * caller's settings and judges the outcome by the page the wizard stands on. The array's order,
 * the page constants and the comparisons with currentId() therefore have to agree.
 */
#include "wizard/SetupWizard.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPixmap>

#include <iterator>

#include "common/ProductInfo.h"
#include "common/gui/AppIcon.h"
#include "ui_SetupWizard.h"
#include "wizard/SetupWizardArchivePage.h"
#include "wizard/SetupWizardCameraListPage.h"
#include "wizard/SetupWizardCheckCamerasPage.h"
#include "wizard/SetupWizardConfigFinishPage.h"
#include "wizard/SetupWizardConfigListPage.h"
#include "wizard/SetupWizardConfigStartPage.h"
#include "wizard/SetupWizardCopyConfigFinishPage.h"
#include "wizard/SetupWizardCopyConfigListPage.h"
#include "wizard/SetupWizardCopyConfigToServerPage.h"
#include "wizard/SetupWizardCreateNewAccountPage.h"
#include "wizard/SetupWizardFinishPage.h"
#include "wizard/SetupWizardMasterPage.h"
#include "wizard/SetupWizardPersonalizeServerPage.h"
#include "wizard/SetupWizardWelcomePage.h"
#include "wizard/WizardResult.h"

namespace trovix {

namespace {

// The wizard's titles and texts are translated in the context of the class's
// plain name, as its form's are; the class's own tr() would add the namespace.
class Texts {
  Q_DECLARE_TR_FUNCTIONS(SetupWizard)
};

// The name is a file in the wizard's resource folder. One that is not there gives a null pixmap
// and no failure, so a misspelt name shows only as a missing icon.
QPixmap Icon(const char* name) {
  return QPixmap(QStringLiteral(":/trovix/wizard/app_resources/wizard/") + QLatin1String(name));
}

// QT_TRANSLATE_NOOP only marks a text for the translation tools; the lookup happens in Texts::tr
// when a page is built. The context named here must be the one Texts uses, or the lookup finds
// nothing and the English text stays.
const char kAccountTitle[] =
    QT_TRANSLATE_NOOP("SetupWizard", "<html><head/><body><p>Your Korvane account</p></body></html>");
const char kSignUpTitle[] =
    QT_TRANSLATE_NOOP("SetupWizard", "<html><head/><body><p>Sign up for Korvane</p></body></html>");
const char kConfigurationsTitle[] =
    QT_TRANSLATE_NOOP("SetupWizard", "<html><head/><body><p>Available configurations</p></body></html>");

}  // namespace

// Holds the working settings, their snapshot, and those pages that the wizard calls again after
// its constructor. The other pages are known only by their ids.
class SetupWizard::Private {
 public:
  explicit Private(const ApplicationSettings& settings) : settings_(settings) {}

  // Every page that edits settings holds a pointer to this one object.
  ApplicationSettings settings_;
  // The working settings as they stood once the pages were built and before the user could edit
  // them; GetSettings passes them to the merge beside the edited ones.
  WizardSnapshot snapshot_;
  // The page pointers do not own: the pages belong to the wizard through Qt's parent and child
  // tree.
  SetupWizardPersonalizeServerPage* personalizeServer_ = nullptr;
  SetupWizardCreateNewAccountPage* createNewAccount_ = nullptr;
  SetupWizardConfigStartPage* configStart_ = nullptr;
  SetupWizardConfigListPage* configList_ = nullptr;
  SetupWizardConfigStartPage* copyConfigStart_ = nullptr;
  SetupWizardCopyConfigToServerPage* copyConfigToServer_ = nullptr;
  SetupWizardCreateNewAccountPage* copyCreateNewAccount_ = nullptr;
  SetupWizardCopyConfigFinishPage* copyConfigFinish_ = nullptr;
};

// The settings are copied, so edits to them stay in the wizard until GetSettings. The document is
// not: three account pages get its address, so whatever they write there is in the caller's object
// at once, even if the user then cancels.
SetupWizard::SetupWizard(const ApplicationSettings& settings, Json::Value& document, QWidget* parent)
    : QWizard(parent), ui_(std::make_unique<Ui::SetupWizard>()), d_(std::make_unique<Private>(settings)) {
  ui_->setupUi(this);
  setWindowTitle(Texts::tr("%1 setup wizard").arg(QString::fromUtf8(kProductName)));
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
  setFixedSize(625, 480);
  setOption(QWizard::HaveCustomButton1, false);
  setOption(QWizard::HaveCustomButton2, false);
  connect(this, &QWizard::currentIdChanged, this, &SetupWizard::onCurrentIdChanged);
  setWindowIcon(GetAppIcon());

  ApplicationSettings* working = &d_->settings_;
  auto* welcome = new SetupWizardWelcomePage(this);
  auto* master = new SetupWizardMasterPage(
      this, Texts::tr("<html><head/><body><p>Choose setup option</p></body></html>"), QPixmap(), 0, 0, false);
  d_->personalizeServer_ =
      new SetupWizardPersonalizeServerPage(working, &document, this, kCheckCamerasPage, kCreateNewAccountPage,
                                           Texts::tr(kAccountTitle), Icon("cloud_28x28px_white.png"), 4, 1, false);
  d_->createNewAccount_ =
      new SetupWizardCreateNewAccountPage(working, &document, this, kCheckCamerasPage, Texts::tr(kSignUpTitle),
                                          Icon("new_user_28x28px_white.png"), 4, 1, true);
  auto* checkCameras =
      new SetupWizardCheckCamerasPage(this, Texts::tr("<html><head/><body><p>Connect your cameras</p></body></html>"),
                                      Icon("usb_28x28px_white.png"), 4, 1, true);
  auto* cameraList =
      new SetupWizardCameraListPage(working, this, Texts::tr("<html><head/><body><p>Cameras</p></body></html>"),
                                    Icon("cameras_28x28px_white.png"), 4, 2, false);
  auto* archive =
      new SetupWizardArchivePage(working, this, Texts::tr("<html><head/><body><p>Archive settings</p></body></html>"),
                                 Icon("storage_28x28px_white.png"), 4, 3, false);
  auto* finish = new SetupWizardFinishPage(working, this,
                                           Texts::tr("<html><head/><body><p>Installation completed</p></body></html>"),
                                           Icon("done_28x28px_white.png"), 4, 4, false);
  d_->configStart_ = new SetupWizardConfigStartPage(
      working, this, kConfigListPage,
      Texts::tr("<html><head/><body><p>To restore the Korvane Server configuration from the cloud,<br/>enter the email "
                "address and password for your Korvane account.</p></body></html>"),
      Texts::tr(kAccountTitle), Icon("config_28x28px_white.png"), 3, 1, false);
  d_->configList_ = new SetupWizardConfigListPage(working, this, kConfigFinishPage, Texts::tr(kConfigurationsTitle),
                                                  Icon("config_28x28px_white.png"), 3, 2, false);
  auto* configFinish =
      new SetupWizardConfigFinishPage(this, Texts::tr("<html><head/><body><p>Configuration restored</p></body></html>"),
                                      Icon("config_28x28px_white.png"), 3, 3, false);
  // The same page class as configStart_, made into the copy flow's sign-in by another page id and
  // other texts. A change in that class affects both flows.
  d_->copyConfigStart_ = new SetupWizardConfigStartPage(
      working, this, kCopyConfigListPage,
      Texts::tr("Enter the email address and password for the Korvane account the configuration will be copied from."),
      Texts::tr("<html><head/><body><p>Copy from?</p></body></html>"), Icon("config_28x28px_white.png"), 4, 1, false);
  auto* copyConfigList =
      new SetupWizardCopyConfigListPage(working, this, kCopyConfigToServerPage, Texts::tr(kConfigurationsTitle),
                                        Icon("config_28x28px_white.png"), 4, 2, false);
  d_->copyConfigToServer_ =
      new SetupWizardCopyConfigToServerPage(working, this, kCopyConfigFinishPage, kCopyCreateNewAccountPage,
                                            Texts::tr(kAccountTitle), Icon("config_28x28px_white.png"), 4, 3, false);
  // A second sign-up page, not the first one reused: this one is given kCopyConfigFinishPage where
  // createNewAccount_ gets kCheckCamerasPage, and it shares its email address with the copy flow's
  // page only.
  d_->copyCreateNewAccount_ =
      new SetupWizardCreateNewAccountPage(working, &document, this, kCopyConfigFinishPage, Texts::tr(kSignUpTitle),
                                          Icon("new_user_28x28px_white.png"), 4, 3, true);
  d_->copyConfigFinish_ = new SetupWizardCopyConfigFinishPage(
      working, this, Texts::tr("<html><head/><body><p>Configuration copied</p></body></html>"),
      Icon("config_28x28px_white.png"), 4, 4, false);

  // Each sign-in page feeds the list page of its own flow, so a list received for restoring does
  // not turn up among those to copy, nor the other way round.
  connect(d_->configStart_, &SetupWizardConfigStartPage::configsReceived, d_->configList_,
          &SetupWizardConfigListPage::setConfigs);
  connect(d_->copyConfigStart_, &SetupWizardConfigStartPage::configsReceived, copyConfigList,
          &SetupWizardCopyConfigListPage::setConfigs);
  // One signal serves two pages. Direct connections run in the order they were made, so
  // copyConfigToServer_ has the settings before copyConfigFinish_.
  connect(copyConfigList, &SetupWizardCopyConfigListPage::sendSettings, d_->copyConfigToServer_,
          &SetupWizardCopyConfigToServerPage::recvSettings);
  connect(copyConfigList, &SetupWizardCopyConfigListPage::sendSettings, d_->copyConfigFinish_,
          &SetupWizardCopyConfigFinishPage::recvSettings);
  connect(d_->copyConfigToServer_, &SetupWizardCopyConfigToServerPage::emailChanged, this,
          &SetupWizard::onCopyEmailChanged);
  connect(d_->copyCreateNewAccount_, &SetupWizardCreateNewAccountPage::emailChanged, this,
          &SetupWizard::onCopyEmailChanged);
  connect(d_->createNewAccount_, &SetupWizardCreateNewAccountPage::emailChanged, this, &SetupWizard::onEmailChanged);
  connect(d_->personalizeServer_, &SetupWizardPersonalizeServerPage::emailChanged, this, &SetupWizard::onEmailChanged);

  // The index here becomes the page's id. GetSettings, for example, compares currentId() with
  // kConfigFinishPage, which must then be 10, the place of configFinish. A page inserted or moved
  // here needs the same change in the page constants, or the wizard goes to the wrong pages.
  QWizardPage* const pages[] = {welcome,
                                master,
                                d_->personalizeServer_,
                                d_->createNewAccount_,
                                checkCameras,
                                cameraList,
                                archive,
                                finish,
                                d_->configStart_,
                                d_->configList_,
                                configFinish,
                                d_->copyConfigStart_,
                                copyConfigList,
                                d_->copyConfigToServer_,
                                d_->copyCreateNewAccount_,
                                d_->copyConfigFinish_};
  for (int id = 0; id < static_cast<int>(std::size(pages)); ++id) setPage(id, pages[id]);

  // After the camera list took the DVR/NVR channel cameras into their
  // records: the standalone cameras, and the DVR/NVRs with their channels.
  d_->snapshot_ = TakeWizardSnapshot(d_->settings_);
}

SetupWizard::~SetupWizard() = default;

// Depends on the current page, so it has to be called before a restart of the wizard resets that.
// Ending on page 7, the new flow's finish, gives configurationTaken false even if IsRestored() is
// true. It does not look at whether the user finished or cancelled; that is left to the caller.
void SetupWizard::GetSettings(ApplicationSettings& settings) {
  // A flag counts only where the run ended: a configuration restored and
  // then left with Back for the new flow is not the result.
  const bool configurationTaken = (currentId() == kConfigFinishPage && d_->configList_->IsRestored()) ||
                                  (currentId() == kCopyConfigFinishPage && d_->copyConfigFinish_->IsApplied());
  MergeWizardResult(d_->settings_, d_->snapshot_, configurationTaken, settings);
}

// True in every case but one: the wizard stands on the copy flow's last page and the copy was
// applied. A restored configuration and a cancelled wizard both give true.
bool SetupWizard::NeedStartServer() const {
  return !(currentId() == kCopyConfigFinishPage && d_->copyConfigFinish_->IsApplied());
}

// The Cancel button, Escape and closing the window all arrive here, so this one question covers
// them. No is the default button, so a stray Enter keeps the wizard open.
void SetupWizard::reject() {
  if (QMessageBox::information(this, QString::fromUtf8(kProductName), Texts::tr("Stop the setup process?"),
                               QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes) {
    // Without the base class's call the dialog stays open on its current page.
    return;
  }
  QWizard::reject();
}

// Runs at each change of page, also when the user comes Back, so the sign-in pages get the focus
// again each time. An id of -1, Qt's value for no page, matches neither.
void SetupWizard::onCurrentIdChanged(int newId) {
  if (newId == kConfigStartPage) d_->configStart_->FocusCredentials();
  if (newId == kCopyConfigStartPage) d_->copyConfigStart_->FocusCredentials();
}

// Keeps the address the same on both account pages of the new flow, whichever one it was typed on.
// The sending page is set too, so SetEmail must not emit emailChanged for an address the page
// already has, or the two would call each other without end.
void SetupWizard::onEmailChanged(QString email) {
  d_->createNewAccount_->SetEmail(email);
  d_->personalizeServer_->SetEmail(email);
}

// The copy flow's counterpart of onEmailChanged. The pairs are kept apart because the account
// copied to may differ from the one a new setup uses.
void SetupWizard::onCopyEmailChanged(QString email) {
  d_->copyCreateNewAccount_->SetEmail(email);
  d_->copyConfigToServer_->SetEmail(email);
}

}  // namespace trovix
