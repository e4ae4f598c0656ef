// Feeds arbitrary bytes to the daxo readers: block parsing, packet parsing and
// receiving from a connection.
//
// Checks beyond "no crash": a parsed header has a known kind and fits the block,
// the payload pointer lies 16 bytes in, the full parse agrees with the header
// parse, packing an unpacked header gives the same 16 bytes back, and receiving
// never takes a payload above its limit.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/vscore/net/cancellable_client.h"
#include "utils/daxo.h"

namespace daxo = utils::daxo;

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// Hands out the input bytes, in pieces, then reports a closed peer.
class MemoryClient : public utils::AbstractCancellableClient {
 public:
  MemoryClient(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  int Send(const void*, std::size_t, std::size_t* done, int) override {
    if (done != nullptr) *done = 0;
    return utils::kClientClosed;
  }
  int Receive(void* buffer, std::size_t length, std::size_t* done, int) override {
    const std::size_t n = std::min({length, size_ - at_, std::size_t{7}});
    if (n != 0) std::memcpy(buffer, data_ + at_, n);
    at_ += n;
    if (done != nullptr) *done = n;
    return n == 0 ? utils::kClientClosed : utils::kClientOk;
  }
  void Cancel() override {}
  bool IsCancelled() const override { return false; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const char* block = reinterpret_cast<const char*>(data);

  daxo::Header header;
  const char* payload = daxo::ParseHeaderExtractPayload(block, size, &header);
  daxo::DaxoPacket packet;
  const bool full = daxo::ParseFullPacket(block, size, &packet);
  Check(full == (payload != nullptr));
  if (payload != nullptr) {
    Check(payload == block + daxo::kHeaderSize);
    Check(header.typeId >= 1 && header.typeId <= 6);
    Check(header.payloadSize <= size - daxo::kHeaderSize);
    Check(packet.GetPayloadSize() == header.payloadSize);
    Check(packet.GetPayload().compare(0, std::string::npos, payload, header.payloadSize) == 0);
    daxo::GetEventType(packet);
    daxo::StreamDesc desc;
    daxo::GetStreamDescription(packet, &desc);
  }

  if (size >= daxo::kHeaderSize) {
    daxo::HeaderBuffer in;
    Check(in.MemCopy(0, data, daxo::kHeaderSize));
    daxo::HeaderBuffer out;
    daxo::PackHeader(daxo::UnpackHeader(in), &out);
    Check(std::memcmp(in.Data(), out.Data(), daxo::kHeaderSize) == 0);
  }

  const std::uint32_t limit = 4096;
  MemoryClient client(data, size);
  daxo::DaxoPacket received;
  if (daxo::RecvDaxoPacket(&client, &received, limit, 0)) {
    Check(received.GetPayloadSize() <= limit);
    Check(received.GetPayload().size() == received.GetPayloadSize());
  }
  MemoryClient again(data, size);
  daxo::Header bare;
  char buffer[64];
  if (daxo::RecvDaxoPacket(&again, &bare, buffer, sizeof buffer, 0)) Check(bare.payloadSize <= sizeof buffer);
  return 0;
}
