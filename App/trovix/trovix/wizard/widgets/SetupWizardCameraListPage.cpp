/*
 * Keeps a checkable list of cameras in step with a WizardDeviceList: the page changes entries
 * there and redraws the rows of the item model from it, so a row number means the same in both. A
 * search runs from SearchCameras to OnSearchFinished, which merges the found devices, and Next
 * stays off in between. Double-clicks, ticks and the add buttons go through RunEdit, which holds a
 * merge back until the last open edit is over. The working settings get the list in validatePage,
 * through Commit, after a search still running has been waited for.
 */
#include "wizard/widgets/SetupWizardCameraListPage.h"

#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QMessageBox>
#include <QMovie>
#include <QPushButton>
#include <QStandardItemModel>

#include <utility>
#include <vector>

#include "camerasettings/DeviceRecords.h"
#include "camerasettings/widgets/DeviceSettingsDialog.h"
#include "camerasettings/widgets/DeviceSettingsRunners.h"
#include "common/Webcam.h"
#include "config/Settings.h"
#include "discovery/AsyncDiscoveryDeviceList.h"
#include "discovery/DiscoveredDeviceList.h"
#include "platform/viddb/audio_input.h"
#include "ui_SetupWizardCameraListPage.h"
#include "wizard/WizardDeviceList.h"

namespace trovix {

namespace {

const char kSpinner[] = ":/trovix/wizard/app_resources/wizard/spinner.gif";
// The archive page follows.
constexpr int kNextPageId = 6;

// Texts set here are translated in the context of the class's plain name, as
// the form's are; the class's own tr() would add the namespace.
class Texts {
  Q_DECLARE_TR_FUNCTIONS(SetupWizardCameraListPage)
};

std::string Utf8(const QString& text) { return text.toUtf8().toStdString(); }

// Lists the webcams through the enumeration, whatever list it fills.
template <class WebcamList>
bool ListWebcams(bool (*enumerate)(WebcamList&), std::vector<WizardDeviceList::PresentWebcam>& present) {
  // The list type is deduced from the enumeration function. When the enumeration fails, present is
  // left as it was, and the caller must not take that for a machine without webcams.
  WebcamList webcams;
  if (!enumerate(webcams)) return false;
  for (const auto& webcam : webcams) {
    present.push_back({QString::fromStdWString(webcam->GetName()), QString::fromStdWString(webcam->GetDeviceLink())});
  }
  return true;
}

// The record a found device of unknown kind opens with in the settings
// dialog: the one the device search gives it (an ONVIF device is asked over
// ONVIF at the control port it was found on), not identified yet, recording
// into the default archive.
Settings UnknownDeviceRecord(const discovery::BasicDevice& device, utils::EntityId defaultArchive) {
  // A list built from this one device gives its record; if the list comes out empty, the default
  // record stays. The fields below are set last, so they override what the list put there.
  Settings record;
  const std::unique_ptr<DiscoveredDeviceList> list = DiscoveredDeviceList::Create(nullptr, nullptr, {device});
  if (!list->Entries().empty()) record = list->Entries().begin()->second.settings;
  record.common.deviceType = Settings::kDeviceUnidentified;
  record.common.name = QString::fromUtf8(device.friendlyName.c_str());
  record.common.ip = QString::fromUtf8(device.address.c_str());
  record.common.archiveId = defaultArchive;
  record.common.localArchiveId = defaultArchive;
  return record;
}

// What the user typed into the dialog, or what asking the device found,
// into the found device.
void TakeDialogValues(const Settings& record, discovery::BasicDevice& device) {
  // An address field left empty keeps the address the device was found at.
  if (!record.common.ip.isEmpty()) device.address = Utf8(record.common.ip);
  TakeRecordIdentity(record, device);
}

}  // namespace

// The page's state, kept out of the header. The model and the spinner are children of the page, so
// these pointers own nothing. The device list holds the data; the model only shows it.
class SetupWizardCameraListPage::Private {
 public:
  explicit Private(ApplicationSettings* settings) : settings_(settings) {}

