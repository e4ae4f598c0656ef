// The media core's application object as the system calls it. This build
// contains no media server: CMainApp is a simulation that records every call
// it receives, answers each from a script (true unless a test scripted other
// answers) and does nothing else. Tests read the records through
// CMainApp::Calls and the typed accessors.
#pragma once

#include <json/value.h>

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/vscore/discovery.h"
#include "platform/vscore/entity_id.h"
#include "platform/vscore/external_modules.h"
#include "platform/vscore/osd.h"
#include "platform/vscore/schedule.h"

namespace utils {
class JsonPersistentStorage;
namespace mbus {
class MsgBus;
}  // namespace mbus
}  // namespace utils

class CMainApp {
 public:
  struct Params {
    std::shared_ptr<utils::mbus::MsgBus> msgBus;
    std::shared_ptr<utils::JsonPersistentStorage> storage;
  };

  // One call received, in the order received.
  struct Call {
    std::string name;       // the operation, e.g. "SchedulerAddTask"
    std::string arguments;  // a readable rendering of the arguments
    bool result = true;     // what the call answered
  };

  // One scheduler task handed over with SchedulerAddTask, refused ones included.
  struct SchedulerTask {
    utils::StreamId stream;
    utils::DayInterval interval;
    bool accepted = true;
  };

  // Hardware-acceleration limits: per accelerator kind, the most streams of
  // each codec it takes.
  using HwAccelLimits = std::map<int, std::map<std::string, int>>;

  explicit CMainApp(const Params& params);
  ~CMainApp();
  CMainApp(const CMainApp&) = delete;
  CMainApp& operator=(const CMainApp&) = delete;

  const Params& GetParams() const { return params_; }

  // Adds one task of the weekly recording schedule of a stream; false when
  // the core refuses it.
  bool SchedulerAddTask(const utils::StreamId& stream, utils::DayInterval* task);

  // Searches the network through the discovery manager (blocks for its
  // listening time) and fills the list. Real, not simulated; a false scripted
  // for "Discovery" gives an empty list without searching.
  void Discovery(std::vector<discovery::BasicDevice>& devices);
  // The process-wide discovery manager: the same one while anyone holds it,
  // made anew with the default probe settings once every holder let it go.
  static std::shared_ptr<discovery::DiscoveryManager> GetDiscoveryManager();
  // The process-wide external-modules manager; the same one for the life of
  // the process.
  static std::shared_ptr<ext_modules::ExternalModulesManager> GetExternalModulesManager();

  // The parsers below need no core: the configuration is read before one
  // exists.

  // Reads an OSD model (see vs_osd::cfg::OsdModelSettings for the form).
  // False, and the model untouched, when the value is not an object or a
  // member has the wrong type.
  static bool ParseOsdModelSettings(const Json::Value& json, vs_osd::cfg::OsdModelSettings& osd);

  // The JSON form of the limits: an object whose member names are the
  // accelerator kinds in decimal, each an object of codec name -> limit:
  //   {"1": {"h264": 8, "hevc": 4}, "2": {"h264": 2}}
  // Replaces the value by the form of the limits.
  static void FillHwAccelLimits(const HwAccelLimits& limits, Json::Value& json);
  // Reads that form into the map (which is replaced). False, and the map
  // untouched, when the value is not that form.
  static bool ExtractHwAccelLimits(const Json::Value& json, HwAccelLimits& limits);

  // --- simulation ---
  // The answers of the next calls of an operation, used in order; once they
  // are used up the operation answers true again.
  void ScriptResults(const std::string& operation, std::vector<bool> results);
  std::vector<Call> Calls() const;
  std::vector<SchedulerTask> SchedulerTasks() const;
  void ClearCalls();

 private:
  bool Record(const std::string& operation, const std::string& arguments);

  const Params params_;
  mutable std::mutex mutex_;
  std::vector<Call> calls_;
  std::vector<SchedulerTask> schedulerTasks_;
  std::map<std::string, std::deque<bool>> scripted_;
};

namespace VideoServer {

// The process-wide core (empty until set); set to empty to release it.
void SetMainApp(std::shared_ptr<CMainApp> core);
std::shared_ptr<CMainApp> MainApp();

}  // namespace VideoServer
