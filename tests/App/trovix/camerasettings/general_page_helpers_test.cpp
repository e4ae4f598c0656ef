// The general page's plain helpers: which URLs need a host, which URL edits
// leave the catalogue model, what an identified device becomes, and the
// automatic names of a catalogue choice.
#include <gtest/gtest.h>

#include "camerasettings/CatalogueChoice.h"
#include "camerasettings/ConnectionUrls.h"
#include "camerasettings/DvrChannelBuilder.h"

namespace trovix {
namespace {

TEST(ConnectionUrls, OnlyHostBasedSchemesNeedTheHost) {
  const struct {
    const char* url;
    bool needsHost;
  } kCases[] = {
      {"rtsp://10.0.0.2/live", true},  {"http://cam/snap.jpg", true}, {"https://cam/snap.jpg", true},
      {"mjpeg://cam/video", true},     {"smt://cam", true},           {"vsinput://0", true},
      {"file:///tmp/clip.mp4", false}, {"onvif://cam", false},        {"", false},
      {"no scheme at all", false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(UrlNeedsHost(QString::fromLatin1(c.url)), c.needsHost) << c.url;
  }
}

TEST(ConnectionUrls, AnEditLeavesTheModelWhenAPathOrASubstreamsAuthorityChanges) {
  Settings::StreamUrls before;
  before.urlHigh = QStringLiteral("rtsp://u:p@10.0.0.2/main");
  before.urlMedium = QStringLiteral("rtsp://u:p@10.0.0.2/sub");
  const struct {
    const char* name;
    const char* high;
    const char* medium;
    bool leaves;
  } kCases[] = {
      {"unchanged", "rtsp://u:p@10.0.0.2/main", "rtsp://u:p@10.0.0.2/sub", false},
      {"login and host of all streams", "rtsp://v:q@10.0.0.3/main", "rtsp://v:q@10.0.0.3/sub", false},
      {"port only", "rtsp://u:p@10.0.0.2:8554/main", "rtsp://u:p@10.0.0.2/sub", false},
      {"main path", "rtsp://u:p@10.0.0.2/other", "rtsp://u:p@10.0.0.2/sub", true},
      {"scheme", "http://u:p@10.0.0.2/main", "rtsp://u:p@10.0.0.2/sub", true},
      {"substream on another host", "rtsp://u:p@10.0.0.2/main", "rtsp://u:p@10.0.0.9/sub", true},
      {"substream dropped", "rtsp://u:p@10.0.0.2/main", "", true},
  };
  for (const auto& c : kCases) {
    Settings::StreamUrls after = before;
    after.urlHigh = QString::fromLatin1(c.high);
    after.urlMedium = QString::fromLatin1(c.medium);
    EXPECT_EQ(LeavesCatalogueModel(before, after), c.leaves) << c.name;
  }
}

TEST(DvrChannelBuilder, AnIdentifiedDeviceBecomesWhatAnsweredAndAChannelCameraThatIsAlsoADvrIsADvr) {
  const struct {
    bool passedAsCamera, takesChannel, askedAsDvr, passedAsDvr;
    bool camera, dvr;
  } kCases[] = {
      {false, false, false, false, false, false},  // nothing answered
      {true, false, false, false, true, false},    // a camera, no DVR driver
      {true, true, false, false, true, false},     // a channel camera, no DVR driver
      {true, false, true, false, true, false},     // the DVR probe failed
      {true, false, true, true, true, false},      // both answered, no channel: a camera
      {true, true, true, true, false, true},       // both answered, with channels: a DVR
      {false, false, true, true, false, true},     // only the DVR answered
      {false, false, true, false, false, false},   // neither answered
  };
  for (const auto& c : kCases) {
    const IdentifiedKind kind = DecideIdentifiedKind(c.passedAsCamera, c.takesChannel, c.askedAsDvr, c.passedAsDvr);
    EXPECT_EQ(kind.camera, c.camera) << c.passedAsCamera << c.takesChannel << c.askedAsDvr << c.passedAsDvr;
    EXPECT_EQ(kind.dvr, c.dvr) << c.passedAsCamera << c.takesChannel << c.askedAsDvr << c.passedAsDvr;
  }
}

TEST(CatalogueChoice, AutomaticNamesLeaveOutTheSpecialEntries) {
  EXPECT_EQ(CatalogueCameraName(QStringLiteral("Acme"), QStringLiteral("X1")), QStringLiteral("IP Camera (Acme - X1)"));
  EXPECT_EQ(CatalogueCameraName(QStringLiteral("Acme"), DefaultModelText()), QStringLiteral("IP Camera (Acme)"));
  EXPECT_EQ(CatalogueCameraName(OtherManufacturerText(), DefaultModelText()), QStringLiteral("IP Camera"));
  EXPECT_EQ(CatalogueCameraName(OtherManufacturerText(), QStringLiteral("X1")), QStringLiteral("IP Camera"));
  EXPECT_EQ(CatalogueDvrName(QStringLiteral("Acme"), QStringLiteral("8")), QStringLiteral("Acme DVR/NVR (8 channels)"));
  EXPECT_EQ(CatalogueDvrName(QString(), QStringLiteral("8")), QStringLiteral("DVR/NVR"));
  EXPECT_EQ(CatalogueModelKey(DefaultModelText()), std::string());
  EXPECT_EQ(CatalogueModelKey(QStringLiteral("X1")), "X1");
}

}  // namespace
}  // namespace trovix
