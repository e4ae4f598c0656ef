// Linking a headless server to a cloud account without anybody at a keyboard:
// check the stored account; then either one attempt with a configured token or
// the hardware identity, or keep attaching by hardware identity while camera
// snapshots are watched for a QR code that carries a token or set-up data.
// Every step is reported to a processor (a Lua script or a pemu peer).
#pragma once

#include <memory>
#include <string>

#include <json/value.h>

#include "attach/interfaces.h"
#include "attach/task_collector.h"
#include "platform/vscore/utils/property_map.h"

namespace vs_attach_utils {

class HybridPersonalizer {
 public:
  // configuration: the "personalization" object ("iface", "deviceId",
  // "macAddr", "processor", "qrcode", "oneShot", "token"). collector must not
  // be empty. watchStopSignals: waits also end on a pending stop signal
  // (SIGINT, SIGTERM, SIGQUIT) that the process keeps blocked.
  HybridPersonalizer(const korvane_rest::attach::Settings& settings, const korvane_rest::attach::ServerSettings& server,
                     const Json::Value& configuration, std::shared_ptr<TaskCollector> collector, bool watchStopSignals,
                     const utils::PropertyMap& services);
  ~HybridPersonalizer();
  HybridPersonalizer(const HybridPersonalizer&) = delete;
  HybridPersonalizer& operator=(const HybridPersonalizer&) = delete;

  // Replace a factory; meant for before Run. An empty one is replaced by the
  // default when Run begins.
  void SetAttachTaskFactory(AttachTaskFactory factory);
  void SetQrTaskFactory(QrTaskFactory factory);
  void SetQrDecoderFactory(QrDecoderFactory factory);
  void SetProcessorFactory(ProcessorFactory factory);

  // Ends a running Run with 3 at its next wait, and every later wait at once.
  // From any thread.
  void Cancel();
  // Run's code with the last account handed to the processor (a new account,
  // or the empty one: the stored account is no longer valid), absent when the
  // stored account was confirmed or nothing was obtained.
  Result Personalize();
  // 0 linked, 1 not linked, 2 failed (or called a second time), 3 canceled.
  // Throws for a configuration it cannot read before the first attempt.
  int Run();

 private:
  class Private;
  std::unique_ptr<Private> d_;
};

// A hybrid personalizer that watches stop signals, personalized once.
Result HybridPersonalize(const korvane_rest::attach::Settings& settings,
                         const korvane_rest::attach::ServerSettings& server, const Json::Value& configuration,
                         std::shared_ptr<TaskCollector> collector, const utils::PropertyMap& services);

// The default processor factory: {"type": "lua", "path": script} or {"type":
// "pemu", "url": endpoint}; none (logged) for anything else.
std::unique_ptr<Processor> CreateProcessor(const Json::Value& processorConfig, const utils::PropertyMap& services);

// The default QR task factory, by the snapshot URL's scheme: HTTP(S) polling
// or a pemu peer; none (logged) for another scheme or a URL that does not
// parse. Throws when an HTTP request cannot start.
std::unique_ptr<QrTask> CreateDefaultQrTask(const QrTask::Params& params, const QrTask::Handler& handler,
                                            const utils::PropertyMap& services);

}  // namespace vs_attach_utils
