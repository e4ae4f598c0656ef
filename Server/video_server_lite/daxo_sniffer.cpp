/*
 * Turns the media core's packet callbacks into daxo packets on disk. InstallSnifferSinks hands the
 * core a factory that gives a sink to sniffers whose settings name a file. Each sink callback
 * builds a header and a list of memory pieces, and Private::Write puts them out together without
 * first copying them into one buffer. The description callback sets the key-frame gate and the
 * codec configuration that the later video and audio callbacks depend on.
 */
#include "video_server_lite/daxo_sniffer.h"

#include <fcntl.h>
#include <json/reader.h>
#include <json/writer.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "platform/vscore/media/main_app.h"
#include "platform/vscore/media/preview_stream.h"
#include "ulxlog/log.h"
#include "utils/daxo.h"
#include "video_server_lite/log_text.h"

namespace video_server_lite {

const char kDaxoFileKey[] = "daxoFile";

namespace {

namespace daxo = utils::daxo;

using vs_stream::SampleFormatName;

// The description's JSON: the codecs, and the AAC decoder configuration
// ("audio"."config", hexadecimal) that a remux into MP4 needs, since the
// packets carry none.
std::string DescriptionJson(const vs_stream::StreamDescription& description, const daxo::StreamDesc& desc) {
  const std::string json = daxo::SerializeStreamDescription(desc, true);
  // With no configuration bytes or no named audio codec there is nothing to add, so the
  // serializer's text goes out unchanged.
  if (description.audioConfig.empty() || desc.audioCodec.empty()) return json;
  Json::Value root;
  Json::CharReaderBuilder reader;
  std::string errors;
  std::istringstream in(json);
  // Text that does not parse, or that has no "audio" object, is still a usable description and is
  // returned without the configuration.
  if (!Json::parseFromStream(reader, in, &root, &errors) || !root["audio"].isObject()) return json;
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (const std::uint8_t byte : description.audioConfig) {
    // High half first, so the bytes 0x12 0x10 become "1210".
    hex += kHex[byte >> 4];
    hex += kHex[byte & 15];
  }
  root["audio"]["config"] = hex;
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  return Json::writeString(writer, root) + "\n";
}

daxo::StreamDesc Describe(const vs_stream::StreamDescription& description) {
  daxo::StreamDesc desc;
  if (description.video.codec != vs_stream::kVideoCodecNone) {
    desc.videoCodec = vs_stream::VideoCodecName(description.video.codec);
  }
  if (description.audio.codec != vs_stream::kAudioCodecNone) {
    desc.audioCodec = vs_stream::AudioCodecName(description.audio.codec);
    desc.sampleFormat = SampleFormatName(description.audio.sampleFormat);
    // A negative count is clamped to 0 before the cast; -1 would otherwise turn into 4294967295.
    // The sample rate is treated the same way.
    desc.channels = static_cast<std::uint32_t>(std::max(description.audio.channels, 0));
    desc.sampleRate = static_cast<std::uint32_t>(std::max(description.audio.sampleRate, 0));
  }
  return desc;
}

}  // namespace

// Owns the descriptor and the state shared by the callbacks. Once failed_ is set nothing clears
// it, so the sink stays silent from then on while the core may go on delivering packets.
class DaxoFileSink::Private {
 public:
  explicit Private(const std::string& path) : path_(path) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    // Throwing from the constructor means the destructor does not run, so close is not called with
    // -1.
    if (fd_ < 0) throw std::runtime_error("Failed to create daxo file " + Quoted(path) + ": " + std::strerror(errno));
  }
  ~Private() { ::close(fd_); }

  // The header and the pieces of the payload as one packet.
  void Write(const daxo::Header& header, std::vector<iovec> pieces) {
    if (failed_) return;
    daxo::HeaderBuffer buffer;
    // The header is packed before anything is written, so an exception here leaves the file as it
    // was.
    daxo::PackHeader(header, &buffer);
    pieces.insert(pieces.begin(), iovec{buffer.Data(), daxo::kHeaderSize});
    std::size_t written = 0;
    std::size_t first = 0;
    while (first < pieces.size()) {
      const ssize_t done = ::writev(fd_, pieces.data() + first, static_cast<int>(pieces.size() - first));
      // A signal interrupted the call before any byte was written, so the same pieces are tried
      // again.
      if (done < 0 && errno == EINTR) continue;
      // A result of 0 counts as a failure, since retrying could loop forever. That is why empty
      // pieces are skipped after each write: a remainder of only empty pieces would also return 0.
      if (done <= 0) {
        Fail(done < 0 ? std::strerror(errno) : "nothing written");
        return;
      }
      written += static_cast<std::size_t>(done);
      // Past the pieces written whole, into the one written in part.
      for (std::size_t left = static_cast<std::size_t>(done); left > 0;) {
        // writev may stop anywhere. With pieces of 10, 20 and 100 bytes and 25 written, the first
        // is passed whole, 15 remain, and the second is advanced by 15, so the next call starts at
        // its last 5 bytes.
        iovec& piece = pieces[first];
        if (left < piece.iov_len) {
          piece.iov_base = static_cast<char*>(piece.iov_base) + left;
          piece.iov_len -= left;
          left = 0;
        } else {
          left -= piece.iov_len;
          ++first;
        }
      }
      while (first < pieces.size() && pieces[first].iov_len == 0) ++first;
    }
    // Moved only after the whole packet is out, which makes it the length that Fail can cut the
    // file back to.
    end_ += static_cast<off_t>(written);
  }

