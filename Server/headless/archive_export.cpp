#include "headless/archive_export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "platform/local_arc/archive.h"
#include "platform/vscore/ffmpeg/ffmpeg_api.h"
#include "platform/vscore/streamer/head_streams.h"
#include "platform/vscore/utils/file.h"
#include "platform/vscore/utils/signals.h"
#include "ulxlog/log.h"
#include "video_server_lite/active_config.h"
#include "video_server_lite/config_loader.h"

namespace video_server_lite {

namespace {

// FFmpeg is loaded when an export starts, like the media core loads it with
// its first stream: the other modes never map it.
using vs_core::AvErrorText;
using vs_core::Ffmpeg;

constexpr std::int64_t kSecondUs = 1'000'000;
constexpr AVRational kMicroseconds{1, 1'000'000};
// How far the camera's clock may drift from the server's over a fragment
// and its successor still count as one stretch of the source's time line.
constexpr std::int64_t kMaxDriftUs = kSecondUs;
constexpr std::int64_t kDefaultFrameUs = 40'000;

std::string FormatLocalTime(std::int64_t us) {
  const std::time_t seconds = static_cast<std::time_t>(us / kSecondUs);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[32] = {};
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

std::string FormatDuration(std::int64_t us) {
  const std::int64_t seconds = std::max<std::int64_t>(us, 0) / kSecondUs;
  char text[32] = {};
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  return text;
}

const char* QualityName(int quality) {
  switch (quality) {
    case 2: return "medium";
    case 4: return "low";
    default: return "high";
  }
}

using streamer::HeadHasAudio;
using streamer::HeadHasVideo;

// The file being written: a hidden temporary file beside the output, renamed
// over the output's name once whole, removed otherwise.
class TemporaryOutput {
 public:
  explicit TemporaryOutput(const std::string& output) : output_(output) {
    const std::size_t slash = output.rfind('/');
    folder_ = slash == std::string::npos ? "." : slash == 0 ? "/" : output.substr(0, slash);
    const std::string name = slash == std::string::npos ? output : output.substr(slash + 1);
    std::string pattern = folder_ + "/." + name + ".XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd < 0) Fail(errno);
    path_ = pattern;
    // Made private by mkstemp; the finished file gets what the user's umask allows.
    const mode_t mask = umask(0);
    umask(mask);
    const int changed = fchmod(fd, 0666 & ~mask);
    const int error = errno;
    close(fd);
    if (changed != 0) Fail(error);
  }
  ~TemporaryOutput() {
    if (!path_.empty()) unlink(path_.c_str());
  }
  TemporaryOutput(const TemporaryOutput&) = delete;
  TemporaryOutput& operator=(const TemporaryOutput&) = delete;

  const std::string& Path() const { return path_; }

  // Syncs the file, renames it over the output and syncs the folder.
  void Commit() {
    const int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) Fail(errno);
    const int synced = fsync(fd);
    const int error = errno;
    close(fd);
    if (synced != 0) Fail(error);
    if (rename(path_.c_str(), output_.c_str()) != 0) Fail(errno);
    path_.clear();
    const int dir = open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      fsync(dir);
      close(dir);
    }
  }

  [[noreturn]] void Fail(int error) const {
    throw std::runtime_error("cannot write " + output_ + ": " + std::strerror(error));
  }

 private:
  std::string output_;
  std::string folder_;
  std::string path_;
};

struct PacketFreer {
  void operator()(AVPacket* packet) const { Ffmpeg().av_packet_free(&packet); }
};
using PacketPtr = std::unique_ptr<AVPacket, PacketFreer>;

// The output file and its streams. Packet times are microseconds from the
// export's start; each stream's packet is held until the next one gives its
// duration.
class Muxer {
 public:
  // `firstPicture`: the export's first key frame, whose parameter sets stand
  // in for a head that carries none.
  Muxer(const std::string& path, bool matroska, const local_arc::FragmentHead& head, const std::uint8_t* firstPicture,
        std::size_t firstPictureSize, const std::string& output)
      : output_(output) {
    // The muxer's own complaints are worth seeing; nothing it writes holds a
    // login. Only the export runs in this process.
    Ffmpeg().av_log_set_level(AV_LOG_ERROR);
    AVFormatContext* context = nullptr;
    const int made = Ffmpeg().avformat_alloc_output_context2(&context, nullptr, matroska ? "matroska" : "mp4", nullptr);
    if (made < 0 || context == nullptr) Fail("cannot prepare", made);
    context_.reset(context);
    const streamer::HeadStreams streams =
        streamer::AddHeadStreams(context_.get(), head, true, firstPicture, firstPictureSize);
    video_ = streams.video;
    audio_ = streams.audio;
    // "file:" keeps a name with a colon from being taken for a protocol.
    const int opened = Ffmpeg().avio_open(&context_->pb, ("file:" + path).c_str(), AVIO_FLAG_WRITE);
    if (opened < 0) Fail("cannot open", opened);
    // MP4 places a track's start in the movie's time scale, by default
    // milliseconds: 90 kHz keeps the sound's start where it was recorded.
    AVDictionary* settings = nullptr;
    if (!matroska) Ffmpeg().av_dict_set(&settings, "movie_timescale", "90000", 0);
    const int written = Ffmpeg().avformat_write_header(context_.get(), &settings);
    Ffmpeg().av_dict_free(&settings);
    if (written < 0) Fail("cannot start", written);
  }
  ~Muxer() {
    for (PacketPtr& packet : held_) packet.reset();
    if (context_ && context_->pb != nullptr) Ffmpeg().avio_closep(&context_->pb);
  }
  Muxer(const Muxer&) = delete;
  Muxer& operator=(const Muxer&) = delete;

