// Asking the device itself from the camera settings dialog: identifying a
// found device against the fake ONVIF device, the waiting dialog closed
// early, the probe before accepting, and the channel task of a DVR of the
// test dictionary. The rules behind them, without the dialog, are in
// device_inquiry_test.cpp.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QThreadPool>
#include <QtTest>

#include <memory>

#include "camerasettings/widgets/DeviceSettingsDialog.h"
#include "camerasettings/widgets/GeneralPage.h"
#include "fake_onvif_device.h"
#include "introspection/factory.h"
#include "modal_answerer.h"
#include "qtest_main.h"

using namespace trovix;

using test_support::FakeOnvifDevice;
using test_support::ModalAnswer;

namespace {

// Held as QLatin1String, so the tests wrap it in QString where they compare it, giving QCOMPARE
// the same type on both sides.
const QLatin1String kOnvif("<ONVIF>");
// Compared as one whole text with the message box, so the line break between the two sentences is
// part of what is checked.
const QLatin1String kNotSupported(
    "ONVIF is not supported by the device or device settings are incorrect.\n"
    "Please check the device settings and try again.");

// The numbers only have to differ within a test: 5 is the found device, 11 a channel camera kept
// from before, 1 an id already taken.
utils::EntityId Id(int value) { return utils::EntityId::FromInt(value); }

// A device found on the network whose kind is not known yet, reached at the
// fake's control port.
trovix::Settings Found(const FakeOnvifDevice& device) {
  trovix::Settings s;
  // Any other kind read from the dialog later can only have come from an identification, because
  // the record starts without one.
  s.common.deviceType = trovix::Settings::kDeviceUnidentified;
  s.common.id = Id(5);
  s.common.name = QStringLiteral("Found");
  s.common.manufacturer = kOnvif;
  s.common.ip = QString::fromStdString(device.Host());
  // The fake's port is handed over apart from the address, so the host fields and the expected
  // stream URLs stay free of it.
  s.common.specificControlPort = device.Port();
  return s;
}

// Builds on Found(), so the address, port, manufacturer and id 5 are the same and only the kind is
// settled. The url may be empty, which is how AcceptingProbesOnlyWithAHost gets a camera without a
// host.
trovix::Settings OnvifCamera(const FakeOnvifDevice& device, const QString& url) {
  trovix::Settings s = Found(device);
  s.common.deviceType = trovix::Settings::kDeviceIpCamera;
  s.streamUrls.urlHigh = url;
  return s;
}

// Declares two channels but leaves channelsSettings empty. A test that needs channel records adds
// them before SetSettings().
trovix::Settings OnvifDvr(const FakeOnvifDevice& device) {
  trovix::Settings s = Found(device);
  s.common.deviceType = trovix::Settings::kDeviceDvr;
  s.common.channels = 2;
  return s;
}

// The page is a child of the dialog and goes with it, so the pointer must not be kept past the
// dialog's end.
GeneralPage* Page(const DeviceSettingsDialog& dialog) { return dialog.findChild<GeneralPage*>(); }

// "Update configuration", with its result.
introspection::UpdateResult Update(const DeviceSettingsDialog& dialog) {
  introspection::UpdateResult result = introspection::kOk;
  // The slot is called by its name, so a rename there is not caught by the compiler. The direct
  // connection runs it in this thread and lets it hand back a value, which Qt cannot do for a
  // queued call. The modal dialogs it opens run inside this call, so their answers have to be
  // enqueued before Update().
  QMetaObject::invokeMethod(Page(dialog), "OnUpdateInfo", Qt::DirectConnection,
                            Q_RETURN_ARG(introspection::UpdateResult, result));
  return result;
}

// Closes the waiting dialog once the device holds the probe's reply at the
// gate, so the probe cannot have ended.
ModalAnswer CloseWhenHeld(const std::shared_ptr<test_support::HttpTestGate>& gate) {
  // The gate is captured by value: the shared pointer keeps it alive for as long as the queued
  // answer exists.
  return ModalAnswer::Call([gate](QDialog* dialog) {
    // qWaitFor() keeps the event loop running while it polls, so the waiting dialog goes on
    // working for the up to 10 seconds this may take.
    QVERIFY(QTest::qWaitFor([&gate] { return gate->IsReached(); }, 10000));
    dialog->reject();
  });
}

// Lists the keys in the table's own iteration order, so the expected lists in the tests have to be
// written in that order too.
QStringList Keys(const ChannelTable& table) {
  QStringList keys;
  for (const auto& entry : table) keys << entry.first;
  return keys;
}

}  // namespace

