#include "introspection/types.h"

#include <gtest/gtest.h>

#include <utility>

#include "introspection/updater.h"

namespace introspection {
namespace {

CameraDescription FullCamera() {
  CameraDescription d("Model");
  d.info = DeviceInfo("Maker", "M1", "1.0", "SN1", "HW1");
  d.info.hardware_address = "00:11:22:33:44:55";
  d.urls = {"main", "medium", "low", "preview"};
  d.transport = kTcp;
  d.ptz = "ptz";
  d.audio = "audio";
  d.md = "md";
  d.archive = "archive";
  d.custom_device_info = "info";
  d.video_source = "source";
  return d;
}

void ExpectFullCamera(const CameraDescription& d) {
  EXPECT_EQ(d.name, "Model");
  EXPECT_EQ(d.info.manufacturer, "Maker");
  EXPECT_EQ(d.info.model, "M1");
  EXPECT_EQ(d.info.firmware_version, "1.0");
  EXPECT_EQ(d.info.serial_number, "SN1");
  EXPECT_EQ(d.info.hardware_id, "HW1");
  EXPECT_EQ(d.info.hardware_address, "00:11:22:33:44:55");
  EXPECT_EQ(d.urls.main, "main");
  EXPECT_EQ(d.urls.medium, "medium");
  EXPECT_EQ(d.urls.low, "low");
  EXPECT_EQ(d.urls.preview, "preview");
  EXPECT_EQ(d.transport, kTcp);
  EXPECT_EQ(d.ptz, "ptz");
  EXPECT_EQ(d.audio, "audio");
  EXPECT_EQ(d.md, "md");
  EXPECT_EQ(d.archive, "archive");
  EXPECT_EQ(d.custom_device_info, "info");
  EXPECT_EQ(d.video_source, "source");
}

TEST(IntrospectionTypes, DescriptionsFromANameAreEmptyWithAutoTransport) {
  const CameraDescription camera("X");
  EXPECT_EQ(camera.name, "X");
  EXPECT_EQ(camera.transport, kAuto);
  for (const std::string* text :
       {&camera.info.manufacturer, &camera.info.model, &camera.info.firmware_version, &camera.info.serial_number,
        &camera.info.hardware_id, &camera.info.hardware_address, &camera.urls.main, &camera.urls.medium,
        &camera.urls.low, &camera.urls.preview, &camera.ptz, &camera.audio, &camera.md, &camera.archive,
        &camera.custom_device_info, &camera.video_source}) {
    EXPECT_TRUE(text->empty());
  }

  const DvrDescription dvr("D");
  EXPECT_EQ(dvr.name, "D");
  EXPECT_EQ(dvr.transport, kAuto);
  EXPECT_EQ(dvr.first_channel, 0);
  EXPECT_TRUE(dvr.channels.empty());
  EXPECT_TRUE(dvr.urls.main.empty());
  EXPECT_TRUE(dvr.archive.empty());
  EXPECT_TRUE(dvr.md.empty());
  EXPECT_TRUE(dvr.custom_device_info.empty());
}

TEST(IntrospectionTypes, CopyAndMoveAssignmentKeepEveryField) {
  const CameraDescription original = FullCamera();
  const CameraDescription copy(original);
  ExpectFullCamera(copy);

  CameraDescription target("other");
  CameraDescription source = FullCamera();
  target = std::move(source);
  ExpectFullCamera(target);

  CameraDescription moved(std::move(target));
  ExpectFullCamera(moved);

  DvrDescription dvr("Dvr");
  dvr.info.hardware_address = "aa:bb";
  dvr.first_channel = 1;
  dvr.channels = {4, 8};
  dvr.archive = "arc";
  DvrDescription dvrTarget;
  DvrDescription dvrSource(dvr);
  dvrTarget = std::move(dvrSource);
  EXPECT_EQ(dvrTarget.name, "Dvr");
  EXPECT_EQ(dvrTarget.info.hardware_address, "aa:bb");
  EXPECT_EQ(dvrTarget.first_channel, 1);
  EXPECT_EQ(dvrTarget.channels, (std::vector<std::uint32_t>{4, 8}));
  EXPECT_EQ(dvrTarget.archive, "arc");
}

TEST(IntrospectionTypes, DeviceInfoFromFiveFieldsLeavesTheHardwareAddressEmpty) {
  const DeviceInfo info("a", "b", "c", "d", "e");
  EXPECT_EQ(info.manufacturer, "a");
  EXPECT_EQ(info.model, "b");
  EXPECT_EQ(info.firmware_version, "c");
  EXPECT_EQ(info.serial_number, "d");
  EXPECT_EQ(info.hardware_id, "e");
  EXPECT_EQ(info.hardware_address, "");
}

TEST(IntrospectionTypes, CodesKeepTheirNumbers) {
  EXPECT_EQ(static_cast<int>(kOk), 0);
  EXPECT_EQ(static_cast<int>(kAuthorizationFailed), 1);
  EXPECT_EQ(static_cast<int>(kServiceUnavailable), 2);
  EXPECT_EQ(static_cast<int>(kNotSupported), 3);
  EXPECT_EQ(static_cast<int>(kNotFinished), 4);
  EXPECT_EQ(static_cast<int>(kCancelled), 5);
  EXPECT_EQ(static_cast<int>(kUnset), -1);
  EXPECT_EQ(static_cast<int>(kAuto), 0);
  EXPECT_EQ(static_cast<int>(kUdp), 1);
  EXPECT_EQ(static_cast<int>(kTcp), 2);
}

TEST(IntrospectionTypes, ParseRtspTransportIsExact) {
  const std::pair<const char*, RtspTransport> cases[] = {
      {"tcp", kTcp},    {"udp", kUdp}, {"auto", kAuto},  {"TCP", kUnset},
      {"Auto", kUnset}, {"", kUnset},  {" tcp", kUnset}, {"http", kUnset},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseRtspTransport(c.first), c.second) << c.first;
}

}  // namespace
}  // namespace introspection