  bool HasVideo() const { return video_ >= 0; }
  bool HasAudio() const { return audio_ >= 0; }

  // Copies the packet. Times are made strictly rising in the stream's own
  // time base: two source times a microsecond apart can round to one tick of
  // an 8 kHz sound track or of Matroska's milliseconds.
  void Write(bool video, bool key, std::int64_t dtsUs, std::int64_t ptsUs, const std::uint8_t* data, std::size_t size) {
    const int index = video ? video_ : audio_;
    if (index < 0) return;
    Track& track = tracks_[index];
    const AVRational base = context_->streams[index]->time_base;
    std::int64_t dts = Ffmpeg().av_rescale_q(dtsUs, kMicroseconds, base);
    // What a damaged source sent, or a recording that overlaps the one
    // before it, must not stop the muxer.
    if (track.written && dts <= track.lastDts) dts = track.lastDts + 1;
    const std::int64_t pts = std::max(Ffmpeg().av_rescale_q(ptsUs, kMicroseconds, base), dts);
    PacketPtr packet(Ffmpeg().av_packet_alloc());
    if (!packet || Ffmpeg().av_new_packet(packet.get(), static_cast<int>(size)) < 0) {
      throw std::runtime_error("out of memory");
    }
    if (size != 0) std::memcpy(packet->data, data, size);
    packet->stream_index = index;
    packet->dts = dts;
    packet->pts = pts;
    if (key || !video) packet->flags |= AV_PKT_FLAG_KEY;
    if (held_[index]) {
      track.lastDuration = dts - held_[index]->dts;
      held_[index]->duration = track.lastDuration;
      Submit(std::move(held_[index]));
    }
    held_[index] = std::move(packet);
    track.written = true;
    track.lastDts = dts;
  }

  // The time of the last packet written, or 0, in microseconds.
  std::int64_t LastTime() const {
    std::int64_t last = 0;
    for (int index = 0; index < 2; ++index) {
      if (tracks_[index].written) last = std::max(last, ToMicroseconds(index, tracks_[index].lastDts));
    }
    return last;
  }
  std::int64_t LastDuration() const {
    return video_ >= 0 && tracks_[video_].lastDuration > 0 ? ToMicroseconds(video_, tracks_[video_].lastDuration)
                                                           : kDefaultFrameUs;
  }

  void Finish() {
    for (int index = 0; index < 2; ++index) {
      if (!held_[index]) continue;
      held_[index]->duration = tracks_[index].lastDuration > 0 ? tracks_[index].lastDuration : 0;
      Submit(std::move(held_[index]));
    }
    const int trailer = Ffmpeg().av_write_trailer(context_.get());
    if (trailer < 0) Fail("cannot finish", trailer);
    const int closed = Ffmpeg().avio_closep(&context_->pb);
    if (closed < 0) Fail("cannot finish", closed);
  }

 private:
  struct ContextFreer {
    void operator()(AVFormatContext* context) const { Ffmpeg().avformat_free_context(context); }
  };
  // Times in the stream's time base.
  struct Track {
    bool written = false;
    std::int64_t lastDts = 0;
    std::int64_t lastDuration = 0;
  };

  std::int64_t ToMicroseconds(int index, std::int64_t ticks) const {
    return Ffmpeg().av_rescale_q(ticks, context_->streams[index]->time_base, kMicroseconds);
  }

