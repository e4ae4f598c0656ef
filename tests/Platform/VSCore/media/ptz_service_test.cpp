// The PTZ service of the streams-only core: commands posted on the core's bus
// move the fake ONVIF device.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "fake_onvif_device.h"
#include "log_capture.h"
#include "platform/vscore/media/main_app.h"
#include "platform/vscore/utils/mbus.h"
#include "spin_until.h"

namespace {

using test_support::FakeOnvifDevice;
using test_support::OnvifCall;

// The number must match the "s#7" that ends kTopic, since the device is registered by this id and
// the commands are addressed by that text.
const utils::StreamId kStream(utils::EntityId::FromInt(7));
const char* const kTopic = "ulx.ctrl.ptz_service.command.s#7";

// A streams-only core with the fake device as the PTZ device of stream 7.
struct PtzCore {
  // stopDelay is how long a move lasts after its last command: 20 ms lets a test see the stop come
  // by itself, 60 s leaves it to StopOnlyStreams. userInfo is pasted in front of the host, so it
  // has to bring its own "@".
  explicit PtzCore(const FakeOnvifDevice& device, std::chrono::milliseconds stopDelay,
                   const std::string& userInfo = std::string(), const std::string& type = "onvif-ptz") {
    // Has to come before AddPtzDevice: a core without this call only records the device and puts
    // no receiver on the bus.
    core.InitOnlyStreams();
    core.SetPtzStopDelay(stopDelay);
    vid_db::ptz::PtzServiceSettings settings;
    settings.type = type;
    settings.url = "http://" + userInfo + "127.0.0.1:" + std::to_string(device.Port());
    vs_ptz_service::PtzServiceOutParams out;
    out.channels[kStream].channel = "0";
    EXPECT_TRUE(core.AddPtzDevice(settings, out));
  }

  // As the expected calls show, move 0 is left, 1 right, 2 up, 3 down and -1 no direction; zoom 0
  // leaves the zoom out. The result tells whether a receiver took the command, not whether the
  // device has answered, so tests wait for the calls separately.
  utils::mbus::Result Post(int move, int zoom = 0) {
    return core.GetMsgBus()->Post(
        utils::mbus::MakeDataMessage(kTopic, vid_db::ptz::PtzCommand{std::string(), move, zoom}));
  }

