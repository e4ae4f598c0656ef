// The ONVIF DVR probe and its channels against the fake device.
#include <gtest/gtest.h>

#include <thread>

#include "introspection/onvif/dvr_updater.h"
#include "onvif_test_support.h"

namespace introspection {
namespace onvif {
namespace {

using test_support::FakeOnvifDevice;
using test_support::LogCapture;
using testing::ConnectParams;
using testing::ProbeProblems;
using Lines = std::vector<std::string>;

class OnvifDvrProbe : public ::testing::Test {
 protected:
  OnvifDvrProbe() : device_(true) {
    device_.SetLogin("admin", "secret");
    device_.SetProfiles(FakeOnvifDevice::ProfilesOf({"C", "A", "D", "B"}));
  }

  std::string Port() const { return std::to_string(device_.Port()); }
  utils::StringPairList Params() const { return ConnectParams(device_, "admin", "secret"); }

  FakeOnvifDevice device_;
};

TEST_F(OnvifDvrProbe, RecorderOfFourSources) {
  DvrUpdater updater(false, nullptr);
  ASSERT_EQ(updater.Update(Params()), kOk);
  // Up to the profiles only: no stream URI is asked for the recorder itself.
  EXPECT_EQ(device_.Operations(), (Lines{"GetSystemDateAndTime", "GetDeviceInformation", "GetCapabilities",
                                         "GetNetworkInterfaces", "GetProfiles"}));
  const auto d = updater.GetDeviceInfo();
  ASSERT_TRUE(d.IsSet());
  EXPECT_EQ(d->name, "Acme - Cam100 / SN0001");
  EXPECT_EQ(d->info.hardware_address, "00:11:22:33:44:55");
  EXPECT_EQ(d->channels, std::vector<std::uint32_t>{4});
  EXPECT_EQ(d->first_channel, 0);
  EXPECT_EQ(d->md, "onvif");
  EXPECT_EQ(d->urls.main, "");
  EXPECT_EQ(d->transport, kAuto);
  EXPECT_EQ(d->custom_device_info, "");
  EXPECT_EQ(d->archive, "onvif://admin:secret@127.0.0.1:" + Port() + "?https=1&fix_timezone=false");
  EXPECT_EQ(updater.AvailableParameters().count("channel"), 1u);

  LogCapture capture;
  EXPECT_EQ(updater.ChannelsId(4), (Lines{"A", "B", "C", "D"}));
  EXPECT_TRUE(ProbeProblems(capture).empty());
  EXPECT_EQ(updater.ChannelsId(8), (Lines{"A", "B", "C", "D"}));
  EXPECT_EQ(ProbeProblems(capture), (Lines{"W Available channels \"4\" doesn't match with asked channels \"8\""}));
}

TEST_F(OnvifDvrProbe, ChannelDescriptions) {
  DvrUpdater updater(false, nullptr);
  LogCapture capture;
  EXPECT_FALSE(updater.UpdateChannel("A").IsSet());
  EXPECT_TRUE(updater.ChannelsId(4).empty());
  ASSERT_EQ(updater.Update(Params()), kOk);
  device_.ClearCalls();

  const auto channel = updater.UpdateChannel("B");
  ASSERT_TRUE(channel.IsSet());
  EXPECT_EQ(device_.Operations(), (Lines{"GetServiceCapabilities", "GetStreamUri", "GetSnapshotUri"}));
  EXPECT_EQ(device_.Calls()[1].Value("ProfileToken"), "profile4");
  EXPECT_EQ(channel->urls.main, "rtsp://admin:secret@127.0.0.1:554/profile4");
  EXPECT_EQ(channel->md, "onvif?source=B&port=" + Port() + "&https=1");
  EXPECT_EQ(channel->video_source, "B");
  EXPECT_EQ(channel->custom_device_info, "onvif?port=" + Port() + "&https=1");
  EXPECT_EQ(channel->transport, kUnset);
  EXPECT_EQ(channel->ptz, "");
  EXPECT_EQ(channel->archive, "");

  EXPECT_FALSE(updater.UpdateChannel("Z").IsSet());
  device_.SetOperation("Media", "GetStreamUri", FakeOnvifDevice::Fails());
  EXPECT_FALSE(updater.UpdateChannel("A").IsSet());
  const std::string media = "https://127.0.0.1:" + Port() + "/onvif/media_service";
  EXPECT_EQ(ProbeProblems(capture),
            (Lines{"E Device is not ready, please check service url or login and pass:  ",
                   "E Wrong channel number: Z: Max channels: 4",
                   "E GetStreamUri: HTTP 500 from " + media + ": failed on purpose (ter:Action)",
                   "E No available video urls", "E Can't get device video urls"}));
}

TEST_F(OnvifDvrProbe, CancelDuringAChannelStops) {
  DvrUpdater updater(false, nullptr);
  ASSERT_EQ(updater.Update(Params()), kOk);
  const auto gate = device_.Hold("Media", "GetSnapshotUri");
  LogCapture capture;
  utils::maybe::Maybe<CameraDescription> channel;
  std::thread worker([&] { channel = updater.UpdateChannel("A"); });
  ASSERT_TRUE(gate->WaitReached());
  updater.Cancel();
  gate->Open();
  worker.join();
  EXPECT_FALSE(channel.IsSet());
  EXPECT_EQ(ProbeProblems(capture), (Lines{"W stoppped"}));
  // Cancelled before the stream URIs: nothing is said.
  EXPECT_FALSE(updater.UpdateChannel("A").IsSet());
  EXPECT_EQ(ProbeProblems(capture).size(), 1u);
  EXPECT_EQ(updater.Update(Params()), kCancelled);
}

TEST_F(OnvifDvrProbe, ArchiveWithStreamMap) {
  DvrUpdater updater(false, nullptr);
  ASSERT_EQ(updater.Update(Params()), kOk);
  const std::string base = "onvif://admin:secret@127.0.0.1:" + Port() + "?https=1&fix_timezone=false";
  const ChannelMap two = {{utils::EntityId::FromInt(2), "B"}, {utils::EntityId::FromInt(1), "A"}};
  EXPECT_EQ(updater.UpdateArchive(two).Value(), base + "&stream_map=1=A;2=B;");
  EXPECT_EQ(updater.UpdateArchive({}).Value(), base);
  // A device-given token cannot add query items.
  EXPECT_EQ(updater.UpdateArchive({{utils::EntityId::FromInt(1), "x&y=z"}}).Value(), base + "&stream_map=1=x%26y%3Dz;");

  // Without one of the archive services there is no archive.
  device_.SetServices({"Media", "Events", "Recording", "Replay"});
  ASSERT_EQ(updater.Update(Params()), kOk);
  EXPECT_EQ(updater.GetDeviceInfo()->archive, "");
  const auto none = updater.UpdateArchive(two);
  ASSERT_TRUE(none.IsSet());
  EXPECT_EQ(none.Value(), "");
}

TEST_F(OnvifDvrProbe, FastUpdateThroughTheTemplateUpdater) {
  DvrUpdater updater(true, nullptr);
  EXPECT_EQ(updater.FastUpdate(Params()), kOk);
  EXPECT_FALSE(updater.GetDeviceInfo().IsSet());
  ASSERT_EQ(updater.Update(Params()), kOk);
  utils::StringPairList moved = Params();
  moved.SetValue("host", "10.1.2.3");
  EXPECT_EQ(updater.FastUpdate(moved), kOk);
  const auto d = updater.GetDeviceInfo();
  ASSERT_TRUE(d.IsSet());
  EXPECT_EQ(d->md, "onvif");
  EXPECT_EQ(d->channels, std::vector<std::uint32_t>{4});
}

}  // namespace
}  // namespace onvif
}  // namespace introspection
