/*
 * Reads a whole minidump into memory, then walks its stream directory and copies the streams it
 * knows into the public fields, so lookups need neither the file nor its raw bytes afterwards.
 * Reads go through a range checker that turns a bad offset or a truncated file into a
 * MinidumpFormatError. Unknown streams leave only their type behind. The memory list must keep its
 * file order, because a name block is tied to its data block by position alone.
 */
#include "minidump_reader.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace breakpad_test {

namespace {

class Bytes {
 public:
  explicit Bytes(std::string data) : data_(std::move(data)) {}
  std::size_t size() const { return data_.size(); }

  // Throws unless the range lies inside the file. The first test catches a sum that wraps around
  // 64 bits, which would otherwise look small and pass. A range ending exactly at the end of the
  // file is accepted.
  void Check(std::uint64_t offset, std::uint64_t length, const char* what) const {
    if (offset + length < offset || offset + length > data_.size()) {
      std::ostringstream message;
      message << what << " out of bounds: offset " << offset << " length " << length << " file " << data_.size();
      throw MinidumpFormatError(message.str());
    }
  }
  template <class T>
  T Get(std::uint64_t offset) const {
    Check(offset, sizeof(T), "field");
    T v;
    // Copied out rather than read through a cast pointer, since an offset from the file need not
    // be aligned for T.
    std::memcpy(&v, data_.data() + offset, sizeof v);
    return v;
  }
  std::string Slice(std::uint64_t offset, std::uint64_t length, const char* what) const {
    Check(offset, length, what);
    return data_.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
  }
  // Reads a 32-bit length and then that many bytes of little-endian UTF-16, which it re-encodes as
  // UTF-8. The length counts bytes, not characters: "abc" is stored with length 6. An odd last
  // byte is ignored.
  std::string String(std::uint32_t rva) const {
    const auto bytes = Get<std::uint32_t>(rva);
    const std::string raw = Slice(rva + 4, bytes, "string");
    std::string out;
    for (std::size_t i = 0; i + 1 < raw.size(); i += 2) {
      std::uint32_t cp = static_cast<unsigned char>(raw[i]) | (static_cast<unsigned char>(raw[i + 1]) << 8);
      if (cp >= 0xd800 && cp < 0xdc00 && i + 3 < raw.size()) {
        const std::uint32_t low =
            static_cast<unsigned char>(raw[i + 2]) | (static_cast<unsigned char>(raw[i + 3]) << 8);
        // Joins a surrogate pair into one code point: 0xd83d and 0xde00 give 0x10000 + 0xf400 +
        // 0x200 = 0x1f600. The extra step below skips the second half.
        cp = 0x10000 + ((cp - 0xd800) << 10) + (low - 0xdc00);
        i += 2;
      }
      // One to four bytes by size of the code point: 0xe9 takes the two-byte form and becomes 0xc3
      // 0xa9.
      if (cp < 0x80) {
        out += static_cast<char>(cp);
      } else if (cp < 0x800) {
        out += static_cast<char>(0xc0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3f));
      } else if (cp < 0x10000) {
        out += static_cast<char>(0xe0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (cp & 0x3f));
      } else {
        out += static_cast<char>(0xf0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (cp & 0x3f));
      }
    }
    return out;
  }

 private:
  std::string data_;
};

// The register offsets used for a thread, such as 248 for rip, hold only for a context record of
// this size, so another size is refused.
constexpr std::uint32_t kContextSize = 1232;

}  // namespace

