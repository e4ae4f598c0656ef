// The export mode: a stretch of one camera's recorded stream, copied out of
// its archive into an MP4 or Matroska file. The packets are remuxed as they
// were recorded, never re-encoded.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include "video_server_lite/settings.h"

namespace video_server_lite {

// "YYYY-MM-DD HH:MM:SS" (or with a 'T' between date and time) in the local
// time zone, or whole seconds since the epoch, as microseconds since the
// epoch. False for anything else, and for a local time that does not exist.
bool ParseExportTime(const std::string& text, std::int64_t* us);

struct ArchiveExport {
  std::string archiveFolder;
  std::string camera;  // the camera's id as text
  int quality = 1;
  std::int64_t fromUs = 0;
  std::int64_t toUs = 0;   // left out
  std::string outputPath;  // ".mp4" or ".mkv" chooses the format
};

// What is recorded cannot be exported as asked: nothing in the range, or a
// recording that the file's format cannot take as it is. The message is for
// the user and names no file.
class ExportRefused : public std::runtime_error {
 public:
  enum Reason_t { kNothingRecorded, kCannotExport };
  ExportRefused(Reason_t reason, const std::string& message) : std::runtime_error(message), reason_(reason) {}
  Reason_t Reason() const { return reason_; }

 private:
  Reason_t reason_;
};

// Where a camera's recording lies: its archive folder and the stream its
// recording is read from (the best quality it records).
struct CameraArchive {
  std::string folder;
  int quality = 1;
};

// The camera's archive as the configuration (read from configPath) sets it.
// Throws std::runtime_error when the camera is not in the configuration or
// has no archive folder.
CameraArchive FindCameraArchive(const Settings& settings, const utils::EntityId& camera, const std::string& configPath);

// Called now and then while the export runs: the recorded time written so
// far and the time the export will cover, in microseconds.
using ExportProgress = std::function<void(std::int64_t doneUs, std::int64_t totalUs)>;

// Writes the export. It starts at the last key frame at or before fromUs (or
// the first one after it, when the recording begins later) and ends before
// toUs. The archive is only read. The file appears under its name only once
// it is whole; until then it is a hidden temporary file in the same folder,
// removed on any failure. Throws ExportRefused (nothing recorded in the
// range, ...), or std::runtime_error with a message for the user: a damaged
// fragment, an unwritable output, a stop signal (when the caller blocked the
// stop signals).
void ExportArchive(const ArchiveExport& request, const ExportProgress& progress);

// The export mode: finds the camera and its archive in the configuration and
// exports, its progress on standard error. Throws std::runtime_error.
int RunExport(const CommandLineOptions& options);

}  // namespace video_server_lite
