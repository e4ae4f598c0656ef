// "Device discovery" after a search that found a recorder, cameras (one of
// them configured already) and a device of unknown kind, and "Device
// information" of a found camera. The search goes to the loopback
// WS-Discovery responder, never to a multicast group.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPushButton>

#include "discovery/widgets/DeviceInfoDialog.h"
#include "discovery/widgets/DeviceLookupDialog.h"
#include "fake_lookup_host.h"
#include "fake_onvif_device.h"
#include "platform/vscore/media/main_app.h"
#include "screens.h"

namespace {

using test_support::FakeWsDiscoveryResponder;

FakeWsDiscoveryResponder::Match Match(const std::string& types, const std::string& name, const std::string& hardware,
                                      const std::string& xaddrs) {
  FakeWsDiscoveryResponder::Match match;
  match.types = types;
  match.scopes = "onvif://www.onvif.org/type/video_encoder";
  if (!name.empty()) match.scopes += " onvif://www.onvif.org/name/" + name;
  if (!hardware.empty()) match.scopes += " onvif://www.onvif.org/hardware/" + hardware;
  match.xaddrs = xaddrs;
  return match;
}

// The host window, the responder and the search settings of one picture.
struct LookupWorld {
  LookupWorld() : manager(CMainApp::GetDiscoveryManager()) {
    responder.SetMatches({
        Match("dn:NetworkVideoTransmitter", "Front%20gate", "FG-200", "http://127.0.0.2/onvif/device_service"),
        Match("dn:NetworkVideoTransmitter", "Parking%20lot", "PL-4K", "http://127.0.0.3:8080/onvif/device_service"),
        Match("dn:NetworkVideoRecorder", "Hall%20recorder", "NVR-16", "https://127.0.0.9/onvif/device_service"),
        Match("tds:Device", "", "", "http://127.0.0.12/onvif/device_service"),
    });
    manager->SetProbeSettings(responder.LoopbackProbe());
    trovix::ApplicationSettings::IpCamera gate;
    gate.name = "Front gate";
    gate.streamHigh.url = "rtsp://127.0.0.2/main";
    host.GetSettings().ipCameras.push_back(gate);
  }

  FakeWsDiscoveryResponder responder;
  std::shared_ptr<discovery::DiscoveryManager> manager;
  test_support::FakeLookupHost host;
};

// The dialog over its own world, which it outlives by nothing: the dialog
// goes first, then its parent window.
class LookupScene : private LookupWorld, public trovix::DeviceLookupDialog {
 public:
  LookupScene() : trovix::DeviceLookupDialog(&host, trovix::DeviceLookupDialog::kAllDevices) {}
};

std::unique_ptr<QWidget> DeviceLookup() {
  auto dialog = std::make_unique<LookupScene>();
  // The search ends with the listening time; the button comes back then.
  auto* button = dialog->findChild<QPushButton*>(QStringLiteral("updateButton"));
  QElapsedTimer waited;
  waited.start();
  while (!button->isEnabled() && waited.elapsed() < 10000) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
  }
  return dialog;
}

std::unique_ptr<QWidget> DeviceInfo() {
  discovery::BasicDevice device;
  device.deviceName = "Front gate";
  device.manufacturer = "Acme";
  device.manufacturerUrl = "http://www.acme.example/";
  device.modelDescription = "ONVIF device";
  device.modelName = "FG-200";
  device.serialNumber = "FG200-0042-7781";
  device.presentationUrl = "http://192.168.1.20";
  return std::make_unique<trovix::DeviceInfoDialog>(nullptr, device);
}

const screens::Scene kScenes[] = {
    {"device_lookup", DeviceLookup},
    {"device_info", DeviceInfo},
};

}  // namespace
