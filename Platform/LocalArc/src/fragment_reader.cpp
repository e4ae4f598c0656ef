#include <endian.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fragment_format.h"
#include "inside_folder.h"
#include "platform/local_arc/archive.h"

namespace local_arc {

class FragmentReader::Private {
 public:
  explicit Private(const std::string& path) : path_(path) {}
  ~Private() {
    if (file_ != nullptr) std::fclose(file_);
  }

  // What is read: the file as it is now, or less when a row claims less.
  void Bound(std::int64_t claimedBytes) {
    struct stat status {};
    if (::fstat(::fileno(file_), &status) != 0) throw Damaged("its size cannot be read");
    fileBytes_ = status.st_size;
    endBytes_ = claimedBytes >= 0 ? claimedBytes : fileBytes_;
  }

  // Reads one packet's header and payload; false at the end.
  bool ReadPacket(utils::daxo::Header* header, std::string* payload) {
    if (at_ >= endBytes_) return false;
    const std::int64_t left = std::min(endBytes_, fileBytes_) - at_;
    if (left < static_cast<std::int64_t>(utils::daxo::kHeaderSize)) throw Damaged("a packet header is cut short");
    utils::daxo::HeaderBuffer packed;
    if (std::fread(packed.Data(), 1, utils::daxo::kHeaderSize, file_) != utils::daxo::kHeaderSize) {
      throw Damaged("a packet header is cut short");
    }
    at_ += utils::daxo::kHeaderSize;
    *header = utils::daxo::UnpackHeader(packed);
    if (header->payloadSize > kMaxPacketBytes) throw Damaged("a packet claims too many bytes");
    // A damaged size field costs no more than the file holds.
    if (static_cast<std::int64_t>(header->payloadSize) > left - static_cast<std::int64_t>(utils::daxo::kHeaderSize)) {
      throw Damaged("a packet is cut short");
    }
    payload->resize(header->payloadSize);
    if (header->payloadSize > 0 && std::fread(&(*payload)[0], 1, payload->size(), file_) != payload->size()) {
      throw Damaged("a packet is cut short");
    }
    at_ += header->payloadSize;
    return true;
  }

  void ReadHead(std::int64_t claimedBytes) {
    Bound(claimedBytes);
    std::setvbuf(file_, nullptr, _IOFBF, 1 << 20);
    utils::daxo::Header header;
    std::string json;
    if (!ReadPacket(&header, &json) || header.typeId != utils::daxo::kStreamDescriptionPacket ||
        !fragment::DecodeHead(json, &head_)) {
      throw Damaged("no fragment head");
    }
  }

  ArchiveError Damaged(const std::string& why) const {
    return ArchiveError("damaged fragment " + path_ + ": " + why, std::ferror(file_) ? errno : 0);
  }

  std::string path_;
  std::FILE* file_ = nullptr;
  FragmentHead head_;
  std::string payload_;
  std::int64_t fileBytes_ = 0;
  std::int64_t endBytes_ = 0;
  std::int64_t at_ = 0;  // the bytes read
};

namespace {

ArchiveError OpenError(const std::string& path, int error) {
  return ArchiveError("cannot open the fragment " + path + ": " + std::strerror(error), error);
}

// The regular file at a path relative to the folder, opened for reading.
int OpenInside(const std::string& folder, const std::string& relative) {
  const std::string path = folder + "/" + relative;
  std::vector<std::string> parts;
  if (!inside::SplitRelative(relative, &parts)) {
    throw ArchiveError("the fragment " + relative + " lies outside the archive folder " + folder, ELOOP);
  }
  const inside::Descriptor root(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (root.Get() < 0) throw OpenError(path, errno);
  std::vector<inside::Descriptor> directories;
  const int opened = inside::OpenDirectories(root.Get(), parts, &directories);
  const auto refused = [&](int error) {
    // The entry that could not be opened: a link, or no directory or file at all.
    const int at = directories.empty() ? root.Get() : directories.back().Get();
    struct stat entry {};
    if ((error == ELOOP || error == ENOTDIR) &&
        ::fstatat(at, parts[directories.size()].c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(entry.st_mode)) {
      return ArchiveError(
          "the fragment " + relative + " leads out of the archive folder " + folder + " through a symbolic link",
          ELOOP);
    }
    if (error == ENOTDIR) {
      return ArchiveError("the fragment " + relative + " in the archive folder " + folder + " is no regular file",
                          EINVAL);
    }
    return OpenError(path, error);
  };
  if (opened != 0) throw refused(opened);
  // Not blocking: a named pipe planted there must not hold the reader.
  inside::Descriptor file(::openat(directories.empty() ? root.Get() : directories.back().Get(), parts.back().c_str(),
                                   O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (file.Get() < 0) throw refused(errno);
  struct stat status {};
  if (::fstat(file.Get(), &status) != 0) throw OpenError(path, errno);
  if (!S_ISREG(status.st_mode)) {
    throw ArchiveError("the fragment " + relative + " in the archive folder " + folder + " is no regular file", EINVAL);
  }
  const int flags = ::fcntl(file.Get(), F_GETFL);
  if (flags < 0 || ::fcntl(file.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0) throw OpenError(path, errno);
  return file.Release();
}

}  // namespace

FragmentReader::FragmentReader(const std::string& path) : d_(new Private(path)) {
  d_->file_ = std::fopen(path.c_str(), "rbe");
  if (d_->file_ == nullptr) throw OpenError(path, errno);
  d_->ReadHead(-1);
}

FragmentReader::FragmentReader(const std::string& folder, const std::string& relative)
    : d_(new Private(folder + "/" + relative)) {
  const int fd = OpenInside(folder, relative);
  d_->file_ = ::fdopen(fd, "rb");
  if (d_->file_ == nullptr) {
    const int error = errno;
    ::close(fd);
    throw OpenError(d_->path_, error);
  }
  d_->ReadHead(-1);
}

FragmentReader::FragmentReader(const std::string& folder, const FragmentInfo& row) : FragmentReader(folder, row.path) {
  // The row of a fragment being written claims the whole packets of its
  // latest sync; the file may already hold part of the next one.
  if (row.size < d_->at_) throw d_->Damaged("its row claims less than its head");
  d_->endBytes_ = row.size;
}

FragmentReader::~FragmentReader() = default;

bool FragmentReader::Follow(const FragmentInfo& row) {
  if (row.size <= d_->endBytes_) return false;
  // What the stream buffered past the old claim may be part of a packet
  // whose write failed and was cut off: the bytes from here are read anew.
  if (::fseeko(d_->file_, static_cast<off_t>(d_->at_), SEEK_SET) != 0) throw d_->Damaged("it cannot be read on");
  d_->Bound(row.size);
  return true;
}

const FragmentHead& FragmentReader::Head() const { return d_->head_; }

bool FragmentReader::Next(Packet& packet) {
  utils::daxo::Header header;
  if (!d_->ReadPacket(&header, &d_->payload_)) return false;
  if (!fragment::IsPacketHeader(header)) throw d_->Damaged("a packet of an unknown kind");
  packet.video = header.typeId == utils::daxo::kVideoPacket;
  packet.keyFrame = (header.flags & fragment::kKeyFrameFlag) != 0;
  packet.decodeUs = header.timestamp;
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
