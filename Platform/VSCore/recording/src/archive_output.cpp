// The recording's archives are local_arc's archive folders, and the recording
// the server gives its cores records into them.
#include <algorithm>
#include <climits>
#include <stdexcept>

#include "platform/local_arc/archive.h"
#include "platform/vscore/recording/archive_recording.h"
#include "recording_engine.h"

namespace vs_core {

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

}  // namespace

std::shared_ptr<RecordingArchive> OpenLocalArchive(const VideoServer::ArchiveSettings& settings) {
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
  return std::make_shared<LocalArchive>(std::make_shared<local_arc::Archive>(settings.path, limits));
}

std::unique_ptr<CoreRecording> MakeArchiveRecording() {
  return std::make_unique<RecordingEngine>(RecordingEngine::Options());
}

}  // namespace vs_core
