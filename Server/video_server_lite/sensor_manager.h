// The sensors of the configuration, started and stopped with the server.
// Sensors drive nothing yet: the list is kept, the hooks are empty.
#pragma once

#include <memory>
#include <vector>

#include "platform/viddb/sensors.h"

namespace video_server_lite {

class SensorManager {
 public:
  SensorManager();
  ~SensorManager();
  SensorManager(const SensorManager&) = delete;
  SensorManager& operator=(const SensorManager&) = delete;

  void Start(const std::vector<vid_db::sensors::Sensor>& sensors);
  void Stop();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;  // none: no sensor does anything
};

}  // namespace video_server_lite
