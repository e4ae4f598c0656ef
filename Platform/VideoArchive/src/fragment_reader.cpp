/*
 * Reads a fragment file from front to back. Opening it requires the first packet to be a stream
 * description that decodes into the head; each later call to Next hands out one media packet. Both
 * go through ReadPacket, which advances the shared file position, so packets come only in file
 * order. A returned packet points into a payload buffer that the reader owns and reuses, so its
 * data must be used or copied before the next call.
 */
#include <endian.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "fragment_format.h"
#include "platform/videoarchive/archive.h"

namespace local_arc {

class FragmentReader::Private {
 public:
  explicit Private(const std::string& path) : path_(path) {}
  ~Private() {
    if (file_ != nullptr) std::fclose(file_);
  }

  // Reads one packet's header and payload; false at a clean end.
  bool ReadPacket(utils::daxo::Header* header, std::string* payload) {
    utils::daxo::HeaderBuffer packed;
    const std::size_t got = std::fread(packed.Data(), 1, utils::daxo::kHeaderSize, file_);
    // Only zero bytes at end of file count as a clean end; a partial header or a read error is
    // damage.
    if (got == 0 && std::feof(file_)) return false;
    if (got != utils::daxo::kHeaderSize) throw Damaged("a packet header is cut short");
    *header = utils::daxo::UnpackHeader(packed);
    // Checked before the resize, so a corrupt size cannot force a huge allocation.
    if (header->payloadSize > kMaxPacketBytes) throw Damaged("a packet claims too many bytes");
    payload->resize(header->payloadSize);
    if (header->payloadSize > 0 && std::fread(&(*payload)[0], 1, payload->size(), file_) != payload->size()) {
      throw Damaged("a packet is cut short");
    }
    return true;
  }

  // The error code is 0 when the bytes were read but make no sense.
  ArchiveError Damaged(const std::string& why) const {
    return ArchiveError("damaged fragment " + path_ + ": " + why, std::ferror(file_) ? errno : 0);
  }

  std::string path_;
  std::FILE* file_ = nullptr;
  FragmentHead head_;
  std::string payload_;
};

FragmentReader::FragmentReader(const std::string& path) : d_(new Private(path)) {
  d_->file_ = std::fopen(path.c_str(), "rbe");
  if (d_->file_ == nullptr) {
    const int error = errno;
    throw ArchiveError("cannot open the fragment " + path + ": " + std::strerror(error), error);
  }
  // Must precede the first read on the stream.
  std::setvbuf(d_->file_, nullptr, _IOFBF, 1 << 20);
  utils::daxo::Header header;
  std::string json;
  // An empty file ends cleanly in ReadPacket, yet counts as damaged here.
  if (!d_->ReadPacket(&header, &json) || header.typeId != utils::daxo::kStreamDescriptionPacket ||
      !fragment::DecodeHead(json, &d_->head_)) {
    throw d_->Damaged("no fragment head");
  }
}

FragmentReader::~FragmentReader() = default;

const FragmentHead& FragmentReader::Head() const { return d_->head_; }

bool FragmentReader::Next(Packet& packet) {
  utils::daxo::Header header;
  if (!d_->ReadPacket(&header, &d_->payload_)) return false;
  if (!fragment::IsPacketHeader(header)) throw d_->Damaged("a packet of an unknown kind");
  packet.video = header.typeId == utils::daxo::kVideoPacket;
  packet.keyFrame = (header.flags & fragment::kKeyFrameFlag) != 0;
  packet.decodeUs = header.timestamp;
  // Presentation equals decode time unless the flag below says the payload starts with its own
  // little-endian value.
  packet.presentUs = header.timestamp;
  std::size_t skip = 0;
  if ((header.flags & kPresentTimeFlag) != 0) {
    std::uint64_t le = 0;
    std::memcpy(&le, d_->payload_.data(), sizeof le);
    packet.presentUs = static_cast<std::int64_t>(le64toh(le));
    skip = fragment::kPresentTimeBytes;
  }
  packet.data = reinterpret_cast<const std::uint8_t*>(d_->payload_.data()) + skip;
  packet.size = d_->payload_.size() - skip;
  return true;
}

}  // namespace local_arc
