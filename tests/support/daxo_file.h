// A daxo file read back: its whole packets in order, and whether it ends on a
// packet's end. Header-only; the test links LibUtils.
#pragma once

#include <string>
#include <vector>

#include "test_paths.h"
#include "utils/daxo.h"

namespace test_support {

struct DaxoFile {
  std::vector<utils::daxo::DaxoPacket> packets;
  bool endsWhole = true;  // no bytes after the last whole packet

  std::vector<const utils::daxo::DaxoPacket*> OfType(std::uint16_t typeId) const {
    std::vector<const utils::daxo::DaxoPacket*> found;
    for (const auto& packet : packets) {
      if (packet.GetTypeId() == typeId) found.push_back(&packet);
    }
    return found;
  }
};

inline DaxoFile ReadDaxoFile(const std::string& path) {
  const std::string bytes = ReadFile(path);
  DaxoFile file;
  std::size_t at = 0;
  while (at < bytes.size()) {
    utils::daxo::Header header;
    if (bytes.size() - at < utils::daxo::kHeaderSize ||
        !utils::daxo::ParseHeaderExtractPayload(bytes.data() + at, bytes.size() - at, &header)) {
      file.endsWhole = false;
      break;
    }
    utils::daxo::DaxoPacket packet;
    utils::daxo::ParseFullPacket(bytes.data() + at, bytes.size() - at, &packet);
    file.packets.push_back(std::move(packet));
    at += utils::daxo::kHeaderSize + header.payloadSize;
  }
  return file;
}

}  // namespace test_support
