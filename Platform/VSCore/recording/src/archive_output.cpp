// The recording's archives are local_arc's archive folders, and the recording
// the server gives its cores records into them.
#include <json/value.h>

#include <algorithm>
#include <climits>
#include <mutex>
#include <stdexcept>

#include "platform/local_arc/archive.h"
#include "platform/vscore/recording/archive_recording.h"
#include "platform/vscore/utils/file.h"
#include "platform/vscore/utils/utils_log.h"
#include "recording_engine.h"
#include "utils/json_file.h"

namespace vs_core {

const char kArchiveIdentitiesName[] = "archive-identities.json";

namespace {

constexpr std::int64_t kMiB = 1 << 20;

class StreamWriterOutput : public FragmentOutput {
 public:
  StreamWriterOutput(std::shared_ptr<local_arc::Archive> archive, const std::string& camera, int quality)
      : archive_(archive), camera_(camera), quality_(quality), writer_(std::move(archive), camera, quality) {}
  void Begin(const local_arc::FragmentHead& head) override { writer_.Begin(head); }
  void Write(const local_arc::Packet& packet, std::int64_t nowUs) override { writer_.Write(packet, nowUs); }
  void End() override { writer_.End(); }
  std::int64_t IndexedEndUs(std::int64_t fromUs) override {
    std::int64_t endUs = INT64_MIN;
    for (const local_arc::FragmentInfo& row : archive_->Fragments(camera_, quality_, fromUs, INT64_MAX)) {
      endUs = std::max(endUs, row.endUs);
    }
    return endUs;
  }

 private:
  const std::shared_ptr<local_arc::Archive> archive_;
  const std::string camera_;
  const int quality_;
  local_arc::StreamWriter writer_;
};

class LocalArchive : public RecordingArchive {
 public:
  explicit LocalArchive(std::shared_ptr<local_arc::Archive> archive) : archive_(std::move(archive)) {}
  std::unique_ptr<FragmentOutput> Output(const std::string& camera, int quality) override {
    return std::make_unique<StreamWriterOutput>(archive_, camera, quality);
  }
  void EnforceLimits(std::int64_t wallUs) override { archive_->EnforceLimits(wallUs); }

 private:
  const std::shared_ptr<local_arc::Archive> archive_;
};

// The file of the identities the server remembers, by archive folder as
// configured. Read at each opening (a few lines), written atomically when a
// folder becomes an archive; one lock for the whole process, since the
// server opens its archives from one thread at a time anyway.
std::mutex identitiesMutex;

std::string RememberedIdentity(const std::string& file, const std::string& folder) {
  Json::Value remembered;
  utils::JsonFileError_t error = utils::JsonFileError_t::kNone;
  if (!utils::ReadJsonFile(file, remembered, &error)) {
    // Without the file nothing is remembered yet; an unreadable one must not
    // let a folder that may be an unmounted disk's be made an archive.
    if (error == utils::JsonFileError_t::kMissing) return std::string();
    throw std::runtime_error("the archives' identities in " + file + " cannot be read");
  }
  const Json::Value& identity = remembered.isObject() ? remembered[folder] : Json::Value::nullSingleton();
  return identity.isString() ? identity.asString() : std::string();
}

void Remember(const std::string& file, const std::string& folder, const std::string& identity) {
  Json::Value remembered(Json::objectValue);
  utils::ReadJsonFile(file, remembered);
  if (!remembered.isObject()) remembered = Json::Value(Json::objectValue);
  if (remembered[folder] == identity) return;
  remembered[folder] = identity;
  if (!utils::WriteJsonFile(file, remembered)) {
    utils::LogOnChannel(MediaLogger(), ulxlog::kWarn,
                        "The identity of the archive " + folder + " cannot be remembered in " + file);
  }
}

}  // namespace

std::shared_ptr<RecordingArchive> OpenLocalArchive(const VideoServer::ArchiveSettings& settings) {
  return OpenLocalArchive(settings, std::string());
}

std::shared_ptr<RecordingArchive> OpenLocalArchive(const VideoServer::ArchiveSettings& settings,
                                                   const std::string& identities) {
  // A read-only archive is only read: its cameras are not recorded.
  if (settings.readOnly) throw std::runtime_error("the archive " + settings.path + " is read-only");
  if (settings.path.empty()) throw std::runtime_error("the archive has no folder");
  local_arc::ArchiveLimits limits;
  limits.sizeLimitBytes = std::max<std::int64_t>(settings.sizeLimit, 0) * kMiB;
  limits.sizeToCleanupBytes = std::max<std::int64_t>(settings.sizeToCleanup, 0) * kMiB;
  limits.timeLimitUs = std::max<std::int64_t>(settings.timeLimitHours, 0) * 3600 * 1'000'000;
  limits.criticalFreeBytes =
      settings.criticalAvailDiskSpace < 0 ? -1 : std::int64_t{settings.criticalAvailDiskSpace} * kMiB;
  if (settings.maxFragmentDuration > 0) {
    limits.maxFragmentDurationUs = std::int64_t{settings.maxFragmentDuration} * 1'000'000;
  }
  limits.maxFragmentBytes = std::max<std::int64_t>(settings.maxFragmentSize, 0) * kMiB;
  limits.readOnly = false;
  if (identities.empty()) {
    return std::make_shared<LocalArchive>(std::make_shared<local_arc::Archive>(settings.path, limits));
  }
  std::lock_guard<std::mutex> lock(identitiesMutex);
  auto archive =
      std::make_shared<local_arc::Archive>(settings.path, limits, RememberedIdentity(identities, settings.path));
  Remember(identities, settings.path, archive->Identity());
  return std::make_shared<LocalArchive>(std::move(archive));
}

std::unique_ptr<CoreRecording> MakeArchiveRecording() {
  RecordingEngine::Options options;
  // The server's data directory, which it makes its current directory at
  // start: the identities outlive restarts there, on the system's disk.
  options.identities = utils::JoinPath(utils::GetCurrentDir(), kArchiveIdentitiesName);
  return std::make_unique<RecordingEngine>(std::move(options));
}

}  // namespace vs_core