// Qt Test runs init() and cleanup() around each data row, not just around each function, so every
// row talks to a fresh fake device. What a row changes on the device, such as its profiles, a
// failing operation or a login, cannot reach the next one.
class IdentificationTest : public QObject {
  Q_OBJECT

 private slots:
  void init() { device_ = std::make_unique<FakeOnvifDevice>(); }
  void cleanup() {
    // A probe left behind by a closed waiting dialog ends before the device goes.
    QThreadPool::globalInstance()->waitForDone();
    device_.reset();
  }

  void AFoundDeviceBecomesWhatItAnswersAs_data();
  void AFoundDeviceBecomesWhatItAnswersAs();
  void ADeviceAnsweringToNeitherStaysUnidentified();
  void AFoundDeviceIsIdentifiedOnOpening();
  void AFailedIdentificationOnOpeningIsToldOnThePage();
  void ALoginWithReservedCharactersReachesTheDevice();
  void AWaitingDialogClosedEarlyChangesNothing_data();
  void AWaitingDialogClosedEarlyChangesNothing();
  void AcceptingProbesOnlyWithAHost_data();
  void AcceptingProbesOnlyWithAHost();
  void CountZeroTakesTheFirstCountOffered();

 private:
  std::unique_ptr<FakeOnvifDevice> device_;
  // Unlike device_, this lives through all the tests. Several of them expect its cameraIdGenerator
  // to be empty, so a test that gets ids registered makes a local ApplicationSettings instead.
  trovix::ApplicationSettings app_;
};

// The columns are the video sources the device lists, whether it refuses stream addresses, and
// then the expected kind and channel keys. The expected channels are empty for a camera, because
// only a DVR keeps channel records.
void IdentificationTest::AFoundDeviceBecomesWhatItAnswersAs_data() {
  QTest::addColumn<QStringList>("sources");
  QTest::addColumn<bool>("streamUriFails");
  QTest::addColumn<int>("kind");
  QTest::addColumn<QStringList>("channels");
  QTest::newRow("camera") << QStringList({QStringLiteral("source1")}) << false << int(trovix::Settings::kDeviceIpCamera)
                          << QStringList();
  // Two sources without a stream address leave nothing to load as a camera, so the DVR answer is
  // taken.
  QTest::newRow("DVR: no camera streams")
      << QStringList({QStringLiteral("source1"), QStringLiteral("source2")}) << true
      << int(trovix::Settings::kDeviceDvr) << QStringList({QStringLiteral("source1"), QStringLiteral("source2")});
  // Stream addresses are given here, yet three sources still make a DVR of it: a successful camera
  // probe alone does not settle the kind.
  QTest::newRow("camera taking a channel")
      << QStringList({QStringLiteral("source1"), QStringLiteral("source2"), QStringLiteral("source3")}) << false
      << int(trovix::Settings::kDeviceDvr)
      << QStringList({QStringLiteral("source1"), QStringLiteral("source2"), QStringLiteral("source3")});
}