  // A packet that would not fit a daxo header is left out, not the stream.
  template <class Action>
  void Guarded(Action action) {
    // Covers building and packing a packet. Write errors do not come through here: Fail handles
    // them without throwing.
    try {
      action();
    } catch (const std::exception& e) {
      ULX_ERROR(vslite) << "Packet not written to daxo file " << Quoted(path_) << ": " << e.what();
    }
  }

  const std::string path_;
  int fd_ = -1;
  off_t end_ = 0;  // the end of the last whole packet
  bool failed_ = false;
  bool waitingForKey_ = false;
  std::vector<std::uint8_t> videoConfig_;

 private:
  void Fail(const char* reason) {
    // ftruncate shortens the file but leaves the descriptor's offset where it was, so a further
    // write would leave a gap. This flag keeps Write from making one.
    failed_ = true;
    ULX_ERROR(vslite) << "Failed to write daxo file " << Quoted(path_) << ": " << reason;
    // The part of a packet that did get written would spoil the reading.
    if (::ftruncate(fd_, end_) != 0) {
      ULX_ERROR(vslite) << "Failed to truncate daxo file " << Quoted(path_) << ": " << std::strerror(errno);
    }
  }
};

DaxoFileSink::DaxoFileSink(const std::string& path) : d_(std::make_unique<Private>(path)) {}

DaxoFileSink::~DaxoFileSink() = default;

void DaxoFileSink::OnStreamDescription(const vs_stream::StreamDescription& description) {
  // Each new description with video closes the gate again, even in mid-stream. A stream with sound
  // only leaves it open, as no key frame would ever come to open it.
  d_->waitingForKey_ = description.video.codec != vs_stream::kVideoCodecNone;
  d_->videoConfig_ = description.videoConfig;
  d_->Guarded([&] {
    daxo::DaxoPacket packet = daxo::MakeStreamDescriptionPacket(DescriptionJson(description, Describe(description)), 0);
    // The piece points into the packet's own payload, so the packet has to live until Write
    // returns.
    d_->Write(packet.GetHeader(), {iovec{packet.GetMutablePayloadData(), packet.GetPayloadSize()}});
  });
}

void DaxoFileSink::OnVideoPacket(const vs_stream::MediaPacket& packet) {
  if (d_->waitingForKey_ && !packet.keyFrame) return;
  d_->waitingForKey_ = false;
  d_->Guarded([&] {
    std::vector<iovec> pieces;
    std::size_t size = packet.size;
    if (packet.keyFrame && !d_->videoConfig_.empty()) {
      pieces.push_back({d_->videoConfig_.data(), d_->videoConfig_.size()});
      // The header must state the combined length: a 40-byte configuration before a 1000-byte
      // frame gives 1040.
      size += d_->videoConfig_.size();
    }
    // iovec has no const form; writev only reads the bytes, so the cast does not lead to a change
    // in the core's data.
    pieces.push_back({const_cast<std::uint8_t*>(packet.data), packet.size});
    d_->Write(daxo::MakeVideoHeader(size, packet.keyFrame, packet.DecodeTime()), std::move(pieces));
  });
}

void DaxoFileSink::OnAudioPacket(const vs_stream::MediaPacket& packet) {
  if (d_->waitingForKey_) return;
  d_->Guarded([&] {
    d_->Write(daxo::MakeAudioHeader(packet.size, packet.DecodeTime()),
              {iovec{const_cast<std::uint8_t*>(packet.data), packet.size}});
  });
}

std::shared_ptr<vs_stream::PacketSink> MakeSnifferSink(const utils::StreamId&, const Json::Value& settings) {
  // Settings that are not an object are replaced by a null value, because JsonCpp does not allow a
  // lookup by key on other types.
  const Json::Value& file = settings.isObject() ? settings[kDaxoFileKey] : Json::Value::nullSingleton();
  if (!file.isString() || file.asString().empty()) return nullptr;
  return std::make_shared<DaxoFileSink>(file.asString());
}

void InstallSnifferSinks(CMainApp& core) { core.SetStreamSnifferSinkFactory(MakeSnifferSink); }

}  // namespace video_server_lite
