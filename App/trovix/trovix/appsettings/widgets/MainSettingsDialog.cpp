/*
 * Holds one working copy of the settings, settings_, and moves it between the caller, the tabs and
 * the dialogs opened from here. SetSettings loads the tabs from it, and GetSettings gathers them
 * back into it before handing it out. The account and archive dialogs change the copy directly, so
 * their results are in it before the window is accepted. Every way of closing goes through done(),
 * which holds a rejection back while a GPU test is being stopped.
 */
#include "appsettings/widgets/MainSettingsDialog.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QTabBar>

#include "analytics/AnalyticsDefaults.h"
#include "analytics/AnalyticsModules.h"
#include "analytics/widgets/AnalyticsGeneral.h"
#include "analytics/widgets/LocalEventsPage.h"
#include "appsettings/MainSettingsValues.h"
#include "appsettings/widgets/AdvancedSettingsTab.h"
#include "appsettings/widgets/EventLogSettingsTab.h"
#include "appsettings/widgets/GeneralSettingsTab.h"
#include "appsettings/widgets/LocalArchiveManager.h"
#include "appsettings/widgets/LocalViewSettingsTab.h"
#include "appsettings/widgets/PersonalizationDialog.h"
#include "platform/vscore/utils/signals.h"
#include "ui_MainSettingsDialog.h"

