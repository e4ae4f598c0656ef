// "Events" of a camera on the fake ONVIF device: its configured events (one
// the device no longer offers, in red; one badged while the camera reports
// it active) above the live monitor with tinted rows; and "ONVIF event
// settings" of an event the device does not offer, with a value list.
#include <json/reader.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QStandardItemModel>
#include <QTest>
#include <QTreeView>
#include <memory>

#include "events/widgets/OnvifCustomEventsDialog.h"
#include "events/widgets/OnvifEventSettings.h"
#include "events/widgets/OnvifOutputWidget.h"
#include "fake_onvif_device.h"
#include "fake_onvif_events.h"
#include "platform/vscore/utils/string_pair_list.h"
#include "screens.h"

namespace {

using test_support::FakeOnvifDevice;
using test_support::FakeOnvifEvents;

Json::Value Configured() {
  Json::Value events;
  Json::CharReaderBuilder builder;
  std::string errors;
  const std::string text = R"([
    {"topic": "RuleEngine/CellMotionDetector/Motion", "name": "Hall motion", "use": "true", "type": "motion",
     "data": {"name": "IsMotion", "activeValue": "true"}},
    {"topic": "RuleEngine/TamperDetector/Tamper", "name": "Lens covered", "use": "true", "type": "alarm",
     "data": {"name": "IsTamper", "activeValue": "true"}},
    {"topic": "Vendor/Sensor/Smoke", "name": "Smoke sensor", "use": "false"}
  ])";
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  reader->parse(text.data(), text.data() + text.size(), &events, &errors);
  return events;
}

utils::StringPairList CameraParams(const FakeOnvifDevice& device) {
  utils::StringPairList params;
  params.AddValue("host", device.Host());
  params.AddValue("http_port", std::to_string(device.Port()));
  return params;
}

// The fake camera, owned by the dialog: its last child, so it goes after
// the monitor that watches it.
class EventsWorld : public QObject {
 public:
  explicit EventsWorld(QObject* parent) : QObject(parent), service(device) {}
  FakeOnvifDevice device;
  FakeOnvifEvents service;
};

void RunFor(int milliseconds) {
  QElapsedTimer elapsed;
  elapsed.start();
  while (elapsed.elapsed() < milliseconds) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

std::unique_ptr<QWidget> Events() {
  auto* world = new EventsWorld(nullptr);
  auto dialog = std::make_unique<trovix::OnvifCustomEventsDialog>(Configured(), CameraParams(world->device), false,
                                                                  false, nullptr);
  world->setParent(dialog.get());
  onvif_utils::events::Timing timing;
  timing.pullStepMs = 10;
  dialog->findChild<trovix::OnvifOutputWidget*>(QStringLiteral("wEventsView"))->SetLoopTiming(timing);
  // Wider than it opens, as a user watching the monitor makes it: the
  // sources and data columns share what the other columns leave.
  dialog->resize(940, 620);
  dialog->show();
  FakeOnvifEvents& service = world->service;
  if (!QTest::qWaitFor([&] { return service.Count("CreatePullPointSubscription") >= 1; }, 10000)) return dialog;
  service.Push({"tns1:RuleEngine/TamperDetector/Tamper",
                "Initialized",
                {{"VideoSourceConfigurationToken", "vsc1"}, {"Rule", "Tamper"}},
                {{"IsTamper", "false"}},
                {}});
  service.Push(
      {"tns1:Device/Trigger/DigitalInput", "Changed", {{"InputToken", "door"}}, {{"LogicalState", "true"}}, {}});
  service.Push({"tns1:RuleEngine/CellMotionDetector/Motion",
                "Changed",
                {{"VideoSourceConfigurationToken", "vsc1"}, {"Rule", "Hall"}},
                {{"IsMotion", "false"}},
                {}});
  service.Push({"tns1:RuleEngine/CellMotionDetector/Motion",
                "Changed",
                {{"VideoSourceConfigurationToken", "vsc1"}, {"Rule", "Hall"}},
                {{"IsMotion", "true"}},
                {}});
  auto* monitor = dialog->findChild<QTreeView*>(QStringLiteral("view"));
  if (!QTest::qWaitFor([&] { return monitor->model()->rowCount() >= 4; }, 10000)) return dialog;
  // The badge grows for 750 ms before it pulses.
  RunFor(900);
  return dialog;
}

std::unique_ptr<QWidget> EventSettings() {
  trovix::OnvifEventSettings::EventParams params;
  params.humanName = QStringLiteral("Siren relay");
  params.topic = QStringLiteral("Device/Trigger/Relay");
  params.type = QStringLiteral("alarm");
  params.repeat = QStringLiteral("on");
  params.dataName = QStringLiteral("LogicalState");
  params.dataValue = QStringLiteral("active");
  params.availableData = {{QStringLiteral("LogicalState"), QStringLiteral("RelayLogicalState")}};
  return std::make_unique<trovix::OnvifEventSettings>(params, true, nullptr);
}

const screens::Scene kScenes[] = {
    {"onvif_events", Events},
    {"onvif_event_settings", EventSettings},
};

}  // namespace