  void Submit(PacketPtr packet) {
    const int written = Ffmpeg().av_interleaved_write_frame(context_.get(), packet.get());
    if (written < 0) Fail("cannot write", written);
  }

  [[noreturn]] void Fail(const char* what, int error) const {
    throw std::runtime_error(std::string(what) + " " + output_ + ": " + AvErrorText(error));
  }

  std::string output_;
  std::unique_ptr<AVFormatContext, ContextFreer> context_;
  int video_ = -1;
  int audio_ = -1;
  Track tracks_[2];
  PacketPtr held_[2];
};

// A packet read before the export's start, kept until the start shows
// whether it belongs to the export.
struct HeldPacket {
  bool video = false;
  bool keyFrame = false;
  std::int64_t decodeUs = 0;
  std::int64_t presentUs = 0;
  std::vector<std::uint8_t> data;
};

class Exporter {
 public:
  Exporter(const ArchiveExport& request, const ExportProgress& progress) : request_(request), progress_(progress) {}

  void Run() {
    local_arc::ArchiveLimits limits;
    limits.readOnly = true;
    std::vector<local_arc::FragmentInfo> rows;
    try {
      // Read-only: a server may be recording into it meanwhile.
      const local_arc::Archive archive(request_.archiveFolder, limits);
      rows = archive.Fragments(request_.camera, request_.quality, request_.fromUs, request_.toUs);
    } catch (const local_arc::ArchiveError& e) {
      throw std::runtime_error("cannot read the archive " + request_.archiveFolder + ": " + e.what());
    }
    if (rows.empty()) throw NothingRecorded();
    totalUs_ = std::min(request_.toUs, rows.back().endUs) - std::max(request_.fromUs, rows.front().startUs);

    TemporaryOutput output(request_.outputPath);
    for (const local_arc::FragmentInfo& row : rows) {
      if (ReadFragment(output, row)) break;
    }
    if (!muxer_) throw NothingRecorded();
    muxer_->Finish();
    muxer_.reset();
    output.Commit();
    Report(true);
  }

 private:
  ExportRefused NothingRecorded() const {
    return ExportRefused(ExportRefused::kNothingRecorded,
                         "nothing of camera " + request_.camera + "'s " + QualityName(request_.quality) +
                             " stream is recorded from " + FormatLocalTime(request_.fromUs) + " to " +
                             FormatLocalTime(request_.toUs));
  }

  // Copies what the fragment holds of the range; true when the range ends in it.
  bool ReadFragment(TemporaryOutput& output, const local_arc::FragmentInfo& row) {
    try {
      // Only a regular file inside the folder is read, never through a link.
      local_arc::FragmentReader reader(request_.archiveFolder, row);
      const local_arc::FragmentHead& head = reader.Head();
      BeginFragment(head);
      local_arc::Packet packet;
      while (reader.Next(packet)) {
        if (++packets_ % 32 == 0) CheckStop();
        const std::int64_t wall = local_arc::WallUsFromDecode(head, packet.decodeUs);
        const bool start = hasVideo_ ? packet.video && packet.keyFrame : !packet.video;
        if (!started_) {
          if (wall < request_.fromUs) {
            if (start) held_.clear();
            if (start || !held_.empty()) {
              held_.push_back({packet.video, packet.keyFrame, packet.decodeUs, packet.presentUs,
                               std::vector<std::uint8_t>(packet.data, packet.data + packet.size)});
            }
            continue;
          }
          if (held_.empty() && !start) continue;
          if (wall >= request_.toUs && held_.empty()) return true;
          Start(output, head, held_.empty() ? packet.decodeUs : held_.front().decodeUs, packet);
        }
        if (wall >= request_.toUs) {
          if (packet.video || !hasVideo_) return true;
          continue;
        }
        Write(packet.video, packet.keyFrame, packet.decodeUs, packet.presentUs, packet.data, packet.size);
      }
    } catch (const local_arc::ArchiveError& e) {
      throw std::runtime_error(std::string("the recording cannot be read: ") + e.what());
    }
    return false;
  }

