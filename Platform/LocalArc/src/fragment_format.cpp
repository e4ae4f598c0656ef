/*
 * Turns fragment heads and media packets into the bytes of a fragment file and checks such files
 * again. The write path appends to a caller's string buffer: first a head packet carrying JSON,
 * then media packets, each as a packed header followed by its payload. The check path takes an
 * open descriptor, decodes the head and then steps from header to header without reading media
 * payloads, to find where the last whole packet ends. Two conversions at the end map packet times
 * to wall clock and back through the start and origin kept in the head.
 */
#include "fragment_format.h"

#include <endian.h>
#include <json/json.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <memory>

namespace local_arc {
namespace fragment {

namespace {

const char kHexDigits[] = "0123456789abcdef";
// Far above any head a writer makes; a larger claim is damage.
constexpr std::uint32_t kMaxHeadBytes = 1 << 20;

std::string ToHex(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const std::uint8_t byte : bytes) {
    // High nibble first, so byte 175 becomes "af"; FromHex relies on that order.
    text += kHexDigits[byte >> 4];
    text += kHexDigits[byte & 15];
  }
  return text;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Null, which is also what an absent member yields, counts as an empty array, because EncodeHead
// leaves empty configs out. On a bad digit the output keeps the bytes decoded so far, so use it
// only after true.
bool FromHex(const Json::Value& value, std::vector<std::uint8_t>* bytes) {
  bytes->clear();
  if (value.isNull()) return true;
  if (!value.isString()) return false;
  const std::string text = value.asString();
  if (text.size() % 2 != 0) return false;
  bytes->reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = HexValue(text[i]);
    const int low = HexValue(text[i + 1]);
    if (high < 0 || low < 0) return false;
    bytes->push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
  return true;
}

void AppendHeader(const utils::daxo::Header& header, std::string* buffer) {
  utils::daxo::HeaderBuffer packed;
  utils::daxo::PackHeader(header, &packed);
  buffer->append(reinterpret_cast<const char*>(packed.Data()), utils::daxo::kHeaderSize);
}

// Reads exactly size bytes or fails. pread takes its own offset and leaves the descriptor's
// position alone.
bool ReadAt(int fd, void* data, std::size_t size, std::int64_t at) {
  auto* out = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t n = ::pread(fd, out, size, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    // Zero means the file ended before the request was filled, so a partly read header counts as a
    // failure.
    if (n <= 0) return false;
    out += n;
    at += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool ReadHeaderAt(int fd, std::int64_t at, utils::daxo::Header* header) {
  utils::daxo::HeaderBuffer packed;
  if (!ReadAt(fd, packed.Data(), utils::daxo::kHeaderSize, at)) return false;
  *header = utils::daxo::UnpackHeader(packed);
  return true;
}

}  // namespace

std::string EncodeHead(const FragmentHead& head) {
  Json::Value root;
  std::string errors;
  const std::string codecs = utils::daxo::SerializeStreamDescription(head.codecs, true);
  Json::CharReaderBuilder builder;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  reader->parse(codecs.data(), codecs.data() + codecs.size(), &root, &errors);
  // The fragment object is added inside the stream description's own JSON, which lets DecodeHead
  // hand the same text to GetStreamDescription for the codecs.
  Json::Value& fragment = root["fragment"];
  fragment["camera"] = head.camera;
  fragment["quality"] = head.quality;
  fragment["start"] = Json::Int64(head.startUs);
  fragment["origin"] = Json::Int64(head.originUs);
  fragment["width"] = head.width;
  fragment["height"] = head.height;
  if (!head.videoConfig.empty()) fragment["videoConfig"] = ToHex(head.videoConfig);
  if (!head.audioConfig.empty()) fragment["audioConfig"] = ToHex(head.audioConfig);
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  return Json::writeString(writer, root);
}

bool DecodeHead(const std::string& json, FragmentHead* head) {
  Json::Value root;
  std::string errors;
  Json::CharReaderBuilder builder;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  // The object test must come before the lookup below: JsonCpp does not accept a member name on an
  // array or a scalar.
  if (!reader->parse(json.data(), json.data() + json.size(), &root, &errors) || !root.isObject()) return false;
  const Json::Value& fragment = root["fragment"];
  if (!fragment.isObject() || !fragment["camera"].isString() || !fragment["quality"].isInt() ||
      !fragment["start"].isInt64() || !fragment["origin"].isInt64()) {
    return false;
  }
  // Filled locally and moved out only at the end, so a refused head leaves the caller's untouched.
  FragmentHead result;
  if (!utils::daxo::GetStreamDescription(json, &result.codecs)) return false;
  result.camera = fragment["camera"].asString();
  result.quality = fragment["quality"].asInt();
  result.startUs = fragment["start"].asInt64();
  result.originUs = fragment["origin"].asInt64();
  // Width and height are optional; a missing or non-integer one reads as 0 and does not refuse the
  // head.
  result.width = fragment["width"].isInt() ? fragment["width"].asInt() : 0;
  result.height = fragment["height"].isInt() ? fragment["height"].asInt() : 0;
  if (result.camera.empty() || !FromHex(fragment["videoConfig"], &result.videoConfig) ||
      !FromHex(fragment["audioConfig"], &result.audioConfig)) {
    return false;
  }
  *head = std::move(result);
  return true;
}

void AppendHeadPacket(const FragmentHead& head, std::string* buffer) {
  const std::string json = EncodeHead(head);
  utils::daxo::Header header;
  header.typeId = utils::daxo::kStreamDescriptionPacket;
  header.payloadSize = static_cast<std::uint32_t>(json.size());
  header.timestamp = head.originUs;
  AppendHeader(header, buffer);
  buffer->append(json);
}

// Counts the extra 8 bytes under the same condition as AppendPacket, which takes its payloadSize
// from here. The two must change together.
std::size_t PacketBytes(const Packet& packet) {
  return utils::daxo::kHeaderSize + packet.size + (packet.presentUs != packet.decodeUs ? kPresentTimeBytes : 0);
}

void AppendPacket(const Packet& packet, std::string* buffer) {
  // The presentation time is stored only when it differs from the decode time. With decodeUs 1000,
  // presentUs 1400 and 500 media bytes, the flag is set and payloadSize is 508; with equal times
  // it is 500 and a reader takes the header's timestamp for both.
  const bool present = packet.presentUs != packet.decodeUs;
  utils::daxo::Header header;
  header.typeId = packet.video ? utils::daxo::kVideoPacket : utils::daxo::kAudioPacket;
  header.flags = static_cast<std::uint16_t>((packet.keyFrame ? kKeyFrameFlag : 0) | (present ? kPresentTimeFlag : 0));
  header.payloadSize = static_cast<std::uint32_t>(PacketBytes(packet) - utils::daxo::kHeaderSize);
  header.timestamp = packet.decodeUs;
  AppendHeader(header, buffer);
  if (present) {
    // The time goes in front of the media bytes in little-endian order whatever the host's, and
    // FragmentReader::Next converts it back with le64toh.
    const std::uint64_t le = htole64(static_cast<std::uint64_t>(packet.presentUs));
    buffer->append(reinterpret_cast<const char*>(&le), sizeof le);
  }
  if (packet.size > 0) buffer->append(reinterpret_cast<const char*>(packet.data), packet.size);
}

bool IsPacketHeader(const utils::daxo::Header& header) {
  if (header.typeId != utils::daxo::kVideoPacket && header.typeId != utils::daxo::kAudioPacket) return false;
  // An unknown flag bit refuses the header, so a new flag needs adding here before any writer sets
  // it; otherwise scans would stop at its packets.
  if ((header.flags & ~(kKeyFrameFlag | kPresentTimeFlag)) != 0) return false;
  // FragmentReader::Next copies the 8 time bytes without a length test of its own and depends on
  // this one.
  if ((header.flags & kPresentTimeFlag) != 0 && header.payloadSize < kPresentTimeBytes) return false;
  return header.payloadSize <= kMaxPacketBytes;
}

Scan ScanFragment(int fd) {
  Scan scan;
  struct stat status {};
  if (::fstat(fd, &status) != 0) return scan;
  // Set before the head is examined, so a file that is not ours still reports its size.
  scan.fileBytes = status.st_size;
  utils::daxo::Header header;
  // The claimed size is checked against both the limit and the file before a string of that size
  // is allocated.
  if (!ReadHeaderAt(fd, 0, &header) || header.typeId != utils::daxo::kStreamDescriptionPacket ||
      header.payloadSize > kMaxHeadBytes ||
      static_cast<std::int64_t>(utils::daxo::kHeaderSize + header.payloadSize) > scan.fileBytes) {
    return scan;
  }
  std::string json(header.payloadSize, '\0');
  if (!ReadAt(fd, &json[0], json.size(), utils::daxo::kHeaderSize) || !DecodeHead(json, &scan.head)) return scan;
  scan.ours = true;
  // Starting from the head's start gives a fragment without packets a zero length, and keeps the
  // end from falling before the start.
  scan.endUs = scan.head.startUs;
  std::int64_t at = static_cast<std::int64_t>(utils::daxo::kHeaderSize + header.payloadSize);
  scan.wholeBytes = at;
  // The walk ends at the end of the file, at a header cut short, or at one that cannot belong to a
  // media packet. Payload contents are not examined.
  while (ReadHeaderAt(fd, at, &header) && IsPacketHeader(header)) {
    const std::int64_t end = at + static_cast<std::int64_t>(utils::daxo::kHeaderSize) + header.payloadSize;
    // A whole header may still claim a payload the file lacks. In a 1000-byte file, a packet at
    // 900 that would end at 1100 stops the walk and wholeBytes stays 900, which is where IndexFile
    // cuts the file.
    if (end > scan.fileBytes) break;
    // The maximum is kept because a later packet in the file may carry an earlier decode time.
    scan.endUs = std::max(scan.endUs, WallUsFromDecode(scan.head, header.timestamp));
    at = end;
    scan.wholeBytes = at;
  }
  return scan;
}

}  // namespace fragment

namespace {

// Wide enough for the sum of three times: the result is held at the ends of
// the range, not each step on the way, so that the pair below stays each
// other's inverse wherever a time fits.
__extension__ typedef __int128 WideUs;

std::int64_t Held(WideUs us) {
  if (us > std::numeric_limits<std::int64_t>::max()) return std::numeric_limits<std::int64_t>::max();
  if (us < std::numeric_limits<std::int64_t>::min()) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(us);
}

}  // namespace

// Start and origin name the same instant on two clocks. With startUs 5000000 and originUs 200,
// decode time 1200 lies 1000 after the origin and gives 5001000.
std::int64_t WallUsFromDecode(const FragmentHead& head, std::int64_t decodeUs) {
  return Held(WideUs(head.startUs) + (WideUs(decodeUs) - head.originUs));
}

// Swaps the roles of start and origin: in the same example, wall time 5001000 gives 200 + 1000 =
// 1200. A result held at the end of the range does not convert back.
std::int64_t DecodeUsFromWall(const FragmentHead& head, std::int64_t wallUs) {
  return Held(WideUs(head.originUs) + (WideUs(wallUs) - head.startUs));
}

}  // namespace local_arc
