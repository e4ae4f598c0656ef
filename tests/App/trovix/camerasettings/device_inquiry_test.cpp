// The General page's asking of the device without a screen: a catalogue
// DVR's channel records made at every edit, what a catalogue camera's
// description fills in, a probe whose DVR answers are taken only when it
// passes, what an identification makes of a found device, one identification
// at a time, and the checks before the dialog accepts. The probes run through
// runners the tests give; the catalogue is the test dictionary next to the
// program.
#include <gtest/gtest.h>

#include <QString>

#include <set>
#include <string>
#include <vector>

#include "camerasettings/CatalogueSelection.h"
#include "camerasettings/ConnectionUrls.h"
#include "camerasettings/DeviceInquiry.h"
#include "camerasettings/GeneralPageModel.h"
#include "config/ApplicationSettings.h"
#include "config/Settings.h"

namespace trovix {
namespace {

utils::EntityId Id(int value) { return utils::EntityId::FromInt(value); }

ApplicationSettings::IpCamera Channel(int id) {
  ApplicationSettings::IpCamera camera;
  camera.id = Id(id);
  return camera;
}

std::string Param(const utils::StringPairList& params, const std::string& name) {
  std::string value;
  params.Value(name, &value);
  return value;
}

std::vector<QString> Keys(const ChannelTable& table) {
  std::vector<QString> keys;
  for (const auto& entry : table) keys.push_back(entry.first);
  return keys;
}

// The page's model, catalogue choice and application settings around one
// inquiry, with runners that note what they were asked and answer as set.
class DeviceInquiryTest : public testing::Test {
 protected:
  DeviceInquiryTest() {
    runners_.camera = [this](const DeviceInquiry::CameraUpdaterPtr& updater, const utils::StringPairList& params) {
      askedCamera_.push_back(updater);
      askedParams_.push_back(params);
      if (duringProbe_) duringProbe_();
      return cameraAnswer_;
    };
    runners_.dvr = [this](const DvrSubdevicesUpdater& request) {
      askedDvr_.push_back(request);
      if (duringProbe_) duringProbe_();
      return dvrAnswer_;
    };
  }

  DeviceInquiry& Inquiry() {
    if (!inquiry_) inquiry_ = std::make_unique<DeviceInquiry>(app_, model_, catalogue_, runners_);
    return *inquiry_;
  }

  // The form of a device reached at `host`, as the page makes it.
  DeviceInquiry::Form Form(const QString& manufacturer, const QString& model, const QString& host,
                           const QString& user = QString(), const QString& password = QString()) const {
    ConnectFields fields;
    fields.deviceType = model_.common.deviceType;
    fields.host = host;
    fields.user = user;
    fields.password = password;
    fields.id = model_.common.id;
    fields.specificControlPort = model_.common.specificControlPort;
    fields.specificControlHttps = model_.common.specificControlHttps;
    DeviceInquiry::Form form;
    form.manufacturer = manufacturer;
    form.model = model;
    form.params = MakeConnectParams(fields);
    return form;
  }

  // A DVR of the catalogue's DVR list, chosen as the page chooses it.
  void ChooseCatalogueDvr(const char* manufacturer, const char* model) {
    model_.common.deviceType = Settings::kDeviceDvr;
    catalogue_.SetKind(true, false);
    catalogue_.Select(manufacturer, QString::fromLatin1(model), model_);
  }

  // A DVR query's answer of two channels, one with a new id.
  static DvrSubdevicesUpdater::Result TwoChannels(introspection::UpdateResult code) {
    DvrSubdevicesUpdater::Result result;
    result.code = code;
    result.channels = {{QStringLiteral("1"), Channel(30)}, {QStringLiteral("2"), Channel(31)}};
    result.newIds = {Id(31)};
    result.archiveUrl = "archive://127.0.0.1/records";
    return result;
  }

