/*
 * Runs the setup wizard and turns the run into an outcome for the caller. RunSetupWizard builds
 * the wizard, executes it modally and, when it was accepted, collects the settings, the
 * start-server answer and the folders to delete before the wizard is destroyed. The constructor
 * builds the pages on one shared state, connects the pages that pass configurations on, and last
 * takes a snapshot of the devices, which GetSettings later merges with what the pages left in the
 * state. Page ids tie the page array, the header table and the enum together, so the three must
 * keep one order.
 */
#include "wizard/widgets/SetupWizard.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPixmap>

#include <iterator>

#include "common/ProductInfo.h"
#include "common/gui/AppIcon.h"
#include "config/ApplicationSettingsJson.h"
#include "ui_SetupWizard.h"
#include "wizard/SetupWizardState.h"
#include "wizard/WizardResult.h"
#include "wizard/widgets/SetupWizardArchivePage.h"
#include "wizard/widgets/SetupWizardCameraListPage.h"
#include "wizard/widgets/SetupWizardCheckCamerasPage.h"
#include "wizard/widgets/SetupWizardConfigFinishPage.h"
#include "wizard/widgets/SetupWizardConfigListPage.h"
#include "wizard/widgets/SetupWizardConfigStartPage.h"
#include "wizard/widgets/SetupWizardCopyConfigFinishPage.h"
#include "wizard/widgets/SetupWizardCopyConfigListPage.h"
#include "wizard/widgets/SetupWizardCopyConfigToServerPage.h"
#include "wizard/widgets/SetupWizardCreateNewAccountPage.h"
#include "wizard/widgets/SetupWizardFinishPage.h"
#include "wizard/widgets/SetupWizardMasterPage.h"
#include "wizard/widgets/SetupWizardPersonalizeServerPage.h"
#include "wizard/widgets/SetupWizardWelcomePage.h"