void IdentificationTest::AFoundDeviceBecomesWhatItAnswersAs() {
  QFETCH(QStringList, sources);
  QFETCH(bool, streamUriFails);
  QFETCH(int, kind);
  QFETCH(QStringList, channels);
  std::vector<std::string> tokens;
  for (const QString& source : sources) tokens.push_back(source.toStdString());
  device_->SetProfiles(FakeOnvifDevice::ProfilesOf(tokens));
  // Only the stream addresses fail. The profiles are still listed, so the DVR question can find
  // the two sources.
  if (streamUriFails) device_->SetOperation("Media", "GetStreamUri", FakeOnvifDevice::Fails());

  // Local to the row, because the DVR rows register ids and the size checks below count from an
  // empty generator.
  trovix::ApplicationSettings app;
  DeviceSettingsDialog dialog(app);
  dialog.SetSettings(Found(*device_));
  // The dialog is never shown in this test, so isVisible() would be false. isVisibleTo() tells
  // whether the button would appear once the dialog does.
  QVERIFY(dialog.findChild<QPushButton*>(QStringLiteral("pbUpd"))->isVisibleTo(&dialog));
  test_support::ModalAnswerer answerer;
  answerer.Enqueue(ModalAnswer::LeaveOpen());  // asked as a camera
  answerer.Enqueue(ModalAnswer::LeaveOpen());  // asked as a DVR
  QCOMPARE(Update(dialog), introspection::kOk);
  // Both questions are asked in every row, the camera row included: finding streams does not skip
  // the DVR query, since the number of sources is needed for the choice.
  QCOMPARE(answerer.Seen().size(), 2u);
  QCOMPARE(answerer.Seen()[0].className, QStringLiteral("trovix::WaitingWidget"));

  QCOMPARE(dialog.DeviceType(), kind);
  const trovix::Settings made = dialog.GetSettings();
  QCOMPARE(made.common.deviceType, kind);
  QCOMPARE(made.common.manufacturer, QString(kOnvif));
  QCOMPARE(Keys(made.channelsSettings), channels);
  if (kind == trovix::Settings::kDeviceIpCamera) {
    QCOMPARE(made.streamUrls.urlHigh, QStringLiteral("rtsp://127.0.0.1:554/profile1"));
    QCOMPARE(dialog.findChild<QLineEdit*>(QStringLiteral("hostEdit"))->text(), QStringLiteral("127.0.0.1"));
    // The DVR query's channel records are not the camera's.
    QCOMPARE(app.cameraIdGenerator.Size(), 0u);
  } else {
    QCOMPARE(made.common.channels, channels.size());
    QCOMPARE(made.channelsSettings.at(QStringLiteral("source1")).name, std::string("Camera 1"));
    // The channels point to id 5, the id of the found record, so the record keeps its identity
    // when its kind changes.
    QCOMPARE(made.channelsSettings.at(QStringLiteral("source1")).dvrId, Id(5));
    // With the loop below this checks both directions: nothing is registered beyond the count of
    // channels (2 or 3 here), and each channel's id is known to the generator.
    QCOMPARE(app.cameraIdGenerator.Size(), std::size_t(channels.size()));
    for (const auto& [key, channel] : made.channelsSettings)
      QVERIFY2(app.cameraIdGenerator.HasId(channel.id), qPrintable(key));
  }
}

void IdentificationTest::ADeviceAnsweringToNeitherStaysUnidentified() {
  // Both the camera and the DVR question depend on the profiles, so this single failure is enough
  // to make the two of them fail.
  device_->SetOperation("Media", "GetProfiles", FakeOnvifDevice::Fails());
  DeviceSettingsDialog dialog(app_);
  dialog.SetSettings(Found(*device_));
  test_support::ModalAnswerer answerer;
  answerer.Enqueue(ModalAnswer::LeaveOpen());
  answerer.Enqueue(ModalAnswer::LeaveOpen());
  // The third dialog is the error message, which comes only after both waiting dialogs are
  // through.
  answerer.Enqueue(ModalAnswer::ByRole(QMessageBox::AcceptRole));
  // kOk is returned although nothing was identified. The result does not tell whether a kind was
  // found; DeviceType() does.
  QCOMPARE(Update(dialog), introspection::kOk);
  QCOMPARE(answerer.Seen().size(), 3u);
  QCOMPARE(answerer.Seen()[2].title, QStringLiteral("Korvane Server"));
  QCOMPARE(answerer.Seen()[2].text, QString(kNotSupported));
  QCOMPARE(answerer.Seen()[2].icon, QMessageBox::Critical);
  QCOMPARE(dialog.DeviceType(), int(trovix::Settings::kDeviceUnidentified));
  QCOMPARE(dialog.GetSettings().common.deviceType, int(trovix::Settings::kDeviceUnidentified));
  QCOMPARE(app_.cameraIdGenerator.Size(), 0u);
}

