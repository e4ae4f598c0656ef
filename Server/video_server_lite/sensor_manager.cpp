/*
 * Accepts the sensor list on start and ignores it; Impl is empty and is never created.
 */
#include "video_server_lite/sensor_manager.h"

namespace video_server_lite {

class SensorManager::Impl {};

SensorManager::SensorManager() = default;
SensorManager::~SensorManager() = default;

void SensorManager::Start(const std::vector<vid_db::sensors::Sensor>&) {}

void SensorManager::Stop() {}

}  // namespace video_server_lite