namespace trovix {

namespace {

// The wizard's titles and texts are translated in the context of the class's
// plain name, as its form's are; the class's own tr() would add the namespace.
class Texts {
  Q_DECLARE_TR_FUNCTIONS(SetupWizard)
};

// QT_TRANSLATE_NOOP only marks the text for the translation tools and leaves it as it is. The
// translation happens when Header passes it to Texts::tr, so a translator has to be installed
// before the wizard is constructed.
const char kAccountTitle[] =
    QT_TRANSLATE_NOOP("SetupWizard", "<html><head/><body><p>Your Korvane account</p></body></html>");
const char kSignUpTitle[] =
    QT_TRANSLATE_NOOP("SetupWizard", "<html><head/><body><p>Sign up for Korvane</p></body></html>");
const char kConfigurationsTitle[] =
    QT_TRANSLATE_NOOP("SetupWizard", "<html><head/><body><p>Available configurations</p></body></html>");

// What the sign-in pages of the restore and copy flows say above their fields.
const char kRestoreSignIn[] = QT_TRANSLATE_NOOP(
    "SetupWizard",
    "<html><head/><body><p>To restore the Korvane Server configuration from the cloud,<br/>enter the email address and "
    "password for your Korvane account.</p></body></html>");
const char kCopySignIn[] = QT_TRANSLATE_NOOP(
    "SetupWizard",
    "Enter the email address and password for the Korvane account the configuration will be copied from.");

// Every page's header but the welcome page's, by page id.
const struct {
  // Source text, not yet translated.
  const char* title;
  // A bare file name; Header puts the resource folder in front of it.
  const char* icon;  // "" for none
  // 4 in the new and copy flows, 3 in the restore flow, 0 on the page where the flow is still to
  // be chosen.
  int stepCount;
  // Counts from 1 within the flow; 0 goes with a step count of 0.
  int currentStep;
  // Set for a page that has no step of its own and repeats the number of the row before it: the
  // sign-up row of the new flow shows step 1 like the account row above it.
  bool betweenSteps;
} kHeaders[] = {
    {"", "", 0, 0, false},
    {QT_TRANSLATE_NOOP("SetupWizard", "<html><head/><body><p>Choose setup option</p></body></html>"), "", 0, 0, false},
    {kAccountTitle, "cloud_28x28px_white.png", 4, 1, false},
    {kSignUpTitle, "new_user_28x28px_white.png", 4, 1, true},
    {QT_TRANSLATE_NOOP("SetupWizard", "<html><head/><body><p>Connect your cameras</p></body></html>"),
     "usb_28x28px_white.png", 4, 1, true},
    {QT_TRANSLATE_NOOP("SetupWizard", "<html><head/><body><p>Cameras</p></body></html>"), "cameras_28x28px_white.png",
     4, 2, false},
    {QT_TRANSLATE_NOOP("SetupWizard", "<html><head/><body><p>Archive settings</p></body></html>"),
     "storage_28x28px_white.png", 4, 3, false},
    {QT_TRANSLATE_NOOP("SetupWizard", "<html><head/><body><p>Installation completed</p></body></html>"),
     "done_28x28px_white.png", 4, 4, false},
    {kAccountTitle, "config_28x28px_white.png", 3, 1, false},
    {kConfigurationsTitle, "config_28x28px_white.png", 3, 2, false},
    {QT_TRANSLATE_NOOP("SetupWizard", "<html><head/><body><p>Configuration restored</p></body></html>"),
     "config_28x28px_white.png", 3, 3, false},
    {QT_TRANSLATE_NOOP("SetupWizard", "<html><head/><body><p>Copy from?</p></body></html>"), "config_28x28px_white.png",
     4, 1, false},
    {kConfigurationsTitle, "config_28x28px_white.png", 4, 2, false},
    {kAccountTitle, "config_28x28px_white.png", 4, 3, false},
    {kSignUpTitle, "new_user_28x28px_white.png", 4, 3, true},
    {QT_TRANSLATE_NOOP("SetupWizard", "<html><head/><body><p>Configuration copied</p></body></html>"),
     "config_28x28px_white.png", 4, 4, false},
};

// The id indexes the table directly, so it must be a PageId_t value from 0 to 15 and the rows must
// follow that enum. Header(kArchivePage) reads row 6, which gives step 3 of 4 and the storage
// icon.
WizardPageHeader Header(int pageId) {
  const auto& row = kHeaders[pageId];
  WizardPageHeader header{Texts::tr(row.title), QPixmap(), row.stepCount, row.currentStep, row.betweenSteps};
  // With an empty name the pixmap stays null.
  if (*row.icon != '\0') {
    header.icon = QPixmap(QStringLiteral(":/trovix/wizard/app_resources/wizard/") + QLatin1String(row.icon));
  }
  return header;
}

}  // namespace

// What the wizard needs after its constructor has run. The page pointers do not own: the pages are
// children of the QWizard base and are destroyed after this object, so their destructors must not
// use the state.
class SetupWizard::Private {
 public:
  Private(const ApplicationSettings& settings, Json::Value* document) : state_(settings, document) {}