  // A fragment starts with a key frame: what an earlier one left before the
  // start is no longer needed. Its times continue the previous fragment's
  // when the source's clock ran on between them; otherwise the wall clock
  // places them.
  void BeginFragment(const local_arc::FragmentHead& head) {
    held_.clear();
    if (!started_) {
      head_ = head;
      hasVideo_ = HeadHasVideo(head);
      const auto named = [](const std::string& codec) { return !codec.empty() && codec != "none"; };
      if ((!hasVideo_ && named(head.codecs.videoCodec)) || (!hasVideo_ && !HeadHasAudio(head))) {
        throw ExportRefused(ExportRefused::kCannotExport,
                            "the recorded video (\"" + head.codecs.videoCodec + "\") cannot go into " + FileKind());
      }
      if (!HeadHasAudio(head) && named(head.codecs.audioCodec)) {
        std::cerr << "The recorded sound (\"" << head.codecs.audioCodec << "\") cannot go into " << FileKind()
                  << ": the file has none" << std::endl;
      }
      return;
    }
    if (HeadHasVideo(head) != muxer_->HasVideo() ||
        (HeadHasVideo(head) &&
         (head.codecs.videoCodec != head_.codecs.videoCodec || head.width != head_.width ||
          head.height != head_.height || (!head.videoConfig.empty() && head.videoConfig != head_.videoConfig))) ||
        (HeadHasAudio(head) && muxer_->HasAudio() &&
         (head.codecs.audioCodec != head_.codecs.audioCodec || head.codecs.sampleRate != head_.codecs.sampleRate ||
          head.codecs.channels != head_.codecs.channels || head.audioConfig != head_.audioConfig))) {
      throw ExportRefused(ExportRefused::kCannotExport, "the camera's stream changed its format at " +
                                                            FormatLocalTime(head.startUs) +
                                                            ": export the times before and after it separately");
    }
    // The shift that puts every packet at its wall clock, counted from the
    // export's start: that of decode time 0 holds for all.
    const std::int64_t byWall = local_arc::WallUsFromDecode(head, 0) - zeroWallUs_;
    const bool sourceRanOn = head.originUs > lastDecodeUs_ && std::llabs(byWall - shiftUs_) <= kMaxDriftUs;
    if (!sourceRanOn) {
      shiftUs_ = byWall;
      // The wall clock may have stepped back: times still rise.
      const std::int64_t earliest = muxer_->LastTime() + muxer_->LastDuration();
      if (head.originUs + shiftUs_ < earliest) shiftUs_ = earliest - head.originUs;
    }
  }

  bool Matroska() const {
    return request_.outputPath.size() >= 4 &&
           request_.outputPath.compare(request_.outputPath.size() - 4, 4, ".mkv") == 0;
  }
  const char* FileKind() const { return Matroska() ? "a Matroska file" : "an MP4 file"; }

  void Start(TemporaryOutput& output, const local_arc::FragmentHead& head, std::int64_t firstDecodeUs,
             const local_arc::Packet& packet) {
    const bool matroska = Matroska();
    const std::uint8_t* first = held_.empty() ? packet.data : held_.front().data.data();
    const std::size_t firstSize = held_.empty() ? packet.size : held_.front().data.size();
    muxer_ = std::make_unique<Muxer>(output.Path(), matroska, head, first, firstSize, request_.outputPath);
    zeroWallUs_ = local_arc::WallUsFromDecode(head, firstDecodeUs);
    shiftUs_ = -firstDecodeUs;
    started_ = true;
    for (const HeldPacket& held : held_) {
      Write(held.video, held.keyFrame, held.decodeUs, held.presentUs, held.data.data(), held.data.size());
    }
    held_.clear();
  }

  void Write(bool video, bool key, std::int64_t decodeUs, std::int64_t presentUs, const std::uint8_t* data,
             std::size_t size) {
    if (video == hasVideo_) lastDecodeUs_ = std::max(lastDecodeUs_, decodeUs);
    const std::int64_t dts = decodeUs + shiftUs_;
    // Sound from before the first picture would play before the export starts.
    if (dts < 0) return;
    muxer_->Write(video, key, dts, presentUs + shiftUs_, data, size);
    Report(false);
  }

  void CheckStop() const {
    bool stop = false;
    bool hangup = false;
    if (utils::HasStopSignals(&stop, &hangup) && (stop || hangup)) {
      throw std::runtime_error("the export was stopped; " + request_.outputPath + " was not written");
    }
  }