Minidump::Minidump(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw MinidumpFormatError("cannot open " + path);
  const Bytes f(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));

  if (f.Get<std::uint32_t>(0) != 0x504d444d) throw MinidumpFormatError("no MDMP signature");
  // Only the low 16 bits are compared; the upper half may hold any value.
  if ((f.Get<std::uint32_t>(4) & 0xffff) != 0xa793) throw MinidumpFormatError("unknown version");
  const auto count = f.Get<std::uint32_t>(8);
  const auto directory = f.Get<std::uint32_t>(12);
  // Each entry is 12 bytes: type, size and offset. The count is widened before multiplying, so a
  // huge one fails the check instead of wrapping to a small product.
  f.Check(directory, std::uint64_t{count} * 12, "directory");

  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint64_t entry = directory + std::uint64_t{i} * 12;
    const auto type = f.Get<std::uint32_t>(entry);
    const auto size = f.Get<std::uint32_t>(entry + 4);
    const auto rva = f.Get<std::uint32_t>(entry + 8);
    f.Check(rva, size, "stream");
    stream_types.push_back(type);
    switch (type) {
      case 3: {  // thread list
        const auto n = f.Get<std::uint32_t>(rva);
        // Checked as a whole before the loop, so that a bad count fails at once. Three threads
        // need 3 * 48 = 144 bytes after the count.
        f.Check(rva + 4, std::uint64_t{n} * 48, "thread list");
        for (std::uint32_t t = 0; t < n; ++t) {
          const std::uint64_t at = rva + 4 + std::uint64_t{t} * 48;
          Thread thread;
          thread.id = f.Get<std::uint32_t>(at);
          thread.stack_start = f.Get<std::uint64_t>(at + 24);
          // The stack's size is stored before its offset, at 32 and 36, hence the swapped look of
          // the two reads.
          thread.stack = f.Slice(f.Get<std::uint32_t>(at + 36), f.Get<std::uint32_t>(at + 32), "stack");
          const auto context_size = f.Get<std::uint32_t>(at + 40);
          const auto context = f.Get<std::uint32_t>(at + 44);
          if (context_size != kContextSize) throw MinidumpFormatError("thread context is not CONTEXT_AMD64");
          f.Check(context, context_size, "context");
          thread.context_flags = f.Get<std::uint32_t>(context + 48);
          thread.rsp = f.Get<std::uint64_t>(context + 152);
          thread.rip = f.Get<std::uint64_t>(context + 248);
          threads.push_back(std::move(thread));
        }
        break;
      }
      case 4: {  // module list
        const auto n = f.Get<std::uint32_t>(rva);
        f.Check(rva + 4, std::uint64_t{n} * 108, "module list");
        for (std::uint32_t m = 0; m < n; ++m) {
          const std::uint64_t at = rva + 4 + std::uint64_t{m} * 108;
          Module module;
          module.base = f.Get<std::uint64_t>(at);
          module.size = f.Get<std::uint32_t>(at + 8);
          module.name = f.String(f.Get<std::uint32_t>(at + 20));
          const auto cv_size = f.Get<std::uint32_t>(at + 76);
          const auto cv_rva = f.Get<std::uint32_t>(at + 80);
          // The first four bytes are the signature and the rest is the id, so a 24-byte record
          // gives a 20-byte build id. A module with a shorter record or none keeps signature 0 and
          // an empty id.
          if (cv_size >= 4) {
            module.cv_signature = f.Get<std::uint32_t>(cv_rva);
            module.build_id = f.Slice(cv_rva + 4, cv_size - 4, "codeview");
          }
          modules.push_back(std::move(module));
        }
        break;
      }
      case 5: {  // memory list
        const auto n = f.Get<std::uint32_t>(rva);
        f.Check(rva + 4, std::uint64_t{n} * 16, "memory list");
        for (std::uint32_t m = 0; m < n; ++m) {
          const std::uint64_t at = rva + 4 + std::uint64_t{m} * 16;
          MemoryBlock block;
          block.start = f.Get<std::uint64_t>(at);
          block.bytes = f.Slice(f.Get<std::uint32_t>(at + 12), f.Get<std::uint32_t>(at + 8), "memory");
          memory.push_back(std::move(block));
        }
        break;
      }
      case 6: {  // exception
        exception.thread_id = f.Get<std::uint32_t>(rva);
        exception.code = f.Get<std::uint32_t>(rva + 8);
        exception.flags = f.Get<std::uint32_t>(rva + 12);
        exception.address = f.Get<std::uint64_t>(rva + 24);
        const auto context = f.Get<std::uint32_t>(rva + 164);
        // Taken from the saved registers, apart from exception.address, which the stream stores
        // itself.
        exception.rip = f.Get<std::uint64_t>(context + 248);
        break;
      }
      case 7:  // system info
        system_info.architecture = f.Get<std::uint16_t>(rva);
        system_info.platform = f.Get<std::uint32_t>(rva + 20);
        system_info.csd_version = f.String(f.Get<std::uint32_t>(rva + 24));
        break;
      case 15:  // misc info
        misc_process_id = f.Get<std::uint32_t>(rva + 8);
        break;
      case 0x47670009:  // Linux maps
        linux_maps = f.Slice(rva, size, "maps");
        break;
      default: break;
    }
  }
}

std::vector<std::pair<std::string, std::string>> Minidump::NamedRegions(const std::string& magic) const {
  std::vector<std::pair<std::string, std::string>> regions;
  // Stops one short, because the last block has no successor to serve as its data. A name that
  // occurs twice yields two pairs.
  for (std::size_t i = 0; i + 1 < memory.size(); ++i) {
    const std::string& bytes = memory[i].bytes;
    // Needs at least one byte after the magic, and a NUL at the end. With magic "NAME:", the 9
    // bytes "NAME:log\0" give a name of 9 - 5 - 1 = 3 characters, "log".
    if (bytes.size() <= magic.size() || bytes.compare(0, magic.size(), magic) != 0 || bytes.back() != '\0') continue;
    const std::string name = bytes.substr(magic.size(), bytes.size() - magic.size() - 1);
    // A NUL inside the name means the block is other memory that merely begins with the magic.
    if (name.find('\0') != std::string::npos) continue;
    regions.emplace_back(name, memory[i + 1].bytes);
  }
  return regions;
}

// Matches only the exact start, not an address inside a block; the first match wins. The pointer
// refers into memory, so changing that vector can invalidate it.
const Minidump::MemoryBlock* Minidump::BlockAt(std::uint64_t address) const {
  for (const MemoryBlock& block : memory)
    if (block.start == address) return &block;
  return nullptr;
}

}  // namespace breakpad_test
