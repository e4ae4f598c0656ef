/*
 * Runs one preview at a time through the manager and follows its signals. The single-camera
 * constructor starts the preview directly; the DVR constructor goes through the same path as a
 * later switch of camera or quality. That path marks the switch in switchPending_ and calls
 * done(), which only asks for the stop; OnPreviewStopped then either restarts with what the combo
 * boxes show or really closes the dialog. Both outcomes share the one Stopped signal, so
 * switchPending_ and pendingResult_ decide what it means.
 */
#include "preview/widgets/CameraPreviewDialog.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QSignalBlocker>

#include <map>
#include <utility>

#include "preview/CameraPreviewManager.h"
#include "ui_CameraPreviewDialog.h"

namespace trovix {

namespace {

// Texts set here are translated in the context of the class's plain name, as
// the form's are; the class's own tr() would add the namespace.
class Texts {
  Q_DECLARE_TR_FUNCTIONS(CameraPreviewDialog)
};

}  // namespace

struct CameraPreviewDialog::Private {
  CameraPreviewManager* manager_ = nullptr;  // a child of the dialog
  bool settingsRequested_ = false;
  int pendingResult_ = -1;  // the result to close with once stopped; -1 stay open
  ApplicationSettings::Dvr dvr_;
  ApplicationSettings settings_;
  bool switchPending_ = false;  // a stop was asked to switch camera or quality
  ApplicationSettings::IpCamera camera_;
  // Decides where CurrentCamera() finds its record: camera_ when true, the selector's item data
  // when false. dvr_ and settings_ are filled for a DVR only.
  bool isIpCamera_ = true;
};

CameraPreviewDialog::CameraPreviewDialog(const ApplicationSettings::IpCamera& camera, bool showSettingsButton,
                                         QWidget* parent)
    : QDialog(parent), d_(std::make_unique<Private>()), ui_(std::make_unique<Ui::CameraPreviewDialog>()) {
  SetupPreview(QString::fromStdString(camera.name), showSettingsButton);
  ui_->moveLeftButton->hide();
  ui_->moveRightButton->hide();
  ui_->channelComboBox->hide();
  // Stored before RefreshQualities(), which reads it back through CurrentCamera();
  // CurrentStreams() in turn needs the filled quality box.
  d_->camera_ = camera;
  RefreshQualities();
  const StreamSettings streams = CurrentStreams();
  d_->manager_->StartPreview(camera, streams.mask, streams.preview);
}

CameraPreviewDialog::CameraPreviewDialog(const ApplicationSettings::Dvr& dvr, const ApplicationSettings& settings,
                                         bool showSettingsButton, QWidget* parent)
    : QDialog(parent), d_(std::make_unique<Private>()), ui_(std::make_unique<Ui::CameraPreviewDialog>()) {
  SetupPreview(dvr.name, showSettingsButton);
  d_->isIpCamera_ = false;
  d_->dvr_ = dvr;
  d_->settings_ = settings;
  {
    // The first item added to an empty combo box becomes current and signals it; unblocked, that
    // would start a switch while the list is still being filled.
    const QSignalBlocker blocker(ui_->channelComboBox);
    FillCameraList();
  }
  // The index is 0, or -1 for an empty list. Nothing runs yet, but the first start still waits for
  // the manager's Stopped signal.
  ChangeCameraByCombox(ui_->channelComboBox->currentIndex());
  if (ui_->channelComboBox->count() < 2) {
    ui_->moveLeftButton->setEnabled(false);
    ui_->moveRightButton->setEnabled(false);
  }
}

// A deleted QObject leaves its parent's child list, so the base destructor does not delete the
// manager a second time.
CameraPreviewDialog::~CameraPreviewDialog() {
  // The manager's worker must not reach the form's video widget once that
  // is going.
  delete d_->manager_;
}

bool CameraPreviewDialog::IsSettingsRequested() const { return d_->settingsRequested_; }

CameraPreviewManager* CameraPreviewDialog::Manager() const { return d_->manager_; }

void CameraPreviewDialog::SetupPreview(const QString& title, bool showSettingsButton) {
  ui_->setupUi(this);
  setWindowTitle(title);
  d_->manager_ = new CameraPreviewManager(ui_->videoWidget, nullptr, this);

  // reject() and accept() both end in the virtual done(), so closing by button or by Escape also
  // goes through the override and waits for the stop.
  connect(ui_->closeButton, &QPushButton::clicked, this, &QDialog::reject);
  connect(ui_->settingsButton, &QPushButton::clicked, this, &CameraPreviewDialog::OnSettings);
  connect(d_->manager_, &CameraPreviewManager::Started, this, &CameraPreviewDialog::OnPreviewStarted);
  connect(d_->manager_, &CameraPreviewManager::Stopped, this, &CameraPreviewDialog::OnPreviewStopped);
  connect(ui_->moveLeftButton, &QPushButton::clicked, this, &CameraPreviewDialog::ChangeCameraLeft);
  connect(ui_->moveRightButton, &QPushButton::clicked, this, &CameraPreviewDialog::ChangeCameraRight);
  connect(ui_->channelComboBox, qOverload<int>(&QComboBox::currentIndexChanged), this,
          &CameraPreviewDialog::ChangeCameraByCombox);
  connect(ui_->qualityComboBox, qOverload<int>(&QComboBox::currentIndexChanged), this,
          &CameraPreviewDialog::ChangeQualityByCombox);

  if (!showSettingsButton) {
    // The quality controls keep the place they have beside the button: the
    // empty column also loses the spacing that followed the button.
    QGridLayout* bottom = ui_->gridLayoutBottom;
    // With a button 90 wide and a spacing of 6 the column stays 96 wide; a negative spacing counts
    // as 0.
    bottom->setColumnMinimumWidth(0, ui_->settingsButton->sizeHint().width() + qMax(0, bottom->horizontalSpacing()));
    ui_->settingsButton->hide();
  }
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
}

void CameraPreviewDialog::FillCameraList() {
  // Cameras without id first, then by id; of equal ids the last met stays.
  struct IdOrder {
    bool operator()(utils::EntityId a, utils::EntityId b) const {
      // Exactly one valid id: the invalid one sorts first. Otherwise the ids themselves are
      // compared, which keeps the order strict, as std::map requires.
      if (a.IsValid() != b.IsValid()) return !a.IsValid();
      return a < b;
    }
  };
  std::map<utils::EntityId, ApplicationSettings::IpCamera, IdOrder> cameras;
  // Keyed by camera id, not by channel: two channels holding the same id give one entry, with the
  // record of the later channel.
  for (const auto& channel : d_->dvr_.channelCameras) cameras[channel.second.id] = channel.second;
  if (cameras.empty()) {
    // A DVR record without its channel records: they are the settings' cameras.
    for (const ApplicationSettings::IpCamera& camera : d_->settings_.ipCameras) {
      if (d_->dvr_.streams.count(camera.id) != 0) cameras[camera.id] = camera;
    }
  }
  for (const auto& entry : cameras) {
    // The whole record travels as item data, and CurrentCamera() reads it from there.
    ui_->channelComboBox->addItem(QString::fromStdString(entry.second.name), QVariant::fromValue(entry.second));
  }
}

void CameraPreviewDialog::FillQualityCombo(const ApplicationSettings::IpCamera& camera) {
  QComboBox* combo = ui_->qualityComboBox;
  // Read before clear() so the chosen quality survives a change of camera. If "Low" was chosen and
  // the new camera has no low stream, findText gives -1 and "High" at index 0 is taken.
  const QString current = combo->currentText();
  {
    const QSignalBlocker blocker(combo);
    combo->clear();
    // Added without a check, so the box is never empty after a fill. "Preview" below uses the same
    // mask 1 and differs by its flag alone.
    combo->addItem(Texts::tr("High", "stream quality"), QVariant::fromValue(StreamSettings{1, false}));
    if (!camera.streamMedium.url.empty()) {
      combo->addItem(Texts::tr("Medium", "stream quality"), QVariant::fromValue(StreamSettings{2, false}));
    }
    if (!camera.streamLow.url.empty()) {
      combo->addItem(Texts::tr("Low", "stream quality"), QVariant::fromValue(StreamSettings{4, false}));
    }
    if (!camera.streamPreview.url.empty()) {
      combo->addItem(Texts::tr("Preview", "stream quality"), QVariant::fromValue(StreamSettings{1, true}));
    }
    const int index = combo->findText(current, Qt::MatchExactly | Qt::MatchCaseSensitive);
    combo->setCurrentIndex(index < 0 ? 0 : index);
  }
  const bool choice = combo->count() >= 2;
  combo->setVisible(choice);
  ui_->qualityLabel->setVisible(choice);
}

ApplicationSettings::IpCamera CameraPreviewDialog::CurrentCamera() const {
  if (d_->isIpCamera_) return d_->camera_;
  // With no camera in the selector the data is an invalid QVariant, and value() yields a
  // default-constructed record.
  return ui_->channelComboBox->currentData().value<ApplicationSettings::IpCamera>();
}

StreamSettings CameraPreviewDialog::CurrentStreams() const {
  const QVariant data = ui_->qualityComboBox->currentData();
  return data.canConvert<StreamSettings>() ? data.value<StreamSettings>() : StreamSettings();
}

void CameraPreviewDialog::RefreshQualities() { FillQualityCombo(CurrentCamera()); }

void CameraPreviewDialog::SwitchPreview() {
  // Passing the stored result back to done() leaves it as it was, so a switch does not by itself
  // turn into a close.
  d_->switchPending_ = true;
  done(d_->pendingResult_);
}

void CameraPreviewDialog::RestartPreview() {
  // Camera and quality are read now, after the stop, not when the switch was asked for.
  const StreamSettings streams = CurrentStreams();
  d_->manager_->StartPreview(CurrentCamera(), streams.mask, streams.preview);
}

// Does not call QDialog::done(): that happens in OnPreviewStopped once the stop is reported. Until
// then the window stays open but disabled.
void CameraPreviewDialog::done(int result) {
  d_->manager_->StopPreview();
  setEnabled(false);
  d_->pendingResult_ = result;
  ui_->videoWidget->StopAudio();
}

void CameraPreviewDialog::OnSettings() {
  d_->settingsRequested_ = true;
  accept();
}

// Enables the dialog whatever the result, so after a failed start the user can still pick another
// camera or close.
void CameraPreviewDialog::OnPreviewStarted(int /*result*/) { setEnabled(true); }

void CameraPreviewDialog::OnPreviewStopped() {
  // The switch is tested first and its mark cleared before the restart, so the next stop is judged
  // afresh. With no switch and a result of -1 the dialog stays open.
  if (d_->switchPending_) {
    d_->switchPending_ = false;
    RestartPreview();
  } else if (d_->pendingResult_ >= 0) {
    QDialog::done(d_->pendingResult_);
  }
}

void CameraPreviewDialog::ChangeCameraRight() {
  const int n = ui_->channelComboBox->count();
  if (n == 0) return;
  // Wraps round: of 4 cameras, index 3 goes to 0. The check above keeps the modulo from dividing
  // by zero.
  ChangeCameraByCombox((ui_->channelComboBox->currentIndex() + 1) % n);
}

void CameraPreviewDialog::ChangeCameraLeft() {
  const int n = ui_->channelComboBox->count();
  if (n == 0) return;
  // Adding n keeps the value from going negative: at index 0 of 4 it is (0 + 4 - 1) % 4 = 3.
  ChangeCameraByCombox((ui_->channelComboBox->currentIndex() + n - 1) % n);
}

void CameraPreviewDialog::ChangeCameraByCombox(int pos) {
  {
    // The arrows move the selector here; unblocked, its signal would enter this slot again and ask
    // for a second stop.
    const QSignalBlocker blocker(ui_->channelComboBox);
    ui_->channelComboBox->setCurrentIndex(pos);
  }
  RefreshQualities();
  SwitchPreview();
}

void CameraPreviewDialog::ChangeQualityByCombox(int pos) {
  {
    const QSignalBlocker blocker(ui_->qualityComboBox);
    ui_->qualityComboBox->setCurrentIndex(pos);
  }
  SwitchPreview();
}

}  // namespace trovix
