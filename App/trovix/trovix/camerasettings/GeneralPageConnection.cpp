// The URL and connection side of the general page: connection parameters
// from the fields, the updater's description copied into the page, the
// advanced rows, the substream editor, copying and opening the URL, the PTZ
// URL of the PTZ page and the mandatory-field check.
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>

#include "camerasettings/GeneralPage.h"
#include "camerasettings/GeneralPagePrivate.h"
#include "camerasettings/SubstreamEditDialog.h"
#include "common/UrlDisplay.h"
#include "config/widgets/FormUtils.h"
#include "introspection/custom_updater.h"
#include "platform/vscore/strings.h"
#include "platform/vscore/url.h"
#include "ui_GeneralPage.h"

namespace trovix {

namespace {

std::string Utf8(const QString& text) { return text.toUtf8().toStdString(); }
QString FromUtf8(const std::string& text) { return QString::fromUtf8(text.c_str()); }

// The scheme must match a candidate in full, so "rtsps" is not found by "rtsp". QUrl gives schemes
// in lower case, which is why the candidates have to be written in lower case too.
bool HasScheme(const QString& url, std::initializer_list<const char*> schemes) {
  const QString scheme = UrlFromString(url).scheme();
  for (const char* candidate : schemes) {
    if (scheme == QLatin1String(candidate)) return true;
  }
  return false;
}

}  // namespace

// Either sign is enough: the scheme of the main URL, or the "@embedded" marker in the
// description's md. ApplyUpdaterDescription sends the answer on as the first argument of
// MdChanged.
bool GeneralPage::IsSpecificProtocol(const introspection::DvrDescription& description, const QString& url) {
  return HasScheme(url, {"microdigital", "smt"}) || description.md == "@embedded";
}

// Host, port and channel are read from the widgets, but user and password come from the stored
// settings. ApplyConnectionFields and RunUpdater therefore call TakeLoginFields first; without
// that the list would carry the login of the last transfer. A webcam gets an empty list.
utils::StringPairList GeneralPage::MakeConnectParams() const {
  const Private& d = *d_;
  utils::StringPairList params;
  if (d.common_.deviceType == Settings::kDeviceWebcam) return params;
  std::string host = Utf8(ui_->hostEdit->text());
  // A literal IPv6 host needs brackets inside a URL, or its colons would be read as the port
  // separator: "::1" goes in as "[::1]".
  if (utils::IsValidIpv6Address(host)) host = "[" + host + "]";
  const std::string user = Utf8(d.common_.user);
  const std::string password = Utf8(d.common_.password);
  params.AddValue("host", host);
  // The Base64 value is made from the raw login, before any URL escaping: user "a" with password
  // "b" encodes "a:b" and gives "YTpi". An empty user gives an empty value, but the key is still
  // present.
  params.AddValue("authbasic", user.empty() ? std::string() : utils::Base64Encode(user + ":" + password));
  params.AddValue("username", utils::UrlEscape(user));
  params.AddValue("password", utils::UrlEscape(password));
  params.AddValue("device_id", std::to_string(utils::StreamId(d.common_.id).AsInt()));
  params.AddValue("http_port", std::to_string(static_cast<unsigned>(d.common_.specificControlPort)));
  params.AddValue("specific_use_https", d.common_.specificControlHttps ? "1" : "0");
  // With the box unticked the "port" key is absent from the list, which is different from an empty
  // value. The channel is likewise sent for IP cameras alone.
  if (ui_->portChB->isChecked()) params.AddValue("port", Utf8(ui_->portEdit->text()));
  if (d.common_.deviceType == Settings::kDeviceIpCamera) params.AddValue("channel", Utf8(ui_->channelEdit->text()));
  return params;
}

// Returns true when nothing required is missing. The result of MarkMandatoryField is read as "this
// field is missing". With both URL and host empty the check stops at once, so the later fields are
// not looked at until one of the two is filled in.
bool GeneralPage::CheckMandatoryFields() {
  if (ui_->urlEdit->text().isEmpty() && ui_->hostEdit->text().isEmpty()) {
    MarkMandatoryField(true, ui_->hostLabel);
    return false;
  }
  static const char* const kHostSchemes[] = {"http",    "rtsp",     "jpeg",      "mjpeg",     "dahua-bin",
                                             "microdigital", "daxo-tcp", "ums", "dlink-acs", "smt",
                                             "asf",     "ambarella", "s2l-iav", "vsinput"};
  bool ok = true;
  const QString scheme = QUrl(ui_->urlEdit->text(), QUrl::TolerantMode).scheme();
  if (!scheme.isEmpty()) {
    // The test is by prefix, so "http" also covers "https" and "rtsp" covers "rtsps". One match
    // settles it, and a URL whose scheme matches no entry is accepted without a host.
    for (const char* prefix : kHostSchemes) {
      if (scheme.startsWith(QLatin1String(prefix))) {
        ok = !MarkMandatoryField(ui_->hostEdit->text().isEmpty(), ui_->hostLabel);
        break;
      }
    }
  }
  // A password without a user name is refused, while a user name without a password passes. The
  // result is only noted here, so that the port check below still runs and can mark its own field.
  if (MarkMandatoryField(!ui_->passwordEdit->text().isEmpty() && ui_->usernameEdit->text().isEmpty(),
                         ui_->usernameLabel)) {
    ok = false;
  }
  if (MarkMandatoryField(ui_->portChB->isChecked() && ui_->portEdit->text().isEmpty(), ui_->portChB)) {
    // Ticking the advanced box matters because UpdateAdvancedRows shows the advanced frame only
    // while it is ticked; otherwise the user could be refused over a row that is out of sight.
    ui_->advSettingsChB->setChecked(true);
    return false;
  }
  return ok;
}

void GeneralPage::TakeLoginFields() {
  d_->common_.ip = ui_->hostEdit->text();
  d_->common_.user = ui_->usernameEdit->text();
  d_->common_.password = ui_->passwordEdit->text();
}

void GeneralPage::OnUrlComponentChanged() {
  // Local copies of the shared pointers make both steps work on the same updaters and keep them
  // alive, even if a receiver of ConnectParamsChanged causes the members to be replaced in
  // between. The order counts: the fields go into the updater first, and its description is read
  // afterwards.
  const CameraUpdaterPtr cameraUpdater = d_->cameraUpdater_;
  const DvrUpdaterPtr dvrUpdater = d_->dvrUpdater_;
  ApplyConnectionFields(cameraUpdater, dvrUpdater);
  ApplyUpdaterDescription(cameraUpdater, dvrUpdater);
}

// Passes the current fields to the updater in use. useDvrCatalogue_ decides which of the two that
// is, and ConnectParamsChanged goes out even when that updater is null.
void GeneralPage::ApplyConnectionFields(const CameraUpdaterPtr& cameraUpdater, const DvrUpdaterPtr& dvrUpdater) {
  Private& d = *d_;
  TakeLoginFields();
  const utils::StringPairList params = MakeConnectParams();
  emit ConnectParamsChanged(params);
  if (d.useDvrCatalogue_) {
    if (!dvrUpdater) return;
    dvrUpdater->FastUpdate(params);
    // useDvrCatalogue_ is also set for a camera that is a channel of a DVR, so the type is checked
    // again before the channel table is rebuilt. Makers listed as having no instant update are
    // left out here; OnUpdateInfo queries them over the network.
    if (d.common_.deviceType == Settings::kDeviceDvr &&
        !d.factory_.HasNoInstantUpdateDvr(Utf8(ui_->manufCB->currentText()))) {
      UpdateDvrChannels(dvrUpdater, d.common_.channels);
    }
  } else if (cameraUpdater) {
    cameraUpdater->FastUpdate(params);
  }
}

// The edit shows only the masked form. The real URL stays in urls_.urlHigh, and code that needs
// the URL itself has to read it there, because the text of the edit cannot be turned back.
void GeneralPage::SetMaskedUrl() {
  ui_->urlEdit->setText(FromUtf8(HidePasswordInUrl(Utf8(d_->urls_.urlHigh))));
}

// Three cases are told apart: a camera of its own, a DVR, and a camera reached through a DVR
// updater. A description that is not set leaves the stored values as they are, but UrlsChanged is
// emitted in every case.
void GeneralPage::ApplyUpdaterDescription(const CameraUpdaterPtr& cameraUpdater, const DvrUpdaterPtr& dvrUpdater) {
  Private& d = *d_;
  const int kind = d.common_.deviceType;
  const auto setTransport = [this](introspection::RtspTransport transport) {
    // An unset transport keeps the user's choice in the combo box. Otherwise the enum value serves
    // as the index, held within the entries: with four entries a value of 6 selects index 3.
    if (transport == introspection::kUnset) return;
    ui_->rtspTransportCB->setCurrentIndex(std::clamp(static_cast<int>(transport), 0, ui_->rtspTransportCB->count() - 1));
  };
  const auto setUrls = [&d](const introspection::VideoStreamUrls& urls) {
    d.urls_.urlHigh = FromUtf8(urls.main);
    d.urls_.urlMedium = FromUtf8(urls.medium);
    d.urls_.urlLow = FromUtf8(urls.low);
    d.urls_.urlPreview = FromUtf8(urls.preview);
  };
  const auto emitDvrMd = [this, &d](const introspection::DvrDescription& description) {
    emit MdChanged(IsSpecificProtocol(description, d.urls_.urlHigh), !description.md.empty(), description.md);
  };

  if (kind == Settings::kDeviceIpCamera && cameraUpdater && !d.isDvrChannel_) {
    const auto description = cameraUpdater->GetDeviceInfo();
    if (description.IsSet()) {
      const introspection::CameraDescription& c = description.Value();
      emit UpdateDeviceName(FromUtf8(c.name));
      setUrls(c.urls);
      d.audio_.audioUrl = FromUtf8(c.audio);
      d.externalArchiveUrl_ = CarryFixTimezone(FromUtf8(c.archive), d.externalArchiveUrl_);
      d.common_.customDevInfoType = FromUtf8(c.custom_device_info);
      setTransport(c.transport);
      // This has to follow setUrls, since the masked text is made from the urlHigh stored there.
      SetMaskedUrl();
      emit PtzUrlChanged(FromUtf8(c.ptz));
      emit MdChanged(HasScheme(d.urls_.urlHigh, {"microdigital", "smt"}) || c.md == "@embedded", !c.md.empty(),
                     c.md);
      emit ExternalArchiveSupported(d.externalArchiveUrl_);
    }
  } else if (kind == Settings::kDeviceDvr) {
    // A missing updater is turned into an empty Maybe, so the IsSet test below covers both "no
    // updater" and "no description".
    const auto description = dvrUpdater ? dvrUpdater->GetDeviceInfo()
                                        : utils::maybe::Maybe<introspection::DvrDescription>();
    if (description.IsSet()) {
      const introspection::DvrDescription& v = description.Value();
      emit UpdateDeviceName(FromUtf8(v.name));
      setUrls(v.urls);
      d.firstChannel_ = v.first_channel;
      setTransport(v.transport);
      // emitDvrMd reads the stored urlHigh, so the URLs of the description must already have been
      // taken over.
      emitDvrMd(v);
    }
  } else if (kind == Settings::kDeviceIpCamera && dvrUpdater) {
    const auto description = dvrUpdater->GetDeviceInfo();
    if (description.IsSet()) {
      // A camera behind a DVR keeps its own URLs, because the description belongs to the recorder.
      // Only the masked text and the md state are refreshed.
      SetMaskedUrl();
      emitDvrMd(description.Value());
    }
  }
  emit UrlsChanged();
}

void GeneralPage::UpdateAdvancedRows() {
  Private& d = *d_;
  if (!d.advancedAllowed_) {
    ui_->advSettingsChB->hide();
    ui_->advSettingsFrame->hide();
    return;
  }
  const bool isRtsp = UrlFromString(d.urls_.urlHigh).scheme().contains(QLatin1String("rtsp"));
  const int transport = ui_->rtspTransportCB->currentIndex();
  const bool showUsePreview = !d.urls_.urlPreview.isEmpty();
  bool showTransport = isRtsp;
  bool showPort = true;
  bool showChannel = false;
  bool showHttpPort = false;
  std::set<std::string> names;
  // The parameter names an updater accepts decide which rows appear, and the camera updater goes
  // before the DVR one. The transport row needs an RTSP main URL and a description that leaves the
  // transport unset; a fixed transport gives the user nothing to choose. With no updater at all
  // the port row is shown, and channel and HTTP port stay hidden.
  if (d.cameraUpdater_) {
    names = d.cameraUpdater_->AvailableParameters();
    showTransport = isRtsp && d.cameraUpdater_->GetDeviceInfo().Value().transport == introspection::kUnset;
    showChannel = names.count("channel") != 0;
  } else if (d.dvrUpdater_) {
    names = d.dvrUpdater_->AvailableParameters();
    showTransport = isRtsp && d.dvrUpdater_->GetDeviceInfo().Value().transport == introspection::kUnset;
  }
  if (d.cameraUpdater_ || d.dvrUpdater_) {
    showPort = names.count("port") != 0;
    showHttpPort = names.count("http_port") != 0;
  }
  const bool showAdvanced = showChannel || showPort || showHttpPort || showTransport;
  ui_->advSettingsChB->setVisible(showAdvanced);
  ui_->advSettingsFrame->setVisible(showAdvanced && ui_->advSettingsChB->isChecked());
  ui_->cbUsePreview->setVisible(showUsePreview);
  ui_->lineUsePreview->setVisible(showUsePreview);
  for (QWidget* widget : std::initializer_list<QWidget*>{ui_->channelLabel, ui_->channelEdit, ui_->lineChannel}) {
    widget->setVisible(showChannel);
  }
  for (QWidget* widget : std::initializer_list<QWidget*>{ui_->lineNonStandartPort, ui_->portChB, ui_->portEdit}) {
    widget->setVisible(showPort);
  }
  for (QWidget* widget :
       std::initializer_list<QWidget*>{ui_->rtspTransportLabel, ui_->rtspTransportCB, ui_->lineRtspTransport}) {
    widget->setVisible(showTransport);
  }
  if (showTransport) ui_->rtspTransportCB->setCurrentIndex(transport);
  for (QWidget* widget : std::initializer_list<QWidget*>{ui_->specPortLabel, ui_->specPortEdit,
                                                         ui_->specUseHttpsCB, ui_->specLine, ui_->specLine_2}) {
    widget->setVisible(showHttpPort);
  }
  if (!showHttpPort) {
    // A hidden HTTPS box must not keep its effect: turning the setting off makes MakeConnectParams
    // send "0" for specific_use_https, and an HTTP port of 443 goes back to 80.
    OnUpdateSpecificUseHttps(false);
    return;
  }
  // A backend protocol that has been set takes precedence over the maker shown in the combo box.
  const QString protocol =
      d.connection_.backendProtocol.isEmpty() ? ui_->manufCB->currentText() : d.connection_.backendProtocol;
  const std::string present = d.factory_.PresentName(Utf8(protocol));
  ui_->specPortLabel->setText(tr("HTTP port:"));
  if (utils::ToLower(present) == "onvif") {
    ui_->specUseHttpsCB->setText(tr("Use HTTPS"));
  } else {
    // HTTPS is offered for ONVIF alone. For other protocols that have an HTTP port the setting is
    // cleared before its box is hidden, for the same reason as above.
    OnUpdateSpecificUseHttps(false);
    ui_->specUseHttpsCB->hide();
    ui_->specLine_2->hide();
  }
}

// Gathers all that MakeDvrChannels needs into one request, so that the work can run without
// reading widgets or page state. Enabled and disabled channels go in as one table and are sorted
// anew there. A negative count becomes 0, which means "use the count the device reports".
DvrSubdevicesUpdater GeneralPage::MakeDvrRequest(const utils::StringPairList& params, const DvrUpdaterPtr& dvrUpdater,
                                                 int channelCount) const {
  const Private& d = *d_;
  DvrSubdevicesUpdater request;
  request.archives = d.appSettings_->archives;
  request.idGenerator = d.appSettings_->cameraIdGenerator;
  request.params = params;
  request.updater = dvrUpdater;
  request.channels = MergeChannelTables(d.channelsSettings_, d.disabledChannels_);
  request.channelCount = static_cast<unsigned int>(std::max(channelCount, 0));
  request.manufacturer = ui_->manufCB->currentText();
  request.model = ui_->modelCB->currentText();
  request.dvrId = d.common_.id;
  return request;
}

// Takes over a finished channel query. Its new ids came from a copy of the id generator, so they
// are entered in the real one here; without this the generator could hand them out again.
void GeneralPage::TakeDvrChannels(const DvrSubdevicesUpdater::Result& result) {
  Private& d = *d_;
  for (const utils::EntityId id : result.newIds) d.appSettings_->cameraIdGenerator.AddId(id);
  d.channelsSettings_ = result.channels;
  d.disabledChannels_ = result.disabledChannels;
  d.externalArchiveUrl_ = CarryFixTimezone(FromUtf8(result.archiveUrl), d.externalArchiveUrl_);
}

void GeneralPage::UpdateDvrChannels(const DvrUpdaterPtr& dvrUpdater, int channelCount) {
  if (!dvrUpdater) return;
  // Runs directly on the calling thread and without an Update call. The empty parameter list does
  // no harm, as MakeDvrChannels does not read the parameters.
  TakeDvrChannels(MakeDvrChannels(MakeDvrRequest(utils::StringPairList(), dvrUpdater, channelCount)));
  emit ExternalArchiveSupported(d_->externalArchiveUrl_);
}

void GeneralPage::OnEditUrl() {
  Private& d = *d_;
  const auto parseAll = [&d] {
    return std::vector<QUrl>{QUrl(d.urls_.urlHigh, QUrl::TolerantMode), QUrl(d.urls_.urlMedium, QUrl::TolerantMode),
                             QUrl(d.urls_.urlLow, QUrl::TolerantMode), QUrl(d.urls_.urlPreview, QUrl::TolerantMode)};
  };
  // The old URLs have to be parsed before SetUrlFields replaces them. The dialog edits a copy, so
  // cancelling leaves the stored URLs alone.
  const std::vector<QUrl> before = parseAll();
  Settings::StreamUrls urls = d.urls_;
  SubstreamEditDialog dialog(this);
  if (!dialog.ExecRequest(&urls, &d.connection_.showSubstreamsSettings, &d.connection_.syncSubstreams)) return;
  SetUrlFields(urls.urlHigh, urls.urlMedium, urls.urlLow, urls.urlPreview, true);
  const std::vector<QUrl> after = parseAll();

  bool leavesModel = false;
  // Index 0 is the main URL, followed by medium, low and preview. The selected model no longer
  // fits when the resource part of one of them changed, or when a non-empty substream has another
  // authority than the main URL. A new host or login applied to all of them alike keeps the model.
  for (std::size_t i = 0; i < after.size(); ++i) {
    if (DifferInResource(before[i], after[i])) leavesModel = true;
    if (i > 0 && !after[i].isEmpty() && DifferInAuthority(after[i], after[0])) leavesModel = true;
  }
  if (leavesModel) {
    d.manufacturerInitialised_ = false;
    ui_->manufCB->setCurrentIndex(0);
    OnModelChanged(-1);
    return;
  }
  // A custom updater is built around the page's URLs, so it must be made again from the edited
  // ones before the fields are applied to it.
  if (d.usesCustomUpdater_) SelectUpdaters(ui_->manufCB->currentText(), ui_->modelCB->currentText());
  ApplyConnectionFields(d.cameraUpdater_, d.dvrUpdater_);
  ApplyModelSelection(d.cameraUpdater_, d.dvrUpdater_, -1);
}

void GeneralPage::OnCopyUrl() {
  QUrl url = UrlFromString(d_->urls_.urlHigh);
  // The real URL is copied, not the masked text of the edit. An MJPEG URL gets the http scheme
  // first. The fully encoded form is plain ASCII, so fromLatin1 loses nothing.
  if (IsMjpegUrl(d_->urls_.urlHigh)) url.setScheme(QStringLiteral("http"));
  if (QClipboard* clipboard = QApplication::clipboard()) {
    clipboard->setText(QString::fromLatin1(url.toEncoded(QUrl::FullyEncoded)));
  }
}

void GeneralPage::OnOpenUrlInBrowser() {
  QUrl url = UrlFromString(d_->urls_.urlHigh);
  url.setScheme(QStringLiteral("http"));
  QDesktopServices::openUrl(url);
}

// Moves a camera page to the device named in the PTZ URL. The maker selection goes back to the
// first entry for other device types too, but only an IP camera takes over host and login.
void GeneralPage::OnPtzChanged(QString ptzUrl) {
  Private& d = *d_;
  d.manufacturerInitialised_ = false;
  ui_->manufCB->setCurrentIndex(0);
  if (d.common_.deviceType != Settings::kDeviceIpCamera) return;
  {
    // While the blockers live, the setText calls send no change signals, so no slot sees a new
    // host with an old login. The single OnUrlComponentChanged at the end does the work for all
    // three fields.
    const QSignalBlocker host(ui_->hostEdit);
    const QSignalBlocker user(ui_->usernameEdit);
    const QSignalBlocker password(ui_->passwordEdit);
    const QUrl url = UrlFromString(ptzUrl);
    ui_->hostEdit->setText(url.host(QUrl::FullyDecoded));
    d.common_.user = url.userName(QUrl::FullyDecoded);
    d.common_.password = url.password(QUrl::FullyDecoded);
    ui_->usernameEdit->setText(d.common_.user);
    ui_->passwordEdit->setText(d.common_.password);
    // These must be empty before the custom description is made below, because
    // MakeCustomCameraDescription copies the stream and audio URLs from here.
    d.urls_.urlMedium.clear();
    d.urls_.urlLow.clear();
    d.urls_.urlPreview.clear();
    d.audio_.audioUrl.clear();
    if (d.usesCustomUpdater_) {
      // The page's archive and md are the fallback; the values of the current updater win when it
      // has a description.
      std::string archive = Utf8(d.externalArchiveUrl_);
      std::string md = d.mdType_;
      if (d.cameraUpdater_) {
        const auto description = d.cameraUpdater_->GetDeviceInfo();
        if (description.IsSet()) {
          archive = description->archive;
          md = description->md;
        }
      }
      d.cameraUpdater_ = introspection::MakeCustomIntrospector(MakeCustomCameraDescription(Utf8(ptzUrl), md, archive),
                                                               std::set<std::string>());
    }
  }
  OnUrlComponentChanged();
}

void GeneralPage::OnUpdateSpecificPort(QString port) { SetSpecificPort(port); }

void GeneralPage::OnUpdateUsePreviewStream(bool usePreviewStream) { d_->connection_.usePreview = usePreviewStream; }

void GeneralPage::OnUpdateSpecificUseHttps(bool use) { SetSpecificUseHttps(use); }

void GeneralPage::ResetUrls() {
  d_->urls_.urlPreview.clear();
  d_->urls_.urlLow.clear();
  d_->urls_.urlMedium.clear();
  d_->urls_.urlHigh.clear();
}

void GeneralPage::SetSpecificPort(const QString& port) {
  // toUInt gives 0 for empty or non-numeric text, so such input is stored as port 0.
  d_->common_.specificControlPort = static_cast<int>(port.toUInt());
}

void GeneralPage::SetSpecificUseHttps(bool use) {
  // An unchanged value ends here, so repeated calls, as from UpdateAdvancedRows, do not touch the
  // port again.
  if (use == d_->common_.specificControlHttps) return;
  d_->common_.specificControlHttps = use;
  {
    const QSignalBlocker blocker(ui_->specUseHttpsCB);
    ui_->specUseHttpsCB->setChecked(use);
  }
  const QString port = ui_->specPortEdit->text();
  // Only the two standard ports are swapped: 80 becomes 443 when HTTPS goes on, and 443 becomes 80
  // when it goes off. A port such as 8080 stays. The number is also stored directly, so it does
  // not depend on a signal from the edit.
  if (use && port == QLatin1String("80")) {
    ui_->specPortEdit->setText(QStringLiteral("443"));
    SetSpecificPort(QStringLiteral("443"));
  } else if (!use && port == QLatin1String("443")) {
    ui_->specPortEdit->setText(QStringLiteral("80"));
    SetSpecificPort(QStringLiteral("80"));
  }
}

introspection::CameraDescription GeneralPage::MakeCustomCameraDescription(const std::string& ptz, const std::string& md,
                                                                         const std::string& archive) const {
  introspection::CameraDescription description;
  // The values are assigned by position, so the order main, medium, low, preview has to be kept.
  description.urls = {Utf8(d_->urls_.urlHigh), Utf8(d_->urls_.urlMedium), Utf8(d_->urls_.urlLow),
                      Utf8(d_->urls_.urlPreview)};
  description.transport = introspection::kUnset;
  description.ptz = ptz;
  description.md = md;
  description.archive = archive;
  description.audio = Utf8(d_->audio_.audioUrl);
  return description;
}

introspection::DvrDescription GeneralPage::MakePageDvrDescription(const std::string& md, int channelCount) const {
  introspection::DvrDescription description;
  description.urls = {Utf8(d_->urls_.urlHigh), Utf8(d_->urls_.urlMedium), Utf8(d_->urls_.urlLow),
                      Utf8(d_->urls_.urlPreview)};
  description.transport = introspection::kUnset;
  description.archive = Utf8(d_->externalArchiveUrl_);
  description.md = md;
  description.first_channel = d_->firstChannel_;
  // The list holds one entry, the channel count, which MakeDvrChannels reads with front(). A
  // negative count is stored as 0.
  description.channels = {static_cast<std::uint32_t>(std::max(channelCount, 0))};
  return description;
}

}  // namespace trovix
