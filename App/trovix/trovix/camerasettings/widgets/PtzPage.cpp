/*
 * Shows a record's PTZ settings and lays the PTZ control over the preview picture. Load fills the
 * page; Save writes back usePtz_ and ptzUrl_, the page's own copies, because the URL field holds a
 * text with the password masked. An accepted URL edit is just emitted, and ptzUrl_ changes when
 * OnPtzUrlChanged is called. UpdatePtzControl decides whether the control shows, from the box and
 * the last preview state.
 */
#include "camerasettings/widgets/PtzPage.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QGridLayout>
#include <QSignalBlocker>
#include <QSpacerItem>

#include "camerasettings/DeviceKind.h"
#include "camerasettings/widgets/PtzWidget.h"
#include "camerasettings/widgets/StringRequestDialog.h"
#include "common/ProductInfo.h"
#include "common/UrlDisplay.h"
#include "platform/vscore/utils/url.h"
#include "preview/widgets/VideoOutputWidget.h"
#include "ui_PtzPage.h"

namespace trovix {

namespace {

// The URL as the user left it in the editor, with the stored password put
// back where the editor still shows the mask.
std::string UnmaskedUrl(const std::string& edited, const std::string& stored) {
  utils::Url storedUrl;
  utils::Url editedUrl;
  if (!storedUrl.Parse(stored, true) || !editedUrl.Parse(edited, true)) return edited;
  std::string storedUser;
  std::string storedPassword;
  utils::ParseUrlEscapedUserInfo(storedUrl.UserInfo(), &storedUser, &storedPassword);
  std::string user;
  std::string password;
  utils::ParseUrlEscapedUserInfo(editedUrl.UserInfo(), &user, &password);
  // The mask is recognised by its length: for a stored password of four characters just "****"
  // counts as untouched, and anything else is taken as a newly typed password. The user name comes
  // from the edited text, so it can change while the password is kept.
  if (storedPassword.empty() || password != std::string(storedPassword.size(), '*')) return edited;
  return utils::ModifyUrlUserInfo(edited, user, storedPassword);
}

}  // namespace

PtzPage::PtzPage(QWidget* parent)
    : RecordPage(parent), ui_(std::make_unique<Ui::PtzPage>()), ptzWidget_(new PtzWidget(this)) {
  ui_->setupUi(this);
  // The control sits in the lower left corner of the picture, below what
  // the video widget lays out itself.
  ptzWidget_->setObjectName(QStringLiteral("ptzWidget"));
  ptzWidget_->setParent(ui_->videoOutputWidget);
  auto* row = new QHBoxLayout;
  row->addWidget(ptzWidget_);
  row->addStretch(1);
  // An existing box layout gets the row appended; otherwise the empty, stretching row 0 of a new
  // grid pushes the control to the bottom.
  if (auto* box = qobject_cast<QBoxLayout*>(ui_->videoOutputWidget->layout())) {
    box->addLayout(row);
  } else {
    auto* grid = new QGridLayout(ui_->videoOutputWidget);
    grid->setRowStretch(0, 1);
    grid->addLayout(row, 1, 0);
  }
  connect(ui_->ptzEditUrlButton, &QToolButton::clicked, this, &PtzPage::OnEditPtzUrl);
  connect(ui_->usePtzChB, &QCheckBox::stateChanged, this, &PtzPage::UpdateUsePtz);
  UpdatePtzControl();
  // An edited URL comes back through the general page before it is changed.
  connect(this, &PtzPage::PtzUrlChangedByUser, this, &SettingsPageBase::Changed);
  ReportUserEdits();
}

PtzPage::~PtzPage() = default;

void PtzPage::Load(const Settings& settings) {
  const Settings::Ptz& ptz = settings.ptz;
  const bool isDvr = IsDvr(settings);
  isDvr_ = isDvr;
  QWidget* const previewRows[] = {ui_->ptzUrlLabel, ui_->ptzUrlEdit, ui_->ptzEditUrlButton, ui_->videoOutputWidget};
  for (QWidget* widget : previewRows) widget->setVisible(!isDvr);
  if (isDvr) {
    ptzWidget_->hide();
    // The spacer takes up the height in place of the hidden picture; the flag keeps a repeated
    // Load from adding a second one.
    if (!dvrSpacerAdded_) {
      ui_->verticalLayout->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
      dvrSpacerAdded_ = true;
    }
  } else {
    ptzWidget_->SetStreamId(utils::StreamId(settings.common.id));
  }
  {
    // A box left partial by an earlier load starts from its plain state.
    const QSignalBlocker blocker(ui_->usePtzChB);
    ui_->usePtzChB->setTristate(false);
  }
  ui_->usePtzChB->setChecked(ptz.usePtz);
  // setChecked reaches UpdateUsePtz by signal just when the box changes state. This call covers a
  // box that already stood right while usePtz_ did not, and returns early if they agree.
  UpdateUsePtz();
  OnPtzUrlChanged(ptz.ptzUrl);
  if (ptz.ptzPartial) {
    // Blocked because UpdateUsePtz would drop the third state at once. usePtz_ keeps the record's
    // value meanwhile, so Save gives it back unchanged.
    const QSignalBlocker blocker(ui_->usePtzChB);
    ui_->usePtzChB->setCheckState(Qt::PartiallyChecked);
  }
}

void PtzPage::Save(Settings& settings) const {
  Settings::Ptz& ptz = settings.ptz;
  ptz.ptzPartial = ui_->usePtzChB->checkState() == Qt::PartiallyChecked;
  ptz.usePtz = usePtz_;
  ptz.ptzUrl = ptzUrl_;
}

VideoOutputWidget* PtzPage::GetVideoOutputWidget() const { return ui_->videoOutputWidget; }

PtzWidget* PtzPage::GetPtzWidget() const { return ptzWidget_; }

void PtzPage::OnPtzUrlChanged(QString ptzUrl) {
  ptzUrl_ = ptzUrl;
  ui_->ptzUrlEdit->setText(QString::fromStdString(HidePasswordInUrl(ptzUrl.toStdString())));
}

void PtzPage::OnPreviewStateChanged(Settings::PreviewState state) {
  previewState_ = state;
  UpdatePtzControl();
}

void PtzPage::OnEditPtzUrl() {
  // The editor shows the password masked too; a mask left as it is keeps
  // the stored password.
  const std::string stored = ptzUrl_.toStdString();
  UrlRequestDialog dialog(QString::fromUtf8(kProductName), QCoreApplication::translate("PtzPage", "URL:"),
                          QString::fromStdString(HidePasswordInUrl(stored)), this);
  QStringList values;
  if (!dialog.ExecRequest(&values) || values.isEmpty()) return;
  const QString edited = QString::fromStdString(UnmaskedUrl(values.front().toStdString(), stored));
  // Accepting the masked text as it stands unmasks to the current URL and emits nothing.
  if (edited != ptzUrl_) emit PtzUrlChangedByUser(edited);
}

void PtzPage::UpdateUsePtz() {
  // Dropped first, so that the state read below is plainly checked or unchecked, and later clicks
  // toggle between those two.
  if (ui_->usePtzChB->isTristate()) ui_->usePtzChB->setTristate(false);
  const bool use = ui_->usePtzChB->checkState() == Qt::Checked;
  if (use == usePtz_) return;
  usePtz_ = use;
  UpdatePtzControl();
  emit NeedRestartPrevew();
}

void PtzPage::UpdatePtzControl() {
  // Load has hidden the control for a DVR; a later preview state or click must not bring it back.
  if (isDvr_) return;
  ptzWidget_->setVisible(ui_->usePtzChB->checkState() == Qt::Checked && previewState_ == Settings::kPreviewStarted);
}

}  // namespace trovix