// Opened, the dialog asks the device on a pool thread while the page says it
// is working; no dialog opens, and the camera's streams are known before the
// user presses anything.
void IdentificationTest::AFoundDeviceIsIdentifiedOnOpening() {
  device_->SetProfiles(FakeOnvifDevice::ProfilesOf({"source1"}));
  // The hold has to be in place before show() starts the identification. Otherwise the task could
  // end before the checks of the working state below.
  const auto gate = device_->Hold("Device", "GetSystemDateAndTime");
  DeviceSettingsDialog dialog(app_);
  dialog.SetSettings(Found(*device_));
  dialog.show();
  test_support::ModalAnswerer answerer;  // for any dialog the identification might open
  auto* status = dialog.findChild<QLabel*>(QStringLiteral("identifyLabel"));
  QVERIFY(QTest::qWaitFor([&gate] { return gate->IsReached(); }, 10000));
  QVERIFY(status->isVisible());
  QCOMPARE(status->text(), QStringLiteral("Identifying the device..."));
  QVERIFY(!dialog.findChild<QPushButton*>(QStringLiteral("pbUpd"))->isEnabled());
  // Only the update button is off while the device is asked. The dialog itself stays usable,
  // unlike behind a modal waiting dialog.
  QVERIFY(dialog.isEnabled());
  QCOMPARE(dialog.DeviceType(), int(trovix::Settings::kDeviceUnidentified));

  gate->Open();
  // The wait runs the event loop, which the result of the pool thread needs to reach the dialog in
  // the GUI thread.
  QVERIFY(QTest::qWaitFor([&dialog] { return dialog.DeviceType() == trovix::Settings::kDeviceIpCamera; }, 10000));
  QVERIFY(!status->isVisible());
  QCOMPARE(dialog.GetSettings().streamUrls.urlHigh, QStringLiteral("rtsp://127.0.0.1:554/profile1"));
  trovix::ApplicationSettings::IpCamera camera;
  dialog.GetIpCamera(camera);
  QCOMPARE(camera.streamHigh.url, std::string("rtsp://127.0.0.1:554/profile1"));
  // The device was asked as a DVR as well or not at all; either way a camera leaves no channel ids
  // registered.
  QCOMPARE(app_.cameraIdGenerator.Size(), 0u);
  QCOMPARE(answerer.Seen().size(), 0u);
  // Identifying is not the user's edit.
  QVERIFY(!dialog.IsEdited());
}

// The failure that gives a message box after "Update configuration" is told in the label here,
// with no dialog seen, and the button is enabled again so that the user can retry.
void IdentificationTest::AFailedIdentificationOnOpeningIsToldOnThePage() {
  device_->SetOperation("Media", "GetProfiles", FakeOnvifDevice::Fails());
  DeviceSettingsDialog dialog(app_);
  dialog.SetSettings(Found(*device_));
  dialog.show();
  test_support::ModalAnswerer answerer;
  auto* status = dialog.findChild<QLabel*>(QStringLiteral("identifyLabel"));
  auto* update = dialog.findChild<QPushButton*>(QStringLiteral("pbUpd"));
  const QString failed =
      QStringLiteral("The device could not be identified. Check its address and press \"Update configuration\".");
  // The label can show the working text first, so the test waits for the final text instead of for
  // the label to appear.
  QVERIFY(QTest::qWaitFor([&] { return status->text() == failed; }, 10000));
  QVERIFY(status->isVisible());
  QVERIFY(update->isEnabled());
  QCOMPARE(dialog.DeviceType(), int(trovix::Settings::kDeviceUnidentified));
  QCOMPARE(answerer.Seen().size(), 0u);
  QCOMPARE(app_.cameraIdGenerator.Size(), 0u);
}

