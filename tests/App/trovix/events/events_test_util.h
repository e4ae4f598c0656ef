// What the tests of the event dialogs share: the camera parameters of the
// fake ONVIF device, a fast session loop, the session's chosen events from
// its log, and the end of every loop the tests started.
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QTest>
#include <QThreadPool>

#include <json/reader.h>
#include <json/value.h>
#include <chrono>
#include <string>
#include <vector>

#include "fake_onvif_device.h"
#include "log_capture.h"
#include "onvif_events/session.h"
#include "platform/vscore/utils/string_pair_list.h"
#include "platform/vscore/utils/url.h"
#include "qt_json_text.h"

namespace events_test {

// JSON text written in a test; a syntax error fails the running test.
inline Json::Value ParseJson(const std::string& text) { return test_support::ParseQtTestJson(text); }

// As the camera pages store them: the login URL-escaped.
inline utils::StringPairList CameraParams(const test_support::FakeOnvifDevice& device, const std::string& user = "",
                                          const std::string& password = "") {
  utils::StringPairList params;
  params.AddValue("host", device.Host());
  params.AddValue("http_port", std::to_string(device.Port()));
  params.AddValue("specific_use_https", device.IsTls() ? "1" : "0");
  params.AddValue("username", utils::UrlEscape(user));
  params.AddValue("password", utils::UrlEscape(password));
  return params;
}

// How long the fake device holds an empty pull in these tests: a session
// that stops or restarts notices it after its pull, and these tests are
// about the widgets, not about a device that keeps the pull.
constexpr std::chrono::milliseconds kAtOnce{0};

// Pull rounds 10 ms apart, so notifications arrive at once.
inline onvif_utils::events::Timing FastLoop() {
  onvif_utils::events::Timing timing;
  timing.pullStepMs = 10;
  return timing;
}

// The events each session chose, in order: the session logs one line per
// chosen event before it subscribes.
inline std::vector<std::string> ChosenEvents(const test_support::LogCapture& log) {
  std::vector<std::string> chosen;
  const std::string marker = "<onvif_event_loop> Event: [";
  for (const std::string& message : log.Messages("utils")) {
    if (message.rfind(marker, 0) == 0 && message.find("autorepeat=") != std::string::npos) {
      chosen.push_back(message.substr(marker.size() - 1));
    }
  }
  return chosen;
}

// Every session loop started ends (they were stopped), and the objects they
// leave to the GUI thread are deleted.
inline void FinishLoops() {
  QThreadPool::globalInstance()->waitForDone();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace events_test
