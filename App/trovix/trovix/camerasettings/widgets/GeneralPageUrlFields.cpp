// The General page's stream-URL fields: the host, login and port fields
// that make the URLs, the URL's menu (edit, copy, open in a browser), the
// advanced rows the URL calls for, and a PTZ URL typed on the PTZ page.
#include "camerasettings/widgets/GeneralPage.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QMenu>

#include <initializer_list>

#include "camerasettings/ConnectionUrls.h"
#include "camerasettings/widgets/GeneralPagePrivate.h"
#include "camerasettings/widgets/SubstreamEditDialog.h"
#include "common/AppPaths.h"
#include "platform/vscore/utils/strings.h"
#include "ui_GeneralPage.h"

namespace trovix {

using general_page::Texts;
using general_page::Utf8;

// Must run before ConnectUrlActions, since the action pointers are null until here. The page is
// the parent of the actions and the menu and so deletes them. The preview action is left out of
// the menu and is reached through the two preview buttons.
void GeneralPage::SetUpUrlActions() {
  const QIcon preview(GetResourcePath(QStringLiteral("preview.png")));
  ui_->previewBtn->setIcon(preview);
  ui_->previewButton->setIcon(preview);

  d_->previewAction_ = new QAction(Texts::tr("Preview"), this);
  d_->editUrlAction_ = new QAction(Texts::tr("Edit URL..."), this);
  d_->copyUrlAction_ = new QAction(Texts::tr("Copy URL"), this);
  d_->openInBrowserAction_ = new QAction(Texts::tr("Open in browser..."), this);
  auto* menu = new QMenu(this);
  menu->addAction(d_->editUrlAction_);
  menu->addSeparator();
  menu->addAction(d_->copyUrlAction_);
  menu->addAction(d_->openInBrowserAction_);
  ui_->editUrlBtn->setMenu(menu);
}

void GeneralPage::ConnectUrlActions() {
  connect(d_->previewAction_, &QAction::triggered, this, &GeneralPage::OnPreview);
  connect(d_->editUrlAction_, &QAction::triggered, this, &GeneralPage::OnEditUrl);
  connect(d_->copyUrlAction_, &QAction::triggered, this, &GeneralPage::OnCopyUrl);
  connect(d_->openInBrowserAction_, &QAction::triggered, this, &GeneralPage::OnOpenUrlInBrowser);
  connect(ui_->advSettingsChB, &QCheckBox::toggled, ui_->advSettingsFrame, &QWidget::setVisible);
  connect(ui_->backendProtocolChB, &QCheckBox::toggled, ui_->backendProtocolFrame, &QWidget::setVisible);
  connect(ui_->backendProtocolChB, &QCheckBox::toggled, ui_->lineBackend, &QWidget::setVisible);
  // The casts give both buttons one common type, which the braced list needs. Each click triggers
  // the action, so OnPreview has a single way in.
  for (QAbstractButton* button :
       {static_cast<QAbstractButton*>(ui_->previewBtn), static_cast<QAbstractButton*>(ui_->previewButton)}) {
    connect(button, &QAbstractButton::clicked, d_->previewAction_, &QAction::trigger);
  }
}

// For an IP camera or a webcam the URLs are the source, and SetUrlFields takes host and login out
// of them. Other devices keep these in the common group, which is copied to the fields with
// signals blocked so that loading does not look like typing.
void GeneralPage::LoadAddressFields() {
  const GeneralPageModel& model = d_->model_;
  const int kind = model.common.deviceType;
  if (kind == Settings::kDeviceIpCamera || kind == Settings::kDeviceWebcam) {
    SetUrlFields(model.urls.urlHigh, model.urls.urlMedium, model.urls.urlLow, model.urls.urlPreview, true);
    return;
  }
  const QSignalBlocker host(ui_->hostEdit);
  const QSignalBlocker user(ui_->usernameEdit);
  const QSignalBlocker password(ui_->passwordEdit);
  ui_->hostEdit->setText(model.common.ip);
  ui_->usernameEdit->setText(model.common.user);
  ui_->passwordEdit->setText(model.common.password);
}

// Makes the main URL the source of host, port and login, and stores all four URLs again in encoded
// form. A webcam only has its main address stored as given, and other device kinds are left alone.
// The medium, low and preview URLs have no effect on the fields.
void GeneralPage::SetUrlFields(const QString& main, const QString& medium, const QString& low, const QString& preview,
                               bool encoded) {
  Private& d = *d_;
  if (d.model_.common.deviceType == Settings::kDeviceWebcam) {
    d.model_.urls.urlHigh = main;
    return;
  }
  if (d.model_.common.deviceType != Settings::kDeviceIpCamera) return;
  const QSignalBlocker host(ui_->hostEdit);
  const QSignalBlocker user(ui_->usernameEdit);
  const QSignalBlocker password(ui_->passwordEdit);
  const QSignalBlocker port(ui_->portEdit);
  const QSignalBlocker portBox(ui_->portChB);
  const QUrl url = ParseStreamUrl(main, encoded);
  ui_->hostEdit->setText(url.host(QUrl::FullyDecoded));
  // QUrl::port() is -1 when the URL names no port: the box is then unchecked and the field empty
  // and disabled. A URL with :8554 checks the box and shows 8554.
  ui_->portChB->setChecked(url.port() != -1);
  ui_->portEdit->setEnabled(url.port() != -1);
  ui_->portEdit->setText(url.port() != -1 ? QString::number(url.port()) : QString());
  // The login goes into the model as well as the fields, because MakeConnectParams reads it from
  // the model. FullyDecoded shows readable text, for example @ where the URL has %40.
  d.model_.common.user = url.userName(QUrl::FullyDecoded);
  d.model_.common.password = url.password(QUrl::FullyDecoded);
  ui_->usernameEdit->setText(d.model_.common.user);
  ui_->passwordEdit->setText(d.model_.common.password);
  d.model_.urls.urlHigh = EncodeStreamUrl(url);
  d.model_.urls.urlMedium = EncodeStreamUrl(ParseStreamUrl(medium, encoded));
  d.model_.urls.urlLow = EncodeStreamUrl(ParseStreamUrl(low, encoded));
  d.model_.urls.urlPreview = EncodeStreamUrl(ParseStreamUrl(preview, encoded));
}

// Host, port and channel come from the widgets, but login, id and control port come from the
// model. A login just typed is therefore seen only after TakeForm has copied it over.
utils::StringPairList GeneralPage::MakeConnectParams() const {
  ConnectFields fields;
  fields.deviceType = d_->model_.common.deviceType;
  fields.host = ui_->hostEdit->text();
  fields.user = d_->model_.common.user;
  fields.password = d_->model_.common.password;
  fields.id = d_->model_.common.id;
  fields.specificControlPort = d_->model_.common.specificControlPort;
  fields.specificControlHttps = d_->model_.common.specificControlHttps;
  fields.useCustomPort = ui_->portChB->isChecked();
  fields.port = ui_->portEdit->text();
  fields.channel = ui_->channelEdit->text();
  // The namespace is needed: inside the class the plain name would find this member and not the
  // free function.
  return trovix::MakeConnectParams(fields);
}

// Not a plain getter: it writes host and login from the fields into the model and emits
// ConnectParamsChanged. The copying comes first because MakeConnectParams reads the login from the
// model.
DeviceInquiry::Form GeneralPage::TakeForm() {
  d_->model_.common.ip = ui_->hostEdit->text();
  d_->model_.common.user = ui_->usernameEdit->text();
  d_->model_.common.password = ui_->passwordEdit->text();
  DeviceInquiry::Form form;
  form.params = MakeConnectParams();
  emit ConnectParamsChanged(form.params);
  form.manufacturer = ui_->manufCB->currentText();
  form.model = ui_->modelCB->currentText();
  // Text that is not a number, an empty combo included, gives 0.
  form.channelCount = ui_->channelsCB->currentText().toInt();
  return form;
}

// The dialog edits a copy of the URLs, so cancelling leaves the model's URLs alone. The two
// substream options are handed over by pointer into the model itself.
void GeneralPage::OnEditUrl() {
  Private& d = *d_;
  const Settings::StreamUrls before = d.model_.urls;
  Settings::StreamUrls urls = d.model_.urls;
  SubstreamEditDialog dialog(this);
  if (!dialog.ExecRequest(&urls, &d.model_.connection.showSubstreamsSettings, &d.model_.connection.syncSubstreams))
    return;
  SetUrlFields(urls.urlHigh, urls.urlMedium, urls.urlLow, urls.urlPreview, true);
  // The comparison uses the URLs as SetUrlFields stored them, so it has to follow that call. If
  // the edit no longer fits the catalogue model, the manufacturer falls back to the first entry;
  // the flag is cleared before the combo changes so that the edited URLs survive.
  if (LeavesCatalogueModel(before, d.model_.urls)) {
    d.manufacturerInitialised_ = false;
    ui_->manufCB->setCurrentIndex(0);
    OnModelChanged(-1);
    return;
  }
  // A custom updater is replaced by the one for the present combo choice before FastUpdate and
  // ApplyModelSelection, which work with what the catalogue holds.
  if (d.catalogue_.UsesCustomUpdater())
    d.catalogue_.Select(Utf8(ui_->manufCB->currentText()), ui_->modelCB->currentText(), d.model_);
  d.inquiry_.FastUpdate(TakeForm());
  ApplyModelSelection(d.catalogue_.Camera(), d.catalogue_.Dvr(), -1);
}

void GeneralPage::OnCopyUrl() {
  if (QClipboard* clipboard = QApplication::clipboard()) clipboard->setText(CopyableUrl(d_->model_.urls.urlHigh));
}

void GeneralPage::OnOpenUrlInBrowser() { QDesktopServices::openUrl(BrowserUrl(d_->model_.urls.urlHigh)); }

// Text that is not a number, an emptied field included, stores 0.
void GeneralPage::OnUpdateSpecificPort(QString port) {
  d_->model_.common.specificControlPort = static_cast<int>(port.toUInt());
}

void GeneralPage::OnUpdateUsePreviewStream(bool usePreviewStream) {
  d_->model_.connection.usePreview = usePreviewStream;
}

// The updaters are read before FastUpdate, so ApplyDescription gets the pair that was in force
// when the field changed. TakeForm brings the typed values into the model on the way.
void GeneralPage::OnUrlComponentChanged() {
  const CameraUpdaterPtr cameraUpdater = d_->catalogue_.Camera();
  const DvrUpdaterPtr dvrUpdater = d_->catalogue_.Dvr();
  d_->inquiry_.FastUpdate(TakeForm());
  d_->inquiry_.ApplyDescription(cameraUpdater, dvrUpdater);
}

// Run this again whenever the main URL, the preview URL or the catalogue choice changes, as the
// rows are worked out from these. When advanced settings are not allowed, it hides the box and its
// frame and leaves the single rows as they were.
void GeneralPage::UpdateAdvancedRows() {
  if (!d_->advancedAllowed_) {
    ui_->advSettingsChB->hide();
    ui_->advSettingsFrame->hide();
    return;
  }
  const int transport = ui_->rtspTransportCB->currentIndex();
  const bool showUsePreview = !d_->model_.urls.urlPreview.isEmpty();
  const CatalogueSelection::AdvancedRows rows = d_->catalogue_.RowsFor(d_->model_.urls.urlHigh);
  // The preview URL does not count here: it shows its own row but does not bring up the advanced
  // box by itself.
  const bool showAdvanced = rows.channel || rows.port || rows.httpPort || rows.transport;
  ui_->advSettingsChB->setVisible(showAdvanced);
  // The frame needs both a row to show and a ticked box. The box keeps its tick while hidden, so
  // the frame comes back open once a URL calls for a row again.
  ui_->advSettingsFrame->setVisible(showAdvanced && ui_->advSettingsChB->isChecked());
  ui_->cbUsePreview->setVisible(showUsePreview);
  ui_->lineUsePreview->setVisible(showUsePreview);
  for (QWidget* widget : std::initializer_list<QWidget*>{ui_->channelLabel, ui_->channelEdit, ui_->lineChannel}) {
    widget->setVisible(rows.channel);
  }
  for (QWidget* widget : std::initializer_list<QWidget*>{ui_->lineNonStandartPort, ui_->portChB, ui_->portEdit}) {
    widget->setVisible(rows.port);
  }
  for (QWidget* widget :
       std::initializer_list<QWidget*>{ui_->rtspTransportLabel, ui_->rtspTransportCB, ui_->lineRtspTransport}) {
    widget->setVisible(rows.transport);
  }
  if (rows.transport) ui_->rtspTransportCB->setCurrentIndex(transport);
  UpdateHttpPortRows(rows.httpPort);
}

// Hiding the rows also switches HTTPS off, so the model does not keep a choice the user can no
// longer see. When they are shown, all five widgets appear first, and the HTTPS pair is hidden
// again for protocols other than ONVIF.
void GeneralPage::UpdateHttpPortRows(bool show) {
  const Private& d = *d_;
  for (QWidget* widget : std::initializer_list<QWidget*>{ui_->specPortLabel, ui_->specPortEdit, ui_->specUseHttpsCB,
                                                         ui_->specLine, ui_->specLine_2}) {
    widget->setVisible(show);
  }
  if (!show) {
    OnUpdateSpecificUseHttps(false);
    return;
  }
  // A protocol the device was found with wins over the combo's text until OnUpdateInfo moves it
  // into the combo.
  const QString protocol =
      d.model_.connection.backendProtocol.isEmpty() ? ui_->manufCB->currentText() : d.model_.connection.backendProtocol;
  const std::string present = d.catalogue_.Factory().PresentName(Utf8(protocol));
  ui_->specPortLabel->setText(Texts::tr("HTTP port:"));
  if (utils::ToLower(present) == "onvif") {
    ui_->specUseHttpsCB->setText(Texts::tr("Use HTTPS"));
  } else {
    OnUpdateSpecificUseHttps(false);
    ui_->specUseHttpsCB->hide();
    ui_->specLine_2->hide();
  }
}

// The manufacturer goes back to the first entry for every device kind; only an IP camera also
// takes host and login from the PTZ URL. The port field is not touched.
void GeneralPage::OnPtzChanged(QString ptzUrl) {
  Private& d = *d_;
  d.manufacturerInitialised_ = false;
  ui_->manufCB->setCurrentIndex(0);
  if (d.model_.common.deviceType != Settings::kDeviceIpCamera) return;
  {
    // The blockers live only in this block, so the field changes inside it set off no updates, and
    // the single OnUrlComponentChanged after it sees host and login together. The secondary and
    // audio URLs are emptied before the catalogue takes the PTZ URL, so none from the earlier
    // address stays behind.
    const QSignalBlocker host(ui_->hostEdit);
    const QSignalBlocker user(ui_->usernameEdit);
    const QSignalBlocker password(ui_->passwordEdit);
    const QUrl url = UrlFromString(ptzUrl);
    ui_->hostEdit->setText(url.host(QUrl::FullyDecoded));
    d.model_.common.user = url.userName(QUrl::FullyDecoded);
    d.model_.common.password = url.password(QUrl::FullyDecoded);
    ui_->usernameEdit->setText(d.model_.common.user);
    ui_->passwordEdit->setText(d.model_.common.password);
    d.model_.urls.urlMedium.clear();
    d.model_.urls.urlLow.clear();
    d.model_.urls.urlPreview.clear();
    d.model_.audio.audioUrl.clear();
    d.catalogue_.TakePtzUrl(Utf8(ptzUrl), d.model_);
  }
  OnUrlComponentChanged();
}

// Returning early on an unchanged value keeps a repeated call from touching the port. The box is
// set with signals blocked because the call may come from code and not from a click.
void GeneralPage::OnUpdateSpecificUseHttps(bool use) {
  if (use == d_->model_.common.specificControlHttps) return;
  d_->model_.common.specificControlHttps = use;
  {
    const QSignalBlocker blocker(ui_->specUseHttpsCB);
    ui_->specUseHttpsCB->setChecked(use);
  }
  const QString port = ui_->specPortEdit->text();
  // Only the usual port of the other scheme is swapped: switching HTTPS on turns 80 into 443,
  // switching it off turns 443 into 80, and 8080 stays. The model is updated by its own call, so
  // it does not depend on a signal from the field.
  if (use && port == QLatin1String("80")) {
    ui_->specPortEdit->setText(QStringLiteral("443"));
    OnUpdateSpecificPort(QStringLiteral("443"));
  } else if (!use && port == QLatin1String("443")) {
    ui_->specPortEdit->setText(QStringLiteral("80"));
    OnUpdateSpecificPort(QStringLiteral("80"));
  }
}

}  // namespace trovix