  // Every page works on this one state.
  SetupWizardState state_;
  // Empty until the end of the constructor, then left unchanged: the merge finds the devices that
  // were there before by their ids in it.
  WizardSnapshot snapshot_;
  // The two sign-in pages are kept so that their credential fields can take the focus when the
  // page is entered.
  SetupWizardConfigStartPage* configStart_ = nullptr;
  // Tells GetSettings whether a configuration was restored.
  SetupWizardConfigListPage* configList_ = nullptr;
  SetupWizardConfigStartPage* copyConfigStart_ = nullptr;
  // Tells GetSettings and NeedStartServer whether the copied configuration was applied.
  SetupWizardCopyConfigFinishPage* copyConfigFinish_ = nullptr;
  // Holds the list of folders to delete that RemovedFolders hands out.
  SetupWizardArchivePage* archive_ = nullptr;
};

SetupWizard::SetupWizard(const ApplicationSettings& settings, Json::Value& document, QWidget* parent)
    : QWizard(parent), ui_(std::make_unique<Ui::SetupWizard>()), d_(std::make_unique<Private>(settings, &document)) {
  ui_->setupUi(this);
  setWindowTitle(Texts::tr("%1 setup wizard").arg(QString::fromUtf8(kProductName)));
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
  setFixedSize(625, 480);
  setOption(QWizard::HaveCustomButton1, false);
  setOption(QWizard::HaveCustomButton2, false);
  connect(this, &QWizard::currentIdChanged, this, &SetupWizard::onCurrentIdChanged);
  setWindowIcon(GetAppIcon());

  SetupWizardState& state = d_->state_;
  constexpr WizardFlow_t kNew = WizardFlow_t::kNewConfiguration;
  constexpr WizardFlow_t kCopy = WizardFlow_t::kCopy;
  // These two pages are needed only for the connections below, so they are not kept in Private.
  SetupWizardCopyConfigListPage* copyConfigList = nullptr;
  SetupWizardCopyConfigToServerPage* copyConfigToServer = nullptr;
  // Built in the order of their ids.
  QWizardPage* const pages[] = {
      new SetupWizardWelcomePage(this),
      new SetupWizardMasterPage(this, Header(kMasterPage)),
      new SetupWizardPersonalizeServerPage(state, this, Header(kPersonalizeServerPage), kCheckCamerasPage,
                                           kCreateNewAccountPage),
      new SetupWizardCreateNewAccountPage(state, kNew, this, Header(kCreateNewAccountPage), kCheckCamerasPage),
      new SetupWizardCheckCamerasPage(this, Header(kCheckCamerasPage)),
      new SetupWizardCameraListPage(state, this, Header(kCameraListPage)),
      d_->archive_ = new SetupWizardArchivePage(state, this, Header(kArchivePage)),
      new SetupWizardFinishPage(state, this, Header(kFinishPage)),
      d_->configStart_ = new SetupWizardConfigStartPage(state, this, Header(kConfigStartPage),
                                                        Texts::tr(kRestoreSignIn), kConfigListPage),
      d_->configList_ = new SetupWizardConfigListPage(state, this, Header(kConfigListPage), kConfigFinishPage),
      new SetupWizardConfigFinishPage(this, Header(kConfigFinishPage)),
      d_->copyConfigStart_ = new SetupWizardConfigStartPage(state, this, Header(kCopyConfigStartPage),
                                                            Texts::tr(kCopySignIn), kCopyConfigListPage),
      copyConfigList =
          new SetupWizardCopyConfigListPage(state, this, Header(kCopyConfigListPage), kCopyConfigToServerPage),
      copyConfigToServer = new SetupWizardCopyConfigToServerPage(state, this, Header(kCopyConfigToServerPage),
                                                                 kCopyConfigFinishPage, kCopyCreateNewAccountPage),
      new SetupWizardCreateNewAccountPage(state, kCopy, this, Header(kCopyCreateNewAccountPage), kCopyConfigFinishPage),
      d_->copyConfigFinish_ = new SetupWizardCopyConfigFinishPage(state, this, Header(kCopyConfigFinishPage))};
  // The position in the array becomes the page id. A page inserted in the middle shifts every id
  // after it, so the enum, the header table and the pages' own next ids have to move along; the
  // archive page, at position 6, names 7 as its next page.
  for (int id = 0; id < static_cast<int>(std::size(pages)); ++id) setPage(id, pages[id]);

  // Each sign-in page feeds the list page of its own flow: this pair is the restore flow's, the
  // next one the copy flow's.
  connect(d_->configStart_, &SetupWizardConfigStartPage::configsReceived, d_->configList_,
          &SetupWizardConfigListPage::setConfigs);
  connect(d_->copyConfigStart_, &SetupWizardConfigStartPage::configsReceived, copyConfigList,
          &SetupWizardCopyConfigListPage::setConfigs);
  // One signal serves two pages: the page that picks the target server and the finish page both
  // receive the chosen settings.
  connect(copyConfigList, &SetupWizardCopyConfigListPage::sendSettings, copyConfigToServer,
          &SetupWizardCopyConfigToServerPage::recvSettings);
  connect(copyConfigList, &SetupWizardCopyConfigListPage::sendSettings, d_->copyConfigFinish_,
          &SetupWizardCopyConfigFinishPage::recvSettings);

  // After the camera list took the DVR/NVR channel cameras into their
  // records: the standalone cameras, and the DVR/NVRs with their channels.
  d_->snapshot_ = TakeWizardSnapshot(state.Settings());
}

// Defined here because the unique_ptr members need the complete Ui::SetupWizard and Private types
// to delete them.
SetupWizard::~SetupWizard() = default;

// The merge changes the working settings in place. In a second call a DVR/NVR added during the run
// would again be missing from the snapshot: it would get another id, and its streams would come
// out empty because its channel cameras have already been moved out.
void SetupWizard::GetSettings(ApplicationSettings& settings) {
  // A flag counts only where the run ended: a configuration restored and
  // then left with Back for the new flow is not the result.
  const bool configurationTaken = (currentId() == kConfigFinishPage && d_->configList_->IsRestored()) ||
                                  (currentId() == kCopyConfigFinishPage && d_->copyConfigFinish_->IsApplied());
  MergeWizardResult(d_->state_.Settings(), d_->snapshot_, configurationTaken, settings);
}

const RemovedArchiveFolders& SetupWizard::RemovedFolders() const { return d_->archive_->RemovedFolders(); }

// Both conditions are needed: after a copy was applied and the user went back and finished the new
// flow, the current page is kFinishPage and the answer is true. It does not look at whether the
// run was accepted; RunSetupWizard asks only then.
bool SetupWizard::NeedStartServer() const {
  return !(currentId() == kCopyConfigFinishPage && d_->copyConfigFinish_->IsApplied());
}

// Any answer but Yes keeps the wizard open, and No is the default button. Yes ends exec() with a
// result other than Accepted, which sends RunSetupWizard down its cancelled branch.
void SetupWizard::reject() {
  if (QMessageBox::information(this, QString::fromUtf8(kProductName), Texts::tr("Stop the setup process?"),
                               QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes) {
    return;
  }
  QWizard::reject();
}

void SetupWizard::onCurrentIdChanged(int newId) {
  if (newId == kConfigStartPage) d_->configStart_->FocusCredentials();
  if (newId == kCopyConfigStartPage) d_->copyConfigStart_->FocusCredentials();
}

// The document is changed in place during the run, while the settings stay untouched and the
// result goes into the outcome.
SetupWizardOutcome RunSetupWizard(const ApplicationSettings& settings, Json::Value& document, QWidget* parent) {
  // Read through a const view, which adds no member to the document.
  const Json::Value& read = document;
  // Returns a copy, so the value taken before the run does not follow later writes to the
  // document. A document that is not an object gives a null value, as does a missing account,
  // because looking up a key needs an object or null.
  const auto account = [&read] { return read.isObject() ? read["account"] : Json::Value(); };
  const Json::Value accountBefore = account();
  SetupWizardOutcome outcome;
  // Built after the first account copy, so whatever the wizard writes from its construction on
  // shows in the comparison.
  SetupWizard wizard(settings, document, parent);
  outcome.accepted = wizard.exec() == QDialog::Accepted;
  const Json::Value accountAfter = account();
  // Compares contents: an account written again with the same values does not count as a change.
  outcome.documentChanged = accountAfter != accountBefore;
  if (outcome.accepted) {
    wizard.GetSettings(outcome.settings);
    outcome.startServer = wizard.NeedStartServer();
    // Copied out while the wizard lives, since RemovedFolders returns a reference into its archive
    // page.
    outcome.removedArchiveFolders = wizard.RemovedFolders();
  } else {
    // A cancelled run drops all the working changes except a linked account. That one is already
    // in the document, and settings without it would disagree with the document.
    outcome.settings = settings;
    if (outcome.documentChanged) ReadAccountSettings(accountAfter, outcome.settings.account);
  }
  return outcome;
}

}  // namespace trovix