  void Report(bool last) {
    if (!progress_ || !muxer_) {
      if (last && progress_) progress_(totalUs_, totalUs_);
      return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (!last && now - lastReport_ < std::chrono::seconds(1)) return;
    lastReport_ = now;
    progress_(last ? totalUs_ : std::min(muxer_->LastTime(), totalUs_), totalUs_);
  }

  const ArchiveExport& request_;
  const ExportProgress& progress_;
  local_arc::FragmentHead head_;  // of the first fragment: what the streams are
  bool hasVideo_ = false;
  bool started_ = false;
  std::vector<HeldPacket> held_;
  std::unique_ptr<Muxer> muxer_;
  std::int64_t zeroWallUs_ = 0;
  std::int64_t shiftUs_ = 0;  // from the fragment's source times to the file's
  std::int64_t lastDecodeUs_ =
      std::numeric_limits<std::int64_t>::min();  // of the pictures (the sound without them), source time
  std::int64_t totalUs_ = 0;
  std::size_t packets_ = 0;
  std::chrono::steady_clock::time_point lastReport_ = std::chrono::steady_clock::now();
};

}  // namespace

bool ParseExportTime(const std::string& text, std::int64_t* us) {
  if (!text.empty() && text.size() <= 12 &&
      std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    *us = std::stoll(text) * kSecondUs;
    return true;
  }
  std::tm local{};
  char separator = 0;
  int consumed = 0;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d%c%2d:%2d:%2d%n", &local.tm_year, &local.tm_mon, &local.tm_mday, &separator,
                  &local.tm_hour, &local.tm_min, &local.tm_sec, &consumed) != 7 ||
      static_cast<std::size_t>(consumed) != text.size() || (separator != ' ' && separator != 'T')) {
    return false;
  }
  const std::tm asked = local;
  local.tm_year -= 1900;
  local.tm_mon -= 1;
  local.tm_isdst = -1;
  const std::time_t seconds = std::mktime(&local);
  // mktime moves a time that does not exist (a day 31 of a short month, the
  // hour a clock skips) instead of refusing it.
  if (seconds == static_cast<std::time_t>(-1) || local.tm_year + 1900 != asked.tm_year ||
      local.tm_mon + 1 != asked.tm_mon || local.tm_mday != asked.tm_mday || local.tm_hour != asked.tm_hour ||
      local.tm_min != asked.tm_min || local.tm_sec != asked.tm_sec) {
    return false;
  }
  *us = static_cast<std::int64_t>(seconds) * kSecondUs;
  return true;
}

void ExportArchive(const ArchiveExport& request, const ExportProgress& progress) { Exporter(request, progress).Run(); }

CameraArchive FindCameraArchive(const Settings& settings, const utils::EntityId& camera,
                                const std::string& configPath) {
  const auto found = std::find_if(settings.cameras.begin(), settings.cameras.end(),
                                  [&](const Settings::Camera& c) { return c.id == camera; });
  if (found == settings.cameras.end()) {
    throw std::runtime_error("camera " + camera.ToString() + " is not in the configuration file " + configPath);
  }
  const auto archive = settings.archives.find(ArchiveIdOf(settings, *found));
  if (archive == settings.archives.end() || archive->second.path.empty()) {
    throw std::runtime_error("camera " + camera.ToString() + " has no archive folder in " + configPath);
  }
  // The recorder writes each quality of the mask as a stream of its own; the
  // best one is read.
  for (const int quality : {1, 2, 4}) {
    if ((found->recordQuality & quality) != 0) return {archive->second.path, quality};
  }
  return {archive->second.path, 1};
}

int RunExport(const CommandLineOptions& options) {
  const ExportParams& request = options.exportRequest.value();
  // The output is named from the folder the command was started in: the
  // configuration's "cwd" changes the current directory when it is loaded.
  const std::string output = request.filePath.empty() || request.filePath.front() == '/'
                                 ? request.filePath
                                 : utils::JoinPath(utils::GetCurrentDir(), request.filePath);
  Settings settings = options.settings;
  std::shared_ptr<ActiveConfig> activeConfig = CreateEmptyActiveConfig();
  LoadConfig(options.configPath, std::string(), activeConfig, settings);
  const CameraArchive archive = FindCameraArchive(settings, request.cameraId, options.configPath);
  // A stop signal ends the export cleanly: the unfinished file goes.
  utils::BlockSignals();
  ArchiveExport job{archive.folder, request.cameraId.ToString(), request.quality, request.fromUs, request.toUs, output};
  ExportArchive(job, [&request](std::int64_t doneUs, std::int64_t totalUs) {
    const long long percent = totalUs > 0 ? std::min<long long>(100, doneUs * 100 / totalUs) : 100;
    std::cerr << "Exporting " << request.filePath << ": " << FormatDuration(doneUs) << " of " << FormatDuration(totalUs)
              << " (" << percent << "%)" << std::endl;
  });
  ULX_INFO(vslite) << "Exported camera " << request.cameraId << " into " << request.filePath;
  return 0;
}

}  // namespace video_server_lite