  ApplicationSettings app_;
  GeneralPageModel model_;
  CatalogueSelection catalogue_;
  ProbeRunners runners_;
  introspection::UpdateResult cameraAnswer_ = introspection::kOk;
  DvrSubdevicesUpdater::Result dvrAnswer_;
  std::function<void()> duringProbe_;
  std::vector<DeviceInquiry::CameraUpdaterPtr> askedCamera_;
  std::vector<utils::StringPairList> askedParams_;
  std::vector<DvrSubdevicesUpdater> askedDvr_;
  std::unique_ptr<DeviceInquiry> inquiry_;
};

// The records are made from the catalogue's templates at every edit, no
// device asked: named "Camera N", in the default archive, under the DVR's
// maker and model, with ids new to the settings.
TEST_F(DeviceInquiryTest, ACatalogueDvrGetsNamedChannelRecordsAtEveryEdit) {
  ApplicationSettings::Archive archive;
  archive.id = Id(4);
  archive.isDefault = true;
  app_.archives[archive.id] = archive;
  app_.cameraIdGenerator.AddId(Id(1));
  model_.common.id = Id(3);
  model_.common.channels = 4;
  ChooseCatalogueDvr("Acme", "Dvr4");
  std::vector<QString> archives;
  QObject::connect(&Inquiry(), &DeviceInquiry::ExternalArchiveSupported,
                   [&archives](const QString& url) { archives.push_back(url); });

  Inquiry().FastUpdate(Form(QStringLiteral("Acme"), QStringLiteral("Dvr4"), QStringLiteral("127.0.0.4")));

  EXPECT_TRUE(askedCamera_.empty() && askedDvr_.empty());
  EXPECT_EQ(Keys(model_.channelsSettings),
            (std::vector<QString>{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4")}));
  std::set<int> ids;
  int number = 1;
  for (const auto& [key, channel] : model_.channelsSettings) {
    EXPECT_EQ(channel.name, QStringLiteral("Camera %1").arg(number++).toStdString());
    EXPECT_EQ(channel.archiveId, Id(4));
    EXPECT_EQ(channel.dvrId, Id(3));
    EXPECT_EQ(channel.manufacturer, "Acme");
    EXPECT_EQ(channel.model, "Dvr4");
    EXPECT_EQ(channel.streamHigh.url, QStringLiteral("rtsp://127.0.0.4/ch%1").arg(key).toStdString());
    EXPECT_NE(channel.id, Id(1));
    EXPECT_TRUE(app_.cameraIdGenerator.HasId(channel.id));
    ids.insert(channel.id.AsInt());
  }
  EXPECT_EQ(ids.size(), 4u);
  ASSERT_EQ(archives.size(), 1u);
  EXPECT_TRUE(archives[0].startsWith(QStringLiteral("archive://127.0.0.4")));
  EXPECT_EQ(model_.externalArchiveUrl, archives[0]);
}

// What a catalogue model's templates make of the connection fields goes into
// the model; the page is told the name, PTZ, motion, archive and transport,
// and the main URL to show, its password hidden.
TEST_F(DeviceInquiryTest, ACatalogueCamerasDescriptionFillsTheModel) {
  model_.common.deviceType = Settings::kDeviceIpCamera;
  catalogue_.Select("Acme", QStringLiteral("Cam200"), model_);
  struct Told {
    std::vector<QString> ptz, archive, shown;
    std::vector<std::string> md;
    std::vector<introspection::RtspTransport> transport;
    int urlsChanged = 0;
  } told;
  DeviceInquiry& inquiry = Inquiry();
  QObject::connect(&inquiry, &DeviceInquiry::PtzUrlChanged, [&told](const QString& url) { told.ptz.push_back(url); });
  QObject::connect(&inquiry, &DeviceInquiry::ExternalArchiveSupported,
                   [&told](const QString& url) { told.archive.push_back(url); });
  QObject::connect(&inquiry, &DeviceInquiry::ShownUrlChanged,
                   [&told](const QString& url) { told.shown.push_back(url); });
  QObject::connect(&inquiry, &DeviceInquiry::MdChanged,
                   [&told](bool, bool hasMd, const std::string& md) { told.md.push_back(hasMd ? md : std::string()); });
  QObject::connect(&inquiry, &DeviceInquiry::TransportDescribed,
                   [&told](introspection::RtspTransport transport) { told.transport.push_back(transport); });
  QObject::connect(&inquiry, &DeviceInquiry::UrlsChanged, [&told] { ++told.urlsChanged; });

  inquiry.FastUpdate(Form(QStringLiteral("Acme"), QStringLiteral("Cam200"), QStringLiteral("127.0.0.2"),
                          QStringLiteral("admin"), QStringLiteral("secret")));
  inquiry.ApplyDescription(catalogue_.Camera(), catalogue_.Dvr());

  EXPECT_EQ(model_.urls.urlHigh, QStringLiteral("rtsp://admin:secret@127.0.0.2/main"));
  EXPECT_EQ(model_.urls.urlMedium, QStringLiteral("rtsp://127.0.0.2/medium"));
  EXPECT_EQ(model_.urls.urlLow, QStringLiteral("rtsp://127.0.0.2/low"));
  EXPECT_EQ(model_.urls.urlPreview, QStringLiteral("rtsp://127.0.0.2/preview"));
  EXPECT_EQ(model_.audio.audioUrl, QStringLiteral("rtsp://127.0.0.2/audio"));
  EXPECT_EQ(model_.externalArchiveUrl, QStringLiteral("rtsp://127.0.0.2/archive"));
  EXPECT_EQ(model_.common.customDevInfoType, QStringLiteral("http://127.0.0.2:80/info"));
  EXPECT_EQ(told.ptz, (std::vector<QString>{QStringLiteral("http://127.0.0.2/ptz")}));
  EXPECT_EQ(told.archive, (std::vector<QString>{QStringLiteral("rtsp://127.0.0.2/archive")}));
  EXPECT_EQ(told.md, (std::vector<std::string>{"http://127.0.0.2:80/events"}));
  EXPECT_EQ(told.transport, (std::vector<introspection::RtspTransport>{introspection::kTcp}));
  ASSERT_EQ(told.shown.size(), 1u);
  EXPECT_FALSE(told.shown[0].contains(QStringLiteral("secret"))) << told.shown[0].toStdString();
  EXPECT_TRUE(told.shown[0].contains(QStringLiteral("127.0.0.2/main"))) << told.shown[0].toStdString();
  EXPECT_EQ(told.urlsChanged, 1);

  // A DVR's channel camera keeps its own URLs: only the URL it shows is told.
  model_.urls.urlHigh = QStringLiteral("rtsp://127.0.0.9/ch1");
  catalogue_.SetKind(true, true);
  catalogue_.Select("Acme", QStringLiteral("Dvr4"), model_);
  inquiry.FastUpdate(Form(QStringLiteral("Acme"), QStringLiteral("Dvr4"), QStringLiteral("127.0.0.9")));
  inquiry.ApplyDescription(catalogue_.Camera(), catalogue_.Dvr());
  EXPECT_EQ(model_.urls.urlHigh, QStringLiteral("rtsp://127.0.0.9/ch1"));
  EXPECT_EQ(told.ptz.size(), 1u);
  EXPECT_EQ(told.shown.back(), QStringLiteral("rtsp://127.0.0.9/ch1"));
  EXPECT_EQ(told.urlsChanged, 2);
}

// "Update configuration" asks over the network only where the entry cannot
// describe the device without: a protocol maker, or the backend protocol a
// device was found with.
TEST_F(DeviceInquiryTest, OnlyAProtocolMakerNeedsTheDeviceAsked) {
  const struct {
    int kind;
    const char* manufacturer;
    const char* backendProtocol;
    bool needs;
  } kCases[] = {
      {Settings::kDeviceIpCamera, "<ONVIF>", "", true},
      {Settings::kDeviceIpCamera, "Acme", "", false},
      {Settings::kDeviceIpCamera, "Acme", "ONVIF", true},
      {Settings::kDeviceDvr, "<ONVIF>", "", true},
      {Settings::kDeviceDvr, "Acme", "", false},
      {Settings::kDeviceWebcam, "<ONVIF>", "", false},
      {Settings::kDeviceUnidentified, "<ONVIF>", "", false},
  };
  for (const auto& c : kCases) {
    model_.common.deviceType = c.kind;
    model_.connection.backendProtocol = QString::fromLatin1(c.backendProtocol);
    EXPECT_EQ(Inquiry().NeedsProbe(QString::fromLatin1(c.manufacturer)), c.needs)
        << c.kind << " " << c.manufacturer << " " << c.backendProtocol;
  }
}

// A DVR's query is taken only when it passes: a failed query, or a wait
// given up, leaves the records and the ids as they were.
TEST_F(DeviceInquiryTest, AProbedDvrsChannelsAreTakenOnlyWhenItsQueryPasses) {
  for (const introspection::UpdateResult code :
       {introspection::kOk, introspection::kAuthorizationFailed, introspection::kNotFinished}) {
    SCOPED_TRACE(code);
    app_ = ApplicationSettings();
    model_ = GeneralPageModel();
    model_.common.id = Id(3);
    model_.channelsSettings = {{QStringLiteral("1"), Channel(30)}};
    app_.cameraIdGenerator.AddId(Id(30));
    ChooseCatalogueDvr("Acme", "Dvr4");
    dvrAnswer_ = TwoChannels(code);
    askedDvr_.clear();
    int archives = 0;
    inquiry_.reset();
    QObject::connect(&Inquiry(), &DeviceInquiry::ExternalArchiveSupported, [&archives] { ++archives; });
    DeviceInquiry::Form form = Form(QStringLiteral("Acme"), QStringLiteral("Dvr4"), QStringLiteral("127.0.0.1"));
    form.channelCount = 8;

    EXPECT_EQ(Inquiry().Probe(form), code);

    ASSERT_EQ(askedDvr_.size(), 1u);
    EXPECT_EQ(askedDvr_[0].channelCount, 8u);
    EXPECT_EQ(askedDvr_[0].dvrId, Id(3));
    EXPECT_EQ(askedDvr_[0].manufacturer, QStringLiteral("Acme"));
    EXPECT_EQ(Param(askedDvr_[0].params, "host"), "127.0.0.1");
    EXPECT_EQ(Keys(askedDvr_[0].channels), (std::vector<QString>{QStringLiteral("1")}));
    const bool taken = code == introspection::kOk;
    EXPECT_EQ(model_.channelsSettings.size(), taken ? 2u : 1u);
    EXPECT_EQ(app_.cameraIdGenerator.HasId(Id(31)), taken);
    EXPECT_EQ(model_.externalArchiveUrl, taken ? QStringLiteral("archive://127.0.0.1/records") : QString());
    EXPECT_EQ(archives, taken ? 1 : 0);
  }
}

TEST_F(DeviceInquiryTest, AProbedCameraIsAskedWithItsUpdaterAndTheForm) {
  model_.common.deviceType = Settings::kDeviceIpCamera;
  catalogue_.Select("<ONVIF>", QString(), model_);
  cameraAnswer_ = introspection::kAuthorizationFailed;
  EXPECT_EQ(Inquiry().Probe(Form(QStringLiteral("<ONVIF>"), QString(), QStringLiteral("127.0.0.1"))),
            introspection::kAuthorizationFailed);
  ASSERT_EQ(askedCamera_.size(), 1u);
  EXPECT_EQ(askedCamera_[0], catalogue_.Camera());
  EXPECT_EQ(Param(askedParams_[0], "host"), "127.0.0.1");

  // A DVR list without a chosen DVR, or a device that is no DVR, asks nothing.
  catalogue_.SetKind(true, false);
  catalogue_.Restore(nullptr, nullptr);
  model_.common.deviceType = Settings::kDeviceDvr;
  EXPECT_EQ(Inquiry().Probe(Form(QString(), QString(), QStringLiteral("127.0.0.1"))), introspection::kNotFinished);
  EXPECT_TRUE(askedDvr_.empty());
}

// A found device becomes a camera or a DVR as its probes answered; only a
// DVR takes the query's channel records and their ids.
TEST_F(DeviceInquiryTest, AnIdentifiedDeviceTakesWhatItBecame) {
  const struct {
    const char* name;
    introspection::UpdateResult camera;
    bool takesChannel;
    bool askedAsDvr;
    introspection::UpdateResult dvr;
    int becomes;  // the device type afterwards
  } kCases[] = {
      {"camera", introspection::kOk, false, false, introspection::kNotFinished, Settings::kDeviceIpCamera},
      {"camera also answering as DVR", introspection::kOk, false, true, introspection::kOk, Settings::kDeviceIpCamera},
      {"camera taking a channel, a DVR", introspection::kOk, true, true, introspection::kOk, Settings::kDeviceDvr},
      {"DVR only", introspection::kNotSupported, false, true, introspection::kOk, Settings::kDeviceDvr},
      {"neither", introspection::kNotSupported, false, true, introspection::kAuthorizationFailed,
       Settings::kDeviceUnidentified},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    app_ = ApplicationSettings();
    model_ = GeneralPageModel();
    model_.common.deviceType = Settings::kDeviceUnidentified;
    catalogue_.SetKind(false, false);
    inquiry_.reset();
    IdentificationOutcome outcome;
    outcome.camera = c.camera;
    outcome.takesChannel = c.takesChannel;
    outcome.askedAsDvr = c.askedAsDvr;
    outcome.dvr = TwoChannels(c.dvr);

    EXPECT_EQ(Inquiry().TakeIdentification(outcome), c.becomes != Settings::kDeviceUnidentified);

    EXPECT_EQ(model_.common.deviceType, c.becomes);
    const bool dvr = c.becomes == Settings::kDeviceDvr;
    EXPECT_EQ(catalogue_.UsesDvrCatalogue(), dvr);
    EXPECT_EQ(model_.channelsSettings.size(), dvr ? 2u : 0u);
    EXPECT_EQ(app_.cameraIdGenerator.HasId(Id(31)), dvr);
  }
}

// The identification behind the waiting dialogs runs the catalogue entry's
// probes; while it runs (the dialogs' loops run the page's other events),
// neither another here nor one in the background starts.
TEST_F(DeviceInquiryTest, OneIdentificationRunsAtATime) {
  model_.common.deviceType = Settings::kDeviceUnidentified;
  DeviceInquiry& inquiry = Inquiry();
  const IdentificationRequest request =
      inquiry.IdentificationRequestFor(Form(QStringLiteral("<ONVIF>"), QString(), QStringLiteral("127.0.0.1")));
  ASSERT_TRUE(request.camera);
  ASSERT_TRUE(request.dvr.updater);
  EXPECT_EQ(Param(request.params, "host"), "127.0.0.1");

  std::vector<bool> startedMeanwhile;
  duringProbe_ = [&] {
    EXPECT_TRUE(inquiry.IsIdentifying());
    startedMeanwhile.push_back(inquiry.IdentifyHere(request, [](const IdentificationOutcome&) {}));
    startedMeanwhile.push_back(inquiry.IdentifyInBackground(request, [](const IdentificationOutcome&) {}));
  };
  dvrAnswer_ = TwoChannels(introspection::kNotSupported);
  int taken = 0;
  EXPECT_TRUE(inquiry.IdentifyHere(request, [&](const IdentificationOutcome& outcome) {
    ++taken;
    EXPECT_TRUE(inquiry.IsIdentifying());  // still, while the outcome is taken
    EXPECT_EQ(outcome.camera, introspection::kOk);
    EXPECT_EQ(outcome.dvr.code, introspection::kNotSupported);
  }));
  EXPECT_EQ(taken, 1);
  EXPECT_EQ(askedCamera_.size(), 1u);
  EXPECT_EQ(askedDvr_.size(), 1u);
  EXPECT_EQ(startedMeanwhile, (std::vector<bool>{false, false, false, false}));
  EXPECT_FALSE(inquiry.IsIdentifying());
}

// Accepting: the device is asked once more unless it has no host, is a
// DVR's channel or waits for its backend protocol; a DVR left with fewer
// channels than it was loaded with is confirmed; set-aside channels made
// since the load go with their ids.
TEST_F(DeviceInquiryTest, AcceptingChecks) {
  const struct {
    const char* host;
    bool dvrChannel;
    const char* backendProtocol;
    bool probes;
  } kCases[] = {
      {"127.0.0.2", false, "", true},
      {"", false, "", false},
      {"127.0.0.2", true, "", false},
      {"127.0.0.2", false, "ONVIF", false},
  };
  for (const auto& c : kCases) {
    catalogue_.SetKind(c.dvrChannel, c.dvrChannel);
    model_.connection.backendProtocol = QString::fromLatin1(c.backendProtocol);
    EXPECT_EQ(Inquiry().AcceptNeedsProbe(QString::fromLatin1(c.host)), c.probes)
        << c.host << " " << c.dvrChannel << " " << c.backendProtocol;
  }

  Settings loaded;
  loaded.common.deviceType = Settings::kDeviceDvr;
  loaded.channelsSettings = {{QStringLiteral("1"), Channel(10)}, {QStringLiteral("2"), Channel(11)}};
  loaded.disabledChannels = {{QStringLiteral("3"), Channel(12)}};
  model_.Load(loaded);
  for (int id : {10, 11, 12, 13, 14}) app_.cameraIdGenerator.AddId(Id(id));
  EXPECT_FALSE(Inquiry().LosesChannels());
  // A query at a smaller count sets channel 2 aside and makes a channel 4.
  model_.channelsSettings = {{QStringLiteral("1"), Channel(10)}};
  model_.disabledChannels = {
      {QStringLiteral("2"), Channel(11)}, {QStringLiteral("3"), Channel(12)}, {QStringLiteral("4"), Channel(13)}};
  EXPECT_TRUE(Inquiry().LosesChannels());
  Inquiry().DropNewDisabledChannels();
  EXPECT_EQ(Keys(model_.disabledChannels), (std::vector<QString>{QStringLiteral("2"), QStringLiteral("3")}));
  EXPECT_FALSE(app_.cameraIdGenerator.HasId(Id(13)));
  EXPECT_TRUE(app_.cameraIdGenerator.HasId(Id(12)));

  // A cancelled dialog gives back every id made since the load.
  model_.channelsSettings[QStringLiteral("5")] = Channel(14);
  Inquiry().ReleaseNewChannelIds();
  EXPECT_FALSE(app_.cameraIdGenerator.HasId(Id(14)));
  EXPECT_TRUE(app_.cameraIdGenerator.HasId(Id(10)));
  EXPECT_TRUE(app_.cameraIdGenerator.HasId(Id(11)));
}

}  // namespace
}  // namespace trovix