// The space, '@', ':' and '%' all matter in the login part of a URL: left raw, the '@' in the
// password could be read as the start of the host. The test follows the login to the device's
// requests, to the edit field, to the saved camera and into its URL.
void IdentificationTest::ALoginWithReservedCharactersReachesTheDevice() {
  device_->SetLogin("ad min", "p@ss:w%rd");
  trovix::Settings found = Found(*device_);
  found.common.user = QStringLiteral("ad min");
  found.common.password = QStringLiteral("p@ss:w%rd");
  DeviceSettingsDialog dialog(app_);
  dialog.SetSettings(found);
  test_support::ModalAnswerer answerer;
  answerer.Enqueue(ModalAnswer::LeaveOpen());
  answerer.Enqueue(ModalAnswer::LeaveOpen());
  QCOMPARE(Update(dialog), introspection::kOk);
  QCOMPARE(dialog.DeviceType(), int(trovix::Settings::kDeviceIpCamera));
  for (const auto& call : device_->Calls()) {
    // The clock is left out because ONVIF lets it be read without a login: the client needs the
    // device's time to build the timestamped login of the other requests.
    if (call.operation == "GetSystemDateAndTime") continue;
    QVERIFY2(call.authenticated && call.user == "ad min", call.operation.c_str());
  }

  // The reloaded camera keeps the login as typed; its URL carries it encoded.
  QCOMPARE(dialog.findChild<QLineEdit*>(QStringLiteral("passwordEdit"))->text(), QStringLiteral("p@ss:w%rd"));
  trovix::ApplicationSettings::IpCamera camera;
  dialog.GetIpCamera(camera);
  QCOMPARE(camera.user, std::string("ad min"));
  QCOMPARE(camera.password, std::string("p@ss:w%rd"));
  // Strict mode refuses a percent sign not followed by two hex digits. The raw "%rd" would make
  // the URL invalid here, where tolerant parsing would quietly repair it.
  const QUrl url = QUrl::fromEncoded(QByteArray::fromStdString(camera.streamHigh.url), QUrl::StrictMode);
  QVERIFY2(url.isValid(), camera.streamHigh.url.c_str());
  QCOMPARE(url.password(QUrl::FullyDecoded), QStringLiteral("p@ss:w%rd"));
  // The encoded form, in which '@' is written as "%40", belongs to the saved URL and must not show
  // up in the field the user edits.
  QVERIFY(!dialog.findChild<QLineEdit*>(QStringLiteral("urlEdit"))->text().contains(QStringLiteral("p%40ss")));
}

void IdentificationTest::AWaitingDialogClosedEarlyChangesNothing_data() {
  QTest::addColumn<bool>("dvr");
  QTest::newRow("camera probe") << false;
  QTest::newRow("DVR channel query") << true;
}

void IdentificationTest::AWaitingDialogClosedEarlyChangesNothing() {
  QFETCH(bool, dvr);
  trovix::ApplicationSettings app;
  DeviceSettingsDialog dialog(app);
  trovix::Settings record = dvr ? OnvifDvr(*device_) : OnvifCamera(*device_, QStringLiteral("rtsp://127.0.0.1/live"));
  trovix::ApplicationSettings::IpCamera kept;
  kept.id = Id(11);
  kept.name = "Kept";
  if (dvr) record.channelsSettings = {{QStringLiteral("source1"), kept}};
  // Id 11 is registered in both rows, so the generator starts with one id and the final check for
  // 1 shows that the abandoned query added none.
  app.cameraIdGenerator.AddId(Id(11));
  dialog.SetSettings(record);
  // Taken from the dialog after loading, not from the record, so that only changes made by the
  // abandoned task can show up as a difference.
  const trovix::Settings before = dialog.GetSettings();

  const auto gate = device_->Hold("Device", "GetSystemDateAndTime");
  test_support::ModalAnswerer answerer;
  answerer.Enqueue(CloseWhenHeld(gate));
  answerer.Enqueue(ModalAnswer::ByRole(QMessageBox::AcceptRole));
  QCOMPARE(Update(dialog), introspection::kNotFinished);
  // Opened before waitForDone() below, so that the held task can run to its end.
  gate->Open();
  QCOMPARE(answerer.Seen().size(), 2u);
  QCOMPARE(answerer.Seen()[0].className, QStringLiteral("trovix::WaitingWidget"));
  QCOMPARE(answerer.Seen()[1].text, QString(kNotSupported));
  QCOMPARE(answerer.Seen()[1].icon, QMessageBox::Critical);

  // The abandoned task ends on its own and changes nothing.
  QThreadPool::globalInstance()->waitForDone();
  // waitForDone() runs no events. Anything the task posted to the GUI thread would arrive here,
  // before the state is compared.
  QCoreApplication::processEvents();
  const trovix::Settings after = dialog.GetSettings();
  QCOMPARE(after.streamUrls.urlHigh, before.streamUrls.urlHigh);
  QCOMPARE(Keys(after.channelsSettings), Keys(before.channelsSettings));
  QCOMPARE(after.externalArchiveUrl, before.externalArchiveUrl);
  QCOMPARE(app.cameraIdGenerator.Size(), 1u);
}

