// Constants and record sizes of the minidump file format, as publicly
// documented for the MINIDUMP_* structures, plus the Linux-specific stream
// and record identifiers that minidump readers for Linux understand. All
// values are little-endian; records are written field by field because the
// format packs 64-bit fields at 4-byte offsets.
#pragma once

#include <cstdint>

namespace google_breakpad {
namespace md {

constexpr std::uint32_t kSignature = 0x504d444d;  // "MDMP"
constexpr std::uint32_t kVersion = 0xa793;

constexpr std::uint32_t kHeaderSize = 32;
constexpr std::uint32_t kDirectoryEntrySize = 12;
constexpr std::uint32_t kLocationSize = 8;           // data size, rva
constexpr std::uint32_t kMemoryDescriptorSize = 16;  // start (u64), location
constexpr std::uint32_t kThreadSize = 48;
constexpr std::uint32_t kModuleSize = 108;
constexpr std::uint32_t kExceptionStreamSize = 168;
constexpr std::uint32_t kSystemInfoSize = 56;
constexpr std::uint32_t kMiscInfoSize = 24;
constexpr std::uint32_t kMemoryInfoListHeaderSize = 16;
constexpr std::uint32_t kMemoryInfoSize = 48;
constexpr std::uint32_t kContextAmd64Size = 1232;

// Stream types.
constexpr std::uint32_t kThreadListStream = 3;
constexpr std::uint32_t kModuleListStream = 4;
constexpr std::uint32_t kMemoryListStream = 5;
constexpr std::uint32_t kExceptionStream = 6;
constexpr std::uint32_t kSystemInfoStream = 7;
constexpr std::uint32_t kMiscInfoStream = 15;
constexpr std::uint32_t kMemoryInfoListStream = 16;
constexpr std::uint32_t kLinuxMapsStream = 0x47670009;  // text of /proc/<pid>/maps

// Misc information: which fields are valid.
constexpr std::uint32_t kMiscProcessId = 0x1;
constexpr std::uint32_t kMiscProcessTimes = 0x2;

// Memory information: state, type and page protection of a region.
constexpr std::uint32_t kMemCommit = 0x1000;
constexpr std::uint32_t kMemPrivate = 0x20000;
constexpr std::uint32_t kMemMapped = 0x40000;
constexpr std::uint32_t kMemImage = 0x1000000;
constexpr std::uint32_t kPageNoAccess = 0x01;
constexpr std::uint32_t kPageReadOnly = 0x02;
constexpr std::uint32_t kPageReadWrite = 0x04;
constexpr std::uint32_t kPageExecute = 0x10;
constexpr std::uint32_t kPageExecuteRead = 0x20;
constexpr std::uint32_t kPageExecuteReadWrite = 0x40;

// System information.
constexpr std::uint16_t kCpuArchitectureAmd64 = 9;
constexpr std::uint32_t kOsLinux = 0x8201;

// Exception codes on Linux are the signal numbers; a dump taken on request
// carries this one.
constexpr std::uint32_t kExceptionDumpRequested = 0xffffffff;

// CodeView record of an ELF module: this signature ("BpEL" read as a
// little-endian word) followed by the raw GNU build-id bytes.
constexpr std::uint32_t kCvSignatureElf = 0x4270454c;

// CONTEXT_AMD64.
constexpr std::uint32_t kContextAmd64 = 0x00100000;
constexpr std::uint32_t kContextControl = kContextAmd64 | 0x1;
constexpr std::uint32_t kContextInteger = kContextAmd64 | 0x2;
constexpr std::uint32_t kContextSegments = kContextAmd64 | 0x4;
constexpr std::uint32_t kContextFloatingPoint = kContextAmd64 | 0x8;
constexpr std::uint32_t kContextFull = kContextControl | kContextInteger | kContextFloatingPoint;

// Field offsets inside CONTEXT_AMD64.
namespace ctx {
constexpr unsigned kContextFlags = 48;
constexpr unsigned kMxCsr = 52;
constexpr unsigned kSegCs = 56;
constexpr unsigned kSegDs = 58;
constexpr unsigned kSegEs = 60;
constexpr unsigned kSegFs = 62;
constexpr unsigned kSegGs = 64;
constexpr unsigned kSegSs = 66;
constexpr unsigned kEFlags = 68;
constexpr unsigned kRax = 120;
constexpr unsigned kRcx = 128;
constexpr unsigned kRdx = 136;
constexpr unsigned kRbx = 144;
constexpr unsigned kRsp = 152;
constexpr unsigned kRbp = 160;
constexpr unsigned kRsi = 168;
constexpr unsigned kRdi = 176;
constexpr unsigned kR8 = 184;  // r8 .. r15 follow, 8 bytes apart
constexpr unsigned kRip = 248;
constexpr unsigned kFltSave = 256;  // 512-byte FXSAVE image
constexpr unsigned kFltSaveSize = 512;
}  // namespace ctx

}  // namespace md
}  // namespace google_breakpad