  CMainApp core{CMainApp::Params()};
};

// The PTZ calls: "ContinuousMove x,y zoom" and "Stop panTilt,zoom".
std::vector<std::string> PtzCalls(const FakeOnvifDevice& device) {
  std::vector<std::string> calls;
  for (const OnvifCall& call : device.Calls()) {
    // Finding the service and reading the clock also reach the device; they are left out so that
    // the counts mean moves and stops alone.
    if (call.service != "PTZ") continue;
    EXPECT_EQ(call.Value("ProfileToken"), "profile1");
    if (call.operation == "ContinuousMove") {
      std::string text = "ContinuousMove";
      // An axis the request does not carry is left out of the text, so "ContinuousMove zoom -0.5"
      // differs from a pan of 0,0.
      if (call.Has("PanTilt")) text += " " + call.Attribute("PanTilt", "x") + "," + call.Attribute("PanTilt", "y");
      if (call.Has("Zoom")) text += " zoom " + call.Attribute("Zoom", "x");
      calls.push_back(text);
    } else {
      calls.push_back(call.operation + " " + call.Value("PanTilt") + "," + call.Value("Zoom"));
    }
  }
  return calls;
}

// Waits for at least count calls; comparing the whole list afterwards catches a wrong or surplus
// one.
bool WaitForPtzCalls(const FakeOnvifDevice& device, std::size_t count) {
  return test_support::SpinUntil([&] { return PtzCalls(device).size() >= count; });
}

TEST(CorePtzService, ADiagonalMovesBothAxesAtHalfSpeedThenStops) {
  FakeOnvifDevice device;
  device.SetLogin("admin", "p@ss:w");
  // "@" and ":" separate the parts of a URL, so the password p@ss:w has to be written p%40ss%3Aw.
  PtzCore ptz(device, std::chrono::milliseconds(20), "admin:p%40ss%3Aw@");
  // Up, then left during the move: the move gains its second axis.
  EXPECT_TRUE(ptz.Post(2));
  EXPECT_TRUE(ptz.Post(0));
  ASSERT_TRUE(WaitForPtzCalls(device, 3));
  EXPECT_EQ(PtzCalls(device),
            (std::vector<std::string>{"ContinuousMove 0,0.5", "ContinuousMove -0.5,0.5", "Stop true,false"}));
  for (const OnvifCall& call : device.Calls()) {
    // ONVIF lets the clock be read without a login, as a client needs the device's time to build
    // one.
    EXPECT_TRUE(call.authenticated || call.operation == "GetSystemDateAndTime") << call.operation;
  }

  // The service found once is used again; zoom moves only the zoom.
  device.ClearCalls();
  EXPECT_TRUE(ptz.Post(-1, -100));
  ASSERT_TRUE(WaitForPtzCalls(device, 2));
  EXPECT_EQ(PtzCalls(device), (std::vector<std::string>{"ContinuousMove zoom -0.5", "Stop false,true"}));
  // Counts the calls of all services: the move and its stop, with no second search for the PTZ
  // service.
  EXPECT_EQ(device.Calls().size(), 2u);
}

TEST(CorePtzService, ACommandRepeatedDuringAMoveOnlyKeepsItGoing) {
  FakeOnvifDevice device;
  PtzCore ptz(device, std::chrono::seconds(60));
  EXPECT_TRUE(ptz.Post(3));
  ASSERT_TRUE(WaitForPtzCalls(device, 1));
  EXPECT_TRUE(ptz.Post(3));
  EXPECT_TRUE(ptz.Post(1));
  EXPECT_TRUE(ptz.Post(0));  // the other way on the same axis
  // The repeated 3 causes no call. Right adds x 0.5 to the running y -0.5, and left then turns x
  // to -0.5 while y stays. All three moves must have arrived before the streams end, which could
  // otherwise cancel the last.
  ASSERT_TRUE(WaitForPtzCalls(device, 3));
  ptz.core.StopOnlyStreams();
  EXPECT_EQ(PtzCalls(device), (std::vector<std::string>{"ContinuousMove 0,-0.5", "ContinuousMove 0.5,-0.5",
                                                        "ContinuousMove -0.5,-0.5", "Stop true,false"}));
}

// Ending the streams does not wait for the device to answer; a move that was
// under way (or on its way) is stopped.
TEST(CorePtzService, EndingTheStreamsCancelsARequestTheDeviceHoldsAndStopsARunningMove) {
  FakeOnvifDevice device;
  {
    PtzCore ptz(device, std::chrono::seconds(60));
    const auto gate = device.Hold("PTZ", "ContinuousMove");
    EXPECT_TRUE(ptz.Post(2));
    ASSERT_TRUE(gate->WaitReached());
    // Runs on its own thread so that an end that waits for the device shows as a failed wait while
    // the gate is still closed, instead of hanging the test.
    auto stopped = std::async(std::launch::async, [&] { ptz.core.StopOnlyStreams(); });
    EXPECT_EQ(stopped.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    gate->Open();
    stopped.get();
    EXPECT_EQ(ptz.Post(2).Code(), utils::mbus::Result::kNoReceiver);
    // The device had already received the held move, so a stop has to follow although its answer
    // was never awaited.
    EXPECT_EQ(PtzCalls(device), (std::vector<std::string>{"ContinuousMove 0,0.5", "Stop true,false"}));
  }

  device.ClearCalls();
  PtzCore ptz(device, std::chrono::seconds(60));
  EXPECT_TRUE(ptz.Post(1));
  ASSERT_TRUE(WaitForPtzCalls(device, 1));
  ptz.core.StopOnlyStreams();
  EXPECT_EQ(PtzCalls(device), (std::vector<std::string>{"ContinuousMove 0.5,0", "Stop true,false"}));
}

TEST(CorePtzService, OnlyOnvifDevicesOfTheStreamsOnlyModeAreDriven) {
  FakeOnvifDevice device;
  {
    test_support::LogCapture log;
    PtzCore other(device, std::chrono::milliseconds(20), std::string(), "pemu-ptz");
    // Adding the device succeeded (the constructor checks that), yet nobody listens on its topic.
    EXPECT_EQ(other.Post(2).Code(), utils::mbus::Result::kNoReceiver);
    EXPECT_TRUE(log.Contains("PTZ device of type `pemu-ptz' is not driven in the preview"));
  }
  // InitOnlyStreams is not called on this core, so AddPtzDevice is merely recorded.
  CMainApp full{CMainApp::Params()};
  vid_db::ptz::PtzServiceSettings settings;
  settings.type = "onvif-ptz";
  settings.url = "http://127.0.0.1:" + std::to_string(device.Port());
  vs_ptz_service::PtzServiceOutParams out;
  out.channels[kStream].channel = "0";
  EXPECT_TRUE(full.AddPtzDevice(settings, out));
  EXPECT_EQ(full.GetMsgBus()->Post(utils::mbus::MakeDataMessage(kTopic, vid_db::ptz::PtzCommand{})).Code(),
            utils::mbus::Result::kNoReceiver);
  EXPECT_EQ(full.Records<CMainApp::PtzDeviceCall>("AddPtzDevice").size(), 1u);
  EXPECT_TRUE(device.Calls().empty());
}

TEST(CorePtzService, ADeviceWithoutPtzIsAskedAgainAtTheNextCommand) {
  FakeOnvifDevice device;
  device.SetServices({"Media"});
  test_support::LogCapture log;
  PtzCore ptz(device, std::chrono::milliseconds(20));
  EXPECT_TRUE(ptz.Post(2));
  // The bus accepted the command, so the failure shows only in the log. Waiting for it makes sure
  // the first search is over before the service appears.
  ASSERT_TRUE(test_support::SpinUntil([&] { return log.Contains("PTZ: the device offers no PTZ service"); }));
  device.SetServices({"Media", "PTZ"});
  EXPECT_TRUE(ptz.Post(2));
  ASSERT_TRUE(WaitForPtzCalls(device, 2));
  // One move only: the command that found no service is dropped, not sent later.
  EXPECT_EQ(PtzCalls(device), (std::vector<std::string>{"ContinuousMove 0,0.5", "Stop true,false"}));
}

}  // namespace
