// The device tree over a configuration with webcams (one unplugged), IP
// cameras and a DVR with channels, and the dialog about webcams that failed
// to start.
#include <json/reader.h>

#include "devicetree/widgets/StartWebcamsErrorDialog.h"
#include "fake_roster_window.h"
#include "platform/vscore/media/simulated/webcam_grabber.h"
#include "screens.h"

namespace {

// The parts refer to each other by id: "streams" and "disabledStreams" pair a camera id with a
// channel, so 12 and 13 are the recorder's two channels in use and 14 its disabled one. A changed
// camera id must change there too.
const char kDevices[] = R"({
  "archive": {"id": 0, "path": "archive", "webcamResolution": 1},
  "cameras": [
    {"id": 1, "name": "Front gate", "urlHigh": "rtsp://192.168.1.20/main"},
    {"id": 2, "name": "Parking lot", "urlHigh": "rtsp://192.168.1.21/main", "useCamera": false},
    {"id": 3, "name": "Warehouse", "urlHigh": "rtsp://192.168.1.22/main"},
    {"id": 12, "name": "Hall, entrance", "urlHigh": "rtsp://10.0.0.9/ch1"},
    {"id": 13, "name": "Hall, stairs", "urlHigh": "rtsp://10.0.0.9/ch2", "useCamera": false},
    {"id": 14, "name": "Hall, back door", "urlHigh": "rtsp://10.0.0.9/ch3"},
    {"id": 30, "name": "Reception desk", "urlHigh": "webcam://?id=usb-desk&width=640&height=480"},
    {"id": 31, "name": "Meeting room", "urlHigh": "webcam://?id=usb-meeting&width=640&height=480"}
  ],
  "dvrs": [{"id": 1, "useDvr": true, "name": "Hall recorder",
            "gui": {"ip": "10.0.0.9", "channels": 2, "manufacturer": "Acme", "model": "Dvr4"},
            "streams": [[12, "1"], [13, "2"]], "disabledStreams": [[14, "3"]]}]
})";

std::unique_ptr<QWidget> DeviceTree() {
  // Set before the tree is built, so that it finds this list: "usb-desk" matches camera 30,
  // "usb-meeting" of camera 31 is absent and so counts as unplugged, and "usb-hd" belongs to no
  // configured camera.
  webcam_grabber::testing::SetWebcams(
      {{"USB camera", "usb-desk", "1-1", {{640, 480}}}, {"HD webcam", "usb-hd", "1-2", {{1280, 720}}}});
  Json::Value document;
  Json::Reader().parse(kDevices, document);
  auto window = std::make_unique<test_support::FakeRosterWindow>();
  window->setWindowTitle(QStringLiteral("Korvane Server"));
  // BuildTree takes no arguments, so the settings have to be in the window first.
  window->ReadSettings(document);
  window->BuildTree();
  window->resize(360, 520);
  return window;
}

// The names are handed over directly; no webcam is started.
std::unique_ptr<QWidget> StartWebcamsError() {
  auto dialog = std::make_unique<trovix::StartWebcamsErrorDialog>();
  dialog->SetWebcams({QStringLiteral("Reception desk"), QStringLiteral("Meeting room")});
  return dialog;
}

// Constructing these entries fills the registry before main runs; a name used twice throws there,
// and each name becomes the picture's file name, as in device_tree.png.
const screens::Scene kScenes[] = {
    {"device_tree", DeviceTree},
    {"start_webcams_error", StartWebcamsError},
};

}  // namespace