void IdentificationTest::AcceptingProbesOnlyWithAHost_data() {
  QTest::addColumn<QString>("url");
  QTest::addColumn<bool>("probed");
  QTest::newRow("no host") << "" << false;
  QTest::newRow("host") << "rtsp://127.0.0.1/live" << true;
}

void IdentificationTest::AcceptingProbesOnlyWithAHost() {
  QFETCH(QString, url);
  QFETCH(bool, probed);
  DeviceSettingsDialog dialog(app_);
  dialog.SetSettings(OnvifCamera(*device_, url));
  test_support::ModalAnswerer answerer;
  // Without a host the mandatory-fields message comes instead of the probe.
  answerer.Enqueue(probed ? ModalAnswer::LeaveOpen() : ModalAnswer::ByRole(QMessageBox::AcceptRole));
  QSignalSpy finished(&dialog, &QDialog::finished);
  dialog.OnAccepted();
  // An accepted camera dialog closes once its preview has stopped.
  QVERIFY(QTest::qWaitFor([&] { return finished.count() == (probed ? 1 : 0); }, 20000));
  QCOMPARE(answerer.Seen().size(), 1u);
  QCOMPARE(answerer.Seen()[0].className,
           QString(probed ? QStringLiteral("trovix::WaitingWidget") : QStringLiteral("QMessageBox")));
  // The fake records every request, so an empty list proves that the device was left alone when
  // there was no host.
  QCOMPARE(device_->Calls().empty(), !probed);
  // Rejected is also the result of a QDialog that has not finished, so in the row without a host
  // it means "still open", in line with the finished count of 0.
  QCOMPARE(dialog.result(), int(probed ? QDialog::Accepted : QDialog::Rejected));
}

// The channel task on its own: count 0 asks the description, whose first
// count is 4; the ids come from the request's copy of the generator.
void IdentificationTest::CountZeroTakesTheFirstCountOffered() {
  const introspection::Factory factory({{introspection::Factory::kJsonList, {}}});
  DvrSubdevicesUpdater request;
  request.updater = factory.DvrUpdater("Acme", "Dvr4");
  QVERIFY(request.updater);
  request.params.AddValue("host", "10.0.0.4");
  // The host has to be in the parameters before this call, and the call has to come before Run(),
  // which works with the request as prepared here.
  QCOMPARE(request.updater->FastUpdate(request.params), introspection::kOk);
  // Id 1 counts as taken, which gives the check of the generator's size after the run something to
  // compare with.
  request.idGenerator.AddId(Id(1));
  request.channelCount = 0;
  const DvrSubdevicesUpdater::Result result = request.Run();
  QCOMPARE(result.code, introspection::kOk);
  QCOMPARE(Keys(result.channels),
           QStringList({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4")}));
  QCOMPARE(result.newIds.size(), 4u);
  // The run leaves the request's generator with its one id and reports the four new ones in
  // newIds, so registering them is up to the caller.
  QCOMPARE(request.idGenerator.Size(), 1u);
  // Only the beginning is compared: it shows that the host parameter went into the archive
  // address, whatever follows it.
  QCOMPARE(QString::fromStdString(result.archiveUrl).startsWith(QStringLiteral("archive://10.0.0.4/records")), true);
}

// The class with Q_OBJECT is declared in this source file and not in a header, so moc's output has
// to be included after it.
TROVIX_QTEST_MAIN(IdentificationTest)
#include "identification_test.moc"