  ApplicationSettings* settings_;
  // Read anew by each OnUpdateCamList, just before the pairing.
  std::vector<vid_db::audio_input::DeviceInfo> audioInputs_;
  QStandardItemModel* model_ = nullptr;
  QMovie* spinner_ = nullptr;
  // True from SearchCameras until a result is merged, which can be later than the end of the
  // search itself.
  bool searching_ = false;
  AsyncDiscoveryDeviceList discovery_;
  WizardDeviceList devices_;
  // Edits under way (each may hold a settings dialog open), and whether a
  // search ended meanwhile.
  int edits_ = 0;
  bool searchEndWaiting_ = false;
  // Set while OnCameraChecked runs, so that an itemChanged raised meanwhile is ignored.
  bool inCheckHandler_ = false;
};

SetupWizardCameraListPage::SetupWizardCameraListPage(SetupWizardState& state, QWizard* wizard,
                                                     const WizardPageHeader& header)
    : QWizardPage(wizard),
      ui_(std::make_unique<Ui::SetupWizardCameraListPage>()),
      d_(std::make_unique<Private>(&state.Settings())) {
  ui_->setupUi(this);

  d_->model_ = new QStandardItemModel(this);
  // setModel gives the view a new selection model and leaves the old one alive, so the old one is
  // fetched first and deleted afterwards.
  QItemSelectionModel* previous = ui_->camList->selectionModel();
  ui_->camList->setModel(d_->model_);
  delete previous;

  connect(d_->model_, &QStandardItemModel::itemChanged, this, &SetupWizardCameraListPage::OnCameraChecked);
  connect(&d_->discovery_, &AsyncDiscoveryDeviceList::Updated, this, &SetupWizardCameraListPage::OnSearchFinished);
  connect(ui_->camList, &QAbstractItemView::doubleClicked, this, &SetupWizardCameraListPage::OnModifyCamera);
  connect(ui_->updateCamListBtn, &QPushButton::clicked, this, &SetupWizardCameraListPage::SearchCameras);
  connect(ui_->addIpcamBtn, &QPushButton::clicked, this, &SetupWizardCameraListPage::OnAddIpCamera);
  connect(ui_->addDvrBtn, &QPushButton::clicked, this, &SetupWizardCameraListPage::OnAddDvr);
  connect(ui_->notFoundLabel, &QLabel::linkActivated, this, &SetupWizardCameraListPage::OnLinkActivated);
  connect(ui_->foundLabel, &QLabel::linkActivated, this, &SetupWizardCameraListPage::OnLinkActivated);

  // The empty result a new discovery front sets is there before the first
  // search, so that search is not refused for it.
  d_->discovery_.WaitForFinished();

  d_->spinner_ = new QMovie(QString::fromLatin1(kSpinner), QByteArray(), this);
  ui_->spinnerLabel->setMovie(d_->spinner_);
  ui_->headerWidget->Setup(header);
  // Loaded once, here, and not on entering the page, so devices added or edited survive going back
  // and forth in the wizard; a search only merges into them.
  d_->devices_.Load(*d_->settings_);
}

// Defined here because the unique_ptr members need the complete Private and form classes to delete
// them.
SetupWizardCameraListPage::~SetupWizardCameraListPage() = default;

const WizardDeviceList& SetupWizardCameraListPage::Devices() const { return d_->devices_; }

// By default QWizard calls this each time the page is reached with Next, so Back and then Next
// starts a new search.
void SetupWizardCameraListPage::initializePage() { SearchCameras(); }

bool SetupWizardCameraListPage::isComplete() const { return !d_->searching_; }

int SetupWizardCameraListPage::nextId() const { return kNextPageId; }

// The order matters: OnUpdateCamList stops the spinner and picks the found or the not-found page,
// so starting the spinner and showing the searching page have to come after it. completeChanged
// makes the wizard ask isComplete again and turn Next off.
void SetupWizardCameraListPage::SearchCameras() {
  d_->searching_ = true;
  emit completeChanged();
  ui_->addIpcamBtn->setEnabled(false);
  ui_->addDvrBtn->setEnabled(false);
  ui_->updateCamListBtn->hide();
  OnUpdateCamList();
  d_->spinner_->start();
  ui_->infoStackedWidget->setCurrentWidget(ui_->searchingPage);
  // A search already running is not started again: its end is merged.
  d_->discovery_.Update();
}

void SetupWizardCameraListPage::OnSearchFinished() {
  // The discovery is the program's: other searches end here too, and so
  // does a task that a later one replaced.
  if (!d_->searching_ || d_->discovery_.IsRunning()) return;
  // A settings dialog may be open for a row, and a merge now could shift the rows under it. The
  // end is noted, and RunEdit calls this method again.
  if (d_->edits_ > 0) {
    d_->searchEndWaiting_ = true;
    return;
  }
  d_->devices_.MergeSearchResult(d_->discovery_.GetDevices());
  // Cleared before completeChanged, since isComplete reads it when the wizard asks again.
  d_->searching_ = false;
  emit completeChanged();
  ui_->updateCamListBtn->show();
  ui_->addIpcamBtn->setEnabled(true);
  ui_->addDvrBtn->setEnabled(true);
  OnUpdateCamList();
}

// Rebuilds every row from the device list. The present webcams go in first, so that the archive
// and audio steps work on the refreshed list. The old items are deleted, so an item pointer or
// model index taken earlier must not be used after this call.
void SetupWizardCameraListPage::OnUpdateCamList() {
  d_->model_->removeRows(0, d_->model_->rowCount());
  d_->audioInputs_ = vid_db::audio_input::GetDeviceInfoList();
  std::vector<WizardDeviceList::PresentWebcam> present;
  // A failed enumeration skips the refresh and keeps the webcams already listed.
  if (ListWebcams(&webcam::Webcam::Enumerate, present)) d_->devices_.RefreshWebcams(present);
  d_->devices_.SetMissingArchives(DefaultArchiveId(*d_->settings_));
  d_->devices_.PairAudioInputs(d_->audioInputs_);

  d_->spinner_->stop();
  if (d_->devices_.RowCount() == 0) {
    ui_->infoStackedWidget->setCurrentWidget(ui_->notFoundPage);
    return;
  }
  ui_->infoStackedWidget->setCurrentWidget(ui_->foundPage);
  // Rows are added in order into an emptied model, which keeps model rows and device rows equal.
  for (int row = 0; row < d_->devices_.RowCount(); ++row) AppendRow(row);
}

// The item is set up before it joins the model, while its changes raise no itemChanged; tick and
// text follow in UpdateRow, which blocks the signals.
void SetupWizardCameraListPage::AppendRow(int row) {
  auto* item = new QStandardItem;
  item->setCheckable(true);
  item->setEditable(false);
  item->setIcon(QIcon(QString::fromLatin1(d_->devices_.ContentOf(row).icon)));
  d_->model_->appendRow(item);
  UpdateRow(d_->model_->rowCount() - 1);
}

// The page's own changes never reach the check handler.
void SetupWizardCameraListPage::UpdateRow(int row) {
  QStandardItem* item = d_->model_->item(row);
  if (item == nullptr) return;
  const WizardDeviceList::RowContent content = d_->devices_.ContentOf(row);
  // With the model's signals blocked the view hears nothing of the change either, so it is told to
  // repaint below. The earlier state is put back, not plain false, in case the signals were
  // blocked already.
  const bool wasBlocked = d_->model_->blockSignals(true);
  item->setData(content.checked ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
  item->setText(content.text);
  // A dimmed row is black at alpha 130 of 255, about half strength.
  item->setForeground(QBrush(QColor(0, 0, 0, content.dimmed ? 130 : 255)));
  d_->model_->blockSignals(wasBlocked);
  ui_->camList->viewport()->update();
}

void SetupWizardCameraListPage::SelectRow(int row) {
  ui_->camList->selectionModel()->setCurrentIndex(d_->model_->index(row, 0),
                                                  QItemSelectionModel::Select | QItemSelectionModel::Current);
}

template <class Edit>
void SetupWizardCameraListPage::RunEdit(Edit edit) {
  // A count and not a flag, so that edits can nest: two of them take it to 2, then 1, then 0, and
  // only the 0 lets a waiting merge through. An early return inside edit leaves only that
  // function, so the count still goes down.
  ++d_->edits_;
  edit();
  --d_->edits_;
  if (d_->edits_ == 0 && d_->searchEndWaiting_) {
    d_->searchEndWaiting_ = false;
    // This may still return without merging when a newer search is running; the end of that search
    // then brings the merge.
    OnSearchFinished();
  }
}

void SetupWizardCameraListPage::OnModifyCamera(QModelIndex index) {
  RunEdit([this, &index] {
    // The row is read before a dialog opens, because the index is stale once the rows are rebuilt.
    // OnModifyUnknown changes row when the device moves to another group, so the selection follows
    // the device.
    int row = index.row();
    WizardDeviceList::Row at;
    if (!d_->devices_.RowAt(row, at)) return;
    switch (at.group) {
      case WizardDeviceList::kWebcamGroup: OnModifyWebCamera(row); break;
      case WizardDeviceList::kDvrGroup: OnModifyDvr(row); break;
      case WizardDeviceList::kIpCameraGroup: OnModifyIpCamera(row); break;
      case WizardDeviceList::kUnknownGroup: OnModifyUnknown(row); break;
    }
    SelectRow(row);
  });
}

// The dialog gets the stored webcam itself, not a copy. The reference stays good because the
// caller runs inside RunEdit, so no merge touches the list before the dialog closes.
void SetupWizardCameraListPage::OnModifyWebCamera(int row) {
  WizardDeviceList::Row at;
  if (!d_->devices_.RowAt(row, at) || at.group != WizardDeviceList::kWebcamGroup) return;
  WizardDeviceList::WebcamEntry& entry = d_->devices_.webcams[at.index];
  if (!RunWebcamSettingsDialog(entry.webcam, *d_->settings_, this, EmptyDialogTitle())) return;
  entry.audioChosen = true;
  UpdateRow(row);
}

// Edits a copy, so a cancelled dialog changes nothing in the list. A found DVR is offered switched
// on; accepting it clears discovered, and from then on its check box switches it without a dialog.
bool SetupWizardCameraListPage::OnModifyDvr(int row) {
  WizardDeviceList::Row at;
  if (!d_->devices_.RowAt(row, at) || at.group != WizardDeviceList::kDvrGroup) return false;
  ApplicationSettings::Dvr dvr = d_->devices_.dvrs[at.index].dvr;
  if (d_->devices_.dvrs[at.index].discovered) dvr.useDvr = true;
  if (!RunDvrSettingsDialog(dvr, *d_->settings_, this, DvrSettingsTitle())) return false;
  // Looked up again after the dialog, so that no reference into the vector is held while it is
  // open.
  WizardDeviceList::DvrEntry& entry = d_->devices_.dvrs[at.index];
  entry.dvr = std::move(dvr);
  entry.discovered = false;
  UpdateRow(row);
  return true;
}

// Works as OnModifyDvr does, and also gives a camera without a valid archive the default one
// before the dialog shows it.
bool SetupWizardCameraListPage::OnModifyIpCamera(int row) {
  WizardDeviceList::Row at;
  if (!d_->devices_.RowAt(row, at) || at.group != WizardDeviceList::kIpCameraGroup) return false;
  ApplicationSettings::IpCamera camera = d_->devices_.ipCameras[at.index].camera;
  if (d_->devices_.ipCameras[at.index].discovered) camera.useCamera = true;
  if (!camera.archiveId.IsValid()) camera.archiveId = DefaultArchiveId(*d_->settings_);
  if (!RunIpcamSettingsDialog(camera, *d_->settings_, this, EmptyDialogTitle())) return false;
  WizardDeviceList::IpCameraEntry& entry = d_->devices_.ipCameras[at.index];
  entry.camera = std::move(camera);
  entry.discovered = false;
  UpdateRow(row);
  return true;
}

bool SetupWizardCameraListPage::OnModifyUnknown(int& row) {
  WizardDeviceList::Row at;
  if (!d_->devices_.RowAt(row, at) || at.group != WizardDeviceList::kUnknownGroup) return false;
  // A copy, because the entry may be erased below, and because a cancelled dialog still adds what
  // was learnt to it.
  discovery::BasicDevice device = d_->devices_.unknownDevices[at.index];
  WizardDeviceList& devices = d_->devices_;
  // May run only once per call: after the erase, at.index no longer names this device.
  const auto leaveUnknown = [&devices, &at] {
    devices.unknownDevices.erase(devices.unknownDevices.begin() + static_cast<std::ptrdiff_t>(at.index));
  };

  DeviceSettingsDialog dialog(*d_->settings_, this);
  dialog.setWindowTitle(Texts::tr("Settings"));
  dialog.SetSettings(UnknownDeviceRecord(device, DefaultArchiveId(*d_->settings_)));
  const bool accepted = dialog.exec() == QDialog::Accepted;
  const int kind = dialog.DeviceType();
  if (accepted) {
    // The device goes to the end of its kind's list: with two cameras listed before, the new one
    // has index 2, the size 3 less 1. RowOf is asked after the erase, so that row fits the final
    // lists. An accepted dialog with neither kind leaves the device unknown.
    if (kind == Settings::kDeviceIpCamera) {
      ApplicationSettings::IpCamera camera;
      dialog.GetIpCamera(camera);
      camera.useCamera = true;
      devices.ipCameras.push_back({std::move(camera), false});
      leaveUnknown();
      row = devices.RowOf(WizardDeviceList::kIpCameraGroup, devices.ipCameras.size() - 1);
    } else if (kind == Settings::kDeviceDvr) {
      ApplicationSettings::Dvr dvr;
      dialog.GetDvr(dvr);
      dvr.useDvr = true;
      devices.dvrs.push_back({std::move(dvr), false});
      leaveUnknown();
      row = devices.RowOf(WizardDeviceList::kDvrGroup, devices.dvrs.size() - 1);
    }
  } else {
    // An identification survives the cancel: the device joins its kind,
    // switched off, as found.
    TakeDialogValues(dialog.GetSettings(), device);
    if (kind == Settings::kDeviceIpCamera) {
      // The kind is set first, since the camera is made from this record.
      device.deviceType = discovery::BasicDevice::kCamera;
      ApplicationSettings::IpCamera camera = MakeIpCamera(device);
      camera.useCamera = false;
      devices.ipCameras.push_back({std::move(camera), true});
      leaveUnknown();
      row = devices.RowOf(WizardDeviceList::kIpCameraGroup, devices.ipCameras.size() - 1);
    } else if (kind == Settings::kDeviceDvr) {
      device.deviceType = discovery::BasicDevice::kDvr;
      ApplicationSettings::Dvr dvr = MakeDvr(device);
      dvr.useDvr = false;
      devices.dvrs.push_back({std::move(dvr), true});
      leaveUnknown();
      row = devices.RowOf(WizardDeviceList::kDvrGroup, devices.dvrs.size() - 1);
    } else {
      // Still unknown, but what the dialog learnt is kept for the next attempt.
      device.deviceType = discovery::BasicDevice::kUnidentified;
      devices.unknownDevices[at.index] = device;
    }
  }
  // The device may have changed its group, which shifts other rows too, so all are rebuilt; the
  // caller then selects row in the new model.
  OnUpdateCamList();
  return accepted;
}

// Carries a tick into the device list. Accepted devices are simply switched, while ticking a found
// one opens its dialog first, as nobody has confirmed its settings yet.
void SetupWizardCameraListPage::OnCameraChecked(QStandardItem* item) {
  if (d_->inCheckHandler_) return;
  // Row and state are read now, because an edit below can rebuild the rows and delete the item.
  const int row = item->row();
  bool isNumber = false;
  int state = item->data(Qt::CheckStateRole).toInt(&isNumber);
  // Without a usable check state the row counts as unchecked.
  if (!isNumber) state = 0;
  const bool checked = state == Qt::Checked;
  d_->inCheckHandler_ = true;
  RunEdit([this, row, state, checked] {
    WizardDeviceList::Row at;
    if (!d_->devices_.RowAt(row, at)) return;
    int selected = row;
    switch (at.group) {
      case WizardDeviceList::kWebcamGroup: d_->devices_.webcams[at.index].webcam.inUse = checked; break;
      case WizardDeviceList::kDvrGroup:
        if (!d_->devices_.dvrs[at.index].discovered) {
          d_->devices_.dvrs[at.index].dvr.useDvr = checked;
        } else if (checked) {
          OnModifyDvr(row);
        } else {
          d_->devices_.dvrs[at.index].dvr.useDvr = false;
        }
        // A cancelled dialog leaves the box as the entry is.
        UpdateRow(row);
        break;
      case WizardDeviceList::kIpCameraGroup:
        if (!d_->devices_.ipCameras[at.index].discovered) {
          d_->devices_.ipCameras[at.index].camera.useCamera = checked;
        } else if (checked) {
          OnModifyIpCamera(row);
        } else {
          d_->devices_.ipCameras[at.index].camera.useCamera = false;
        }
        UpdateRow(row);
        break;
      case WizardDeviceList::kUnknownGroup:
        if (state == Qt::Checked) {
          // Rebuilds the rows itself and moves selected along with the device.
          OnModifyUnknown(selected);
        } else {
          // An unknown device has nothing to switch off, so the box is just redrawn from the
          // entry.
          UpdateRow(row);
        }
        break;
    }
    SelectRow(selected);
  });
  // Cleared only after RunEdit, so a merge that RunEdit lets through at its end is covered too.
  d_->inCheckHandler_ = false;
}

void SetupWizardCameraListPage::OnAddIpCamera() {
  RunEdit([this] {
    ApplicationSettings::IpCamera camera;
    camera.manufacturer = "AXIS";
    if (!RunNewIpcamSettingsDialog(camera, *d_->settings_, this)) return;
    // Reached only after an accepted dialog; the camera counts as configured, not as found, so its
    // check box needs no dialog.
    d_->devices_.ipCameras.push_back({std::move(camera), false});
    OnUpdateCamList();
  });
}

void SetupWizardCameraListPage::OnAddDvr() {
  RunEdit([this] {
    ApplicationSettings::Dvr dvr;
    dvr.manufacturer = QStringLiteral("Hikvision");
    // The id is reserved before the dialog opens and given back when it is cancelled, so that it
    // does not stay taken.
    dvr.id = d_->settings_->dvrIdGenerator.GenerateId();
    if (!RunDvrSettingsDialog(dvr, *d_->settings_, this, DvrSettingsTitle())) {
      d_->settings_->dvrIdGenerator.EraseId(dvr.id);
      return;
    }
    d_->devices_.dvrs.push_back({std::move(dvr), false});
    OnUpdateCamList();
  });
}

// Serves the links of both the found and the not-found label; a link other than these two words
// does nothing.
void SetupWizardCameraListPage::OnLinkActivated(QString link) {
  if (link == QLatin1String("search")) {
    SearchCameras();
  } else if (link == QLatin1String("add")) {
    OnAddIpCamera();
  }
}

bool SetupWizardCameraListPage::validatePage() {
  // Next is off during a search, so this covers a call that comes anyway. OnSearchFinished is
  // called directly, without waiting for Updated; if that signal arrives later, searching_ is
  // already false and it is ignored.
  if (d_->searching_) {
    d_->discovery_.WaitForFinished();
    OnSearchFinished();
  }
  // Comes before the question because AnyDeviceInUse looks at the settings, not at the list. After
  // a No the user stays here with the values already written.
  d_->devices_.Commit(*d_->settings_);
  // An empty list goes on without a question; the warning is for a list whose devices are all
  // switched off.
  if (d_->devices_.HoldsNoDevices()) return true;
  if (AnyDeviceInUse(*d_->settings_)) return true;
  return QMessageBox::question(
             this, Texts::tr("Warning"),
             Texts::tr("You haven't selected any cameras from the list. Are you sure you want to continue?"),
             QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

}  // namespace trovix