namespace trovix {

namespace {

// Texts set here are translated in the context of the class's plain name, as
// the form's are; the class's own tr() would add the namespace.
class Texts {
  Q_DECLARE_TR_FUNCTIONS(MainSettingsDialog)
};

}  // namespace

MainSettingsDialog::MainSettingsDialog(QWidget* parent, DiskSpaceQuery diskSpace, const ServiceScriptPolicy& scripts)
    : QDialog(parent), ui_(std::make_unique<Ui::MainSettingsDialog>()), diskSpace_(std::move(diskSpace)) {
  ui_->setupUi(this);
  ui_->tabWidget->setCurrentIndex(0);
  // The pages of the analytics modules and of the local events come after
  // Advanced; they are made without a parent, as the tab widget takes them.
  localEventsPage_ = new LocalEventsPage(nullptr);
  localEventsPage_->setObjectName(QStringLiteral("localEventsTab"));
  analyticsPage_ = new AnalyticsGeneral(nullptr, true);
  analyticsPage_->setObjectName(QStringLiteral("analyticsExpTab"));
  // If Advanced is at index 2, the local events go to 3 and the analytics page to 4.
  const int afterAdvanced = ui_->tabWidget->indexOf(ui_->advancedTab) + 1;
  ui_->tabWidget->insertTab(afterAdvanced, localEventsPage_, Texts::tr("Local events"));
  ui_->tabWidget->insertTab(afterAdvanced + 1, analyticsPage_, Texts::tr("Analytics"));

  ui_->generalTab->TakeOver(*ui_, diskSpace_, scripts);
  ui_->localViewTab->TakeOver(*ui_);
  ui_->advancedTab->TakeOver(*ui_, scripts);
  ui_->analyticsTab->TakeOver(*ui_);
  // SetSettings and GetSettings go through the tabs in this order, so where two tabs save the same
  // value the later one wins.
  tabs_ = {ui_->generalTab, ui_->localViewTab, ui_->advancedTab, ui_->analyticsTab};

  connect(ui_->buttonBox, &QDialogButtonBox::accepted, this, &MainSettingsDialog::OnAccept);
  connect(ui_->generalTab, &GeneralSettingsTab::LinkRequested, this, &MainSettingsDialog::OnAttach);
  connect(ui_->generalTab, &GeneralSettingsTab::ArchiveManagerRequested, this, &MainSettingsDialog::OpenArchiveManager);
  connect(ui_->generalTab, &GeneralSettingsTab::ArchiveSwitched, this, &MainSettingsDialog::OnArchiveSwitched);
  connect(ui_->analyticsTab, &EventLogSettingsTab::PageLinkActivated, this, &MainSettingsDialog::GoToPage);
  connect(ui_->advancedTab->Hwaccel(), &HwaccelWidget::StateChanged, this, &MainSettingsDialog::HwaccelStateChanged);
  connect(ui_->tabWidget, &QTabWidget::currentChanged, this, &MainSettingsDialog::OnPageChanged);
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

  // removeTab does not delete the page: it stays in tabs_, is still loaded and saved, and
  // OpenArchiveManager still reads its log values.
  ui_->tabWidget->removeTab(ui_->tabWidget->indexOf(ui_->analyticsTab));
  analyticsPage_->SetGlobalMode(true);
  const SettingsTabs tabs = OptionalSettingsTabs(utils::os::BuildArchitecture(), HasAnalyticsModules());
  // Each index is looked up at the moment of removal, as every removal shifts the pages behind it.
  if (!tabs.analytics) ui_->tabWidget->removeTab(ui_->tabWidget->indexOf(analyticsPage_));
  if (!tabs.localEvents) ui_->tabWidget->removeTab(ui_->tabWidget->indexOf(localEventsPage_));
}

MainSettingsDialog::~MainSettingsDialog() {
  // Hiding and deleting the pages below emits their signals: none may reach
  // this dialog once it is half gone.
  for (QObject* child : findChildren<QObject*>()) disconnect(child, nullptr, this, nullptr);
  // Pages taken out of the tab widget have no parent left to delete them.
  if (ui_->tabWidget->indexOf(ui_->analyticsTab) < 0) delete ui_->analyticsTab;
  if (ui_->tabWidget->indexOf(analyticsPage_) < 0) delete analyticsPage_;
  if (ui_->tabWidget->indexOf(localEventsPage_) < 0) delete localEventsPage_;
}

// --- values ---

void MainSettingsDialog::SetSettings(const ApplicationSettings& settings) {
  settings_ = settings;
  for (RecordPage<ApplicationSettings>* tab : tabs_) tab->Load(settings_);
  accountShown_ = true;
  // Must follow the loading above, since it reads the state of the general tab's archive box.
  ui_->analyticsTab->ShowArchiveOn(ui_->generalTab->IsArchiveOn());
  analyticsPage_->LoadFrom(settings_.analytics);
  localEventsPage_->LoadFrom(settings_.localEvents);
  analyticsPage_->EnableTamperingPage(settings_.enableTamperingPage);
}

void MainSettingsDialog::GetSettings(ApplicationSettings& settings) {
  // The tabs save into settings_ rather than into the caller's object, so values without an editor
  // keep what was loaded. This is why the method is not const.
  for (const RecordPage<ApplicationSettings>* tab : tabs_) tab->Save(settings_);
  settings_.analytics = analyticsPage_->SavedValue();
  settings_.localEvents = localEventsPage_->SavedValue();
  settings = settings_;
}

bool MainSettingsDialog::GetAccount(ApplicationSettings::Account& account) const {
  // The account is written in either case; the result is false until SetSettings has run.
  account = settings_.account;
  return accountShown_;
}

Json::Value MainSettingsDialog::GetAnalyticsSettings() { return DefaultAnalyticsSettings(); }

// --- accepting and closing ---

void MainSettingsDialog::OnAccept() {
  // Both checks come before the two Apply calls, which act at once: a failed check leaves the
  // window open with nothing applied.
  if (!ui_->generalTab->CheckArchive(settings_.archives)) return;
  if (!ui_->localViewTab->CheckPort()) {
    // The port field may be on a page that is not in front, so its page is shown for the user to
    // correct it.
    ui_->tabWidget->setCurrentWidget(ui_->localViewTab);
    return;
  }
  ui_->generalTab->ApplyAutostart();
  ui_->advancedTab->ApplyRemoteService();
  accept();
}

bool MainSettingsDialog::OnRejectImpl() {
  // A disabled OK button is the sign that a test runs; HwaccelStateChanged sets it. Without a test
  // the window may close.
  if (ui_->buttonBox->button(QDialogButtonBox::Ok)->isEnabled()) return true;
  // Disabling Cancel also notes that the user wants to leave, which HwaccelStateChanged reads when
  // the test ends.
  ui_->buttonBox->button(QDialogButtonBox::Cancel)->setEnabled(false);
  return !ui_->advancedTab->Hwaccel()->StopBenchmark();
}

// accept(), reject(), the Escape key and the window's close button all end here. A result other
// than Accepted or Rejected is ignored.
void MainSettingsDialog::done(int result) {
  if (result == QDialog::Accepted) {
    QDialog::done(result);
  } else if (result == QDialog::Rejected && OnRejectImpl()) {
    QDialog::done(result);
  }
}

void MainSettingsDialog::HwaccelStateChanged(HwaccelWidget::State state) {
  QPushButton* ok = ui_->buttonBox->button(QDialogButtonBox::Ok);
  if (state == HwaccelWidget::kConfigurationRunning) {
    ok->setEnabled(false);
    return;
  }
  // OK must be enabled before reject() below, because OnRejectImpl would otherwise take the test
  // as still running. In sequence: Cancel stops the test and is disabled, the state changes, both
  // buttons come back, and reject() now closes the window.
  ok->setEnabled(true);
  QPushButton* cancel = ui_->buttonBox->button(QDialogButtonBox::Cancel);
  if (!cancel->isEnabled()) {
    cancel->setEnabled(true);
    reject();
  }
}

// --- account ---

void MainSettingsDialog::OnAttach() {
  PersonalizationDialog dialog(this);
  dialog.SetSettings(settings_);
  // A cancel leaves settings_ as it was; after OK only the account display is refreshed, the other
  // tabs keep their unsaved input.
  if (dialog.exec() != QDialog::Accepted) return;
  dialog.GetSettings(settings_);
  ui_->generalTab->ShowAccount(settings_.account);
}

// --- pages ---

void MainSettingsDialog::OnArchiveSwitched(bool on) {
  ui_->analyticsTab->ShowArchiveOn(on);
  for (auto& entry : settings_.archives) {
    // One switch sets all local archives alike; the others keep their own state.
    if (entry.second.isLocal) entry.second.useArchive = on;
  }
}

void MainSettingsDialog::GoToPage(const QString& link) {
  QWidget* page = nullptr;
  if (link == QLatin1String("tab.General")) page = ui_->generalTab;
  if (link == QLatin1String("tab.LocalView")) page = ui_->localViewTab;
  if (link == QLatin1String("tab.Advanced")) page = ui_->advancedTab;
  if (link == QLatin1String("tab.Analytics")) page = ui_->analyticsTab;
  // An unknown link leaves the pointer null, and a page taken out of the tab widget has index -1;
  // both are ignored.
  if (page != nullptr && ui_->tabWidget->indexOf(page) >= 0) ui_->tabWidget->setCurrentWidget(page);
}

void MainSettingsDialog::OnPageChanged(int index) {
  // The first test matters: indexOf gives -1 for a removed page, which would equal the -1 sent
  // when no page is current.
  if (index >= 0 && index == ui_->tabWidget->indexOf(analyticsPage_)) AdjustAnalyticsPage();
}

void MainSettingsDialog::AdjustAnalyticsPage() {
  analyticsPage_->AdjustSize();
  // The window only grows: at 700 wide with a page of 900 it becomes 900, and at 1000 it stays.
  resize(std::max(width(), analyticsPage_->width()), height());
}

void MainSettingsDialog::showEvent(QShowEvent* event) {
  QTabBar* bar = ui_->tabWidget->tabBar();
  bar->adjustSize();
  // Widens the window so that all tabs fit beside 40 spare pixels: a bar of 780 needs 820.
  resize(std::max(width(), bar->width() + 40), height());
  QDialog::showEvent(event);
}

// --- archives ---

void MainSettingsDialog::OpenArchiveManager() {
  ApplicationSettings given;
  // This also brings settings_ up to date with the tabs, so that the merge below starts from what
  // the user sees.
  GetSettings(given);
  LocalArchiveManager manager(given, this, diskSpace_);
  if (manager.exec() != QDialog::Accepted) return;
  // Appended, not replaced: the manager may be opened several times before the window is accepted.
  removedFolders_.insert(removedFolders_.end(), manager.RemovedFolders().begin(), manager.RemovedFolders().end());
  // The merge works on a copy, because showing the archive can run OnArchiveSwitched, which
  // changes settings_.
  ApplicationSettings merged = settings_;
  const ApplicationSettings::Archive shown = TakeArchiveManagerSettings(
      merged, given, manager.GetSettings(), ui_->analyticsTab->IsLogOn(), ui_->analyticsTab->LogSize());
  // Shown first: switching the group box over switches the archives it had,
  // not the ones the manager returns.
  ui_->generalTab->ShowDefaultArchive(shown, false);
  // Assigned last, so it replaces whatever OnArchiveSwitched has just written into the old
  // archives.
  settings_ = std::move(merged);
}

}  // namespace trovix
