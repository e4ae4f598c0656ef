// Where the export mode and the running server's local view read a camera's
// recording: its archive's folder and the best stream it records.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "headless/archive_export.h"

namespace {

using utils::EntityId;
using video_server_lite::CameraArchive;
using video_server_lite::FindCameraArchive;
using video_server_lite::Settings;

Settings::Camera Camera(long long id, long long archive, int qualities) {
  Settings::Camera camera;
  camera.id = EntityId::FromInt(id);
  camera.archiveId = EntityId::FromInt(archive);
  camera.recordQuality = qualities;
  return camera;
}

TEST(CameraArchive, TheBestStreamTheCameraRecordsInItsArchivesFolder) {
  Settings settings;
  settings.archives[EntityId::FromInt(1)].path = "/srv/main";
  settings.archives[EntityId::FromInt(2)].path = "/srv/second";
  settings.archives[EntityId::FromInt(3)];  // no folder
  const struct {
    Settings::Camera camera;
    std::string folder;
    int quality;
  } cases[] = {
      {Camera(1, 1, 1 | 4), "/srv/main", 1},  // high and low
      {Camera(2, 2, 2 | 4), "/srv/second", 2},
      {Camera(3, 1, 4), "/srv/main", 4},
      {Camera(4, 1, 0), "/srv/main", 1},  // records nothing: what was recorded is the main stream's
  };
  for (const auto& c : cases) settings.cameras.push_back(c.camera);
  settings.cameras.push_back(Camera(5, 3, 1));
  settings.cameras.push_back(Camera(6, 7, 1));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.camera.id.ToString());
    const CameraArchive archive = FindCameraArchive(settings, c.camera.id, "server.config");
    EXPECT_EQ(archive.folder, c.folder);
    EXPECT_EQ(archive.quality, c.quality);
  }
  const struct {
    long long camera;
    const char* message;
  } refused[] = {
      {5, "camera 5 has no archive folder in server.config"},
      {6, "camera 6 has no archive folder in server.config"},
      {9, "camera 9 is not in the configuration file server.config"},
  };
  for (const auto& r : refused) {
    try {
      FindCameraArchive(settings, EntityId::FromInt(r.camera), "server.config");
      ADD_FAILURE() << "camera " << r.camera << " found";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), r.message);
    }
  }
}

}  // namespace
