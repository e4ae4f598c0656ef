/*
 * Shows and collects the proxy, webcam, encryption, GPU and remote assistance options on widgets
 * that belong to the window's form. TakeOver must come first, because the widget pointers are null
 * until then and Load needs the combo boxes filled. Load and Save then copy between the widgets
 * and a settings record, with the webcam values going to and from the default archive. Remote
 * assistance is not part of that record: its state is asked of the service scripts and changed by
 * ApplyRemoteService.
 */
#include "appsettings/widgets/AdvancedSettingsTab.h"

#include <QCoreApplication>
#include <QIntValidator>
#include <QMessageBox>

#include "appsettings/ArchiveRules.h"
#include "appsettings/MainSettingsValues.h"
#include "common/ProductInfo.h"
#include "ui_MainSettingsDialog.h"

namespace trovix {

namespace {

// The tabs' texts are translated in the context of their window, as the
// form's are.
class Texts {
  Q_DECLARE_TR_FUNCTIONS(MainSettingsDialog)
};

QString ProductName() { return QString::fromUtf8(kProductName); }

// The index of the first entry whose item data, as an unsigned number, is
// the value; -1 when none is.
int FindComboIndexByData(const QComboBox* combo, int value) {
  for (int index = 0; index < combo->count(); ++index) {
    if (combo->itemData(index).toUInt() == static_cast<uint>(value)) return index;
  }
  return -1;
}

}  // namespace

AdvancedSettingsTab::AdvancedSettingsTab(QWidget* parent) : RecordPage<ApplicationSettings>(parent) {}

AdvancedSettingsTab::~AdvancedSettingsTab() = default;

void AdvancedSettingsTab::TakeOver(const Ui::MainSettingsDialog& form, const ServiceScriptPolicy& scripts) {
  httpProxyGB_ = form.httpProxyGB;
  httpProxyAddress_ = form.httpProxyAddress;
  httpProxyPort_ = form.httpProxyPort;
  httpProxyLogin_ = form.httpProxyLogin;
  httpProxyPassword_ = form.httpProxyPassword;
  webcamVideoFormatCB_ = form.webcamVideoFormatCB;
  webcamBitRateCB_ = form.webcamBitRateCB;
  webcamFrameRateCB_ = form.webcamFrameRateCB;
  webcamResolutionCB_ = form.webcamResolutionCB;
  hwaccel_ = form.hwaccel;
  useEncryptionChB_ = form.useEncryptionChB;
  useRemoteSvcChB_ = form.useRemoteSvcChB;
  scripts_ = scripts;
  FillWebcamCombos();
  // Keeps typed ports within 16 bits. The field can still be left empty, which Save turns into
  // port 0.
  httpProxyPort_->setValidator(new QIntValidator(0, 65535, this));
  // activated comes only from a choice by the user, so setting the index in Load does not bring up
  // the restart notice.
  connect(webcamResolutionCB_, QOverload<int>::of(&QComboBox::activated), this,
          &AdvancedSettingsTab::OnWebcamResolutionChanged);
}

// The item data is the value stored in the settings, the text only its label: "0.5" stands for 512
// and "4" for 4096. Load falls back to the last bit rate and frame rate and to the first
// resolution, so the order of the entries matters.
void AdvancedSettingsTab::FillWebcamCombos() {
  webcamBitRateCB_->clear();
  webcamBitRateCB_->addItem(Texts::tr("0.5"), 512);
  for (int mbits = 1; mbits <= 4; ++mbits) webcamBitRateCB_->addItem(QString::number(mbits), mbits * 1024);
  webcamFrameRateCB_->clear();
  for (int rate : {2, 5, 10, 15, 20, 25, 30}) webcamFrameRateCB_->addItem(QString::number(rate), rate);
  webcamResolutionCB_->clear();
  webcamResolutionCB_->addItem(Texts::tr("High"), 0);
  webcamResolutionCB_->addItem(Texts::tr("Medium"), 1);
  webcamResolutionCB_->addItem(Texts::tr("Low"), 2);
}

void AdvancedSettingsTab::Load(const ApplicationSettings& settings) {
  httpProxyGB_->setChecked(settings.httpProxy.useHttpProxy);
  httpProxyAddress_->setText(settings.httpProxy.host);
  httpProxyPort_->setText(QString::number(settings.httpProxy.port));
  httpProxyLogin_->setText(settings.httpProxy.login);
  httpProxyPassword_->setText(settings.httpProxy.password);
  useEncryptionChB_->setChecked(settings.useSecureConnection);
  // Asked of the system through the scripts, not read from `settings`; Save leaves it out for the
  // same reason.
  useRemoteSvcChB_->setChecked(IsRemoteServiceEnabled(scripts_));

  const ApplicationSettings::Archive archive = DefaultArchiveOrNone(settings.archives);
  // Any format other than 0 shows as the second entry, and Save writes it back as 1.
  webcamVideoFormatCB_->setCurrentIndex(archive.webcamVideoFormat != 0 ? 1 : 0);
  const int bitRate = FindComboIndexByData(webcamBitRateCB_, static_cast<int>(archive.webcamBitRate));
  // A bit rate that is not in the list shows as the highest one: 3000 finds no entry, so index 4
  // with 4096 is selected, and that is what Save then stores.
  webcamBitRateCB_->setCurrentIndex(bitRate >= 0 ? bitRate : webcamBitRateCB_->count() - 1);
  const int frameRate = FindComboIndexByData(webcamFrameRateCB_, static_cast<int>(archive.webcamFrameRate));
  webcamFrameRateCB_->setCurrentIndex(frameRate >= 0 ? frameRate : webcamFrameRateCB_->count() - 1);
  const int resolution = FindComboIndexByData(webcamResolutionCB_, archive.webcamResolution);
  // Remembered as the starting point for the restart notice, which a new Load thereby arms again.
  webcamResolutionIndex_ = resolution >= 0 ? resolution : 0;
  webcamResolutionCB_->setCurrentIndex(webcamResolutionIndex_);

  hwaccel_->LoadSettings(settings.hwaccel);
}

void AdvancedSettingsTab::Save(ApplicationSettings& settings) const {
  settings.httpProxy.useHttpProxy = httpProxyGB_->isChecked();
  settings.httpProxy.host = httpProxyAddress_->text();
  settings.httpProxy.port = PortFromText(httpProxyPort_->text());
  settings.httpProxy.login = httpProxyLogin_->text();
  settings.httpProxy.password = httpProxyPassword_->text();
  settings.useSecureConnection = useEncryptionChB_->isChecked();
  // Must follow the line that stores the encryption choice, since a built-in address takes its
  // scheme from it.
  settings.korvaneApiUrl = CollectApiUrl(settings.korvaneApiUrl, settings.useSecureConnection);

  // A reference into the map, so the webcam values are written in place and the archive's other
  // fields stay as they are.
  ApplicationSettings::Archive& archive = settings.archives[DefaultArchiveId(settings)];
  archive.webcamVideoFormat = webcamVideoFormatCB_->currentIndex() == 1 ? 1 : 0;
  archive.webcamBitRate = webcamBitRateCB_->currentData().toUInt();
  archive.webcamFrameRate = webcamFrameRateCB_->currentData().toUInt();
  archive.webcamResolution = webcamResolutionCB_->currentData().toInt();

  settings.hwaccel = hwaccel_->GetSettings();
}

void AdvancedSettingsTab::ApplyRemoteService() {
  const bool wanted = useRemoteSvcChB_->isChecked();
  // The scripts are run for a change only when the wanted state differs from the present one; an
  // unchanged option or a successful change ends here.
  if (wanted == IsRemoteServiceEnabled(scripts_) || SetRemoteServiceEnabled(wanted, scripts_)) return;
  // The state just found differed from `wanted`, so its opposite is the state from before the
  // attempt.
  useRemoteSvcChB_->setChecked(!wanted);
  // Set back silently, the change would look done.
  QMessageBox::critical(window(), ProductName(),
                        Texts::tr("The option “%1” could not be changed.").arg(useRemoteSvcChB_->text()),
                        QMessageBox::Ok);
}

// Tells the user once per Load. With index 0 loaded, choosing 0 again says nothing, choosing 2
// shows the notice and sets the index to -1, and a later choice of 1 is silent.
void AdvancedSettingsTab::OnWebcamResolutionChanged(int index) {
  if (webcamResolutionIndex_ < 0 || webcamResolutionIndex_ == index) return;
  QMessageBox::information(window(), Texts::tr("Restart required"),
                           Texts::tr("The change will take effect after you restart %1.").arg(ProductName()));
  webcamResolutionIndex_ = -1;
}

}  // namespace trovix
