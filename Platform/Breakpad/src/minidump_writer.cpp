/*
 * Writes a minidump of another process to an open file descriptor. A snapshot comes first: the
 * requesting thread is taken from its saved signal context, the other threads are stopped with
 * ptrace, then the memory map is parsed and the ELF modules are found in it. One function per
 * stream turns the snapshot into records through DumpFile, which hands out file offsets and
 * remembers a failure. Threads stay stopped until the streams are written, because stacks and
 * application blocks are copied from live memory at that point. The directory and header go in
 * last, once the offsets are known.
 */
#include "minidump_writer.h"

#include <elf.h>
#include <sched.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/ucontext.h>
#include <sys/user.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <time.h>

#include <cpuid.h>

#include <cstring>

#include "minidump_format.h"
#include "raw_syscalls.h"

namespace google_breakpad {

namespace {

constexpr std::size_t kPageSize = 4096;
// The fixed buffers of TakeSnapshot must fit in here together, the 16 MiB maps text and about 5
// MiB of thread states being the largest. What remains serves the module names, the block ranges
// and the smaller /proc files.
constexpr std::size_t kArenaSize = 64u << 20;  // reserved, touched only as used
constexpr std::size_t kMaxMapsText = 16u << 20;
// Threads listed beyond this number are not captured. The state array has one slot more, for the
// crashed thread in front.
constexpr std::size_t kMaxThreads = 4096;
constexpr std::size_t kMaxMappings = 65536;
constexpr std::size_t kMaxModules = 2048;
constexpr std::size_t kMaxStackBytes = 512u << 10;  // per thread, from the stack pointer up
constexpr std::size_t kStackRedZone = 128;
constexpr std::size_t kStackGap = 64u << 10;  // how far below its stack an overflowed pointer may be
// Size of the shared scratch buffer as well as of one copy step. ReadBuildId needs 256 * 56 + 4096
// = 18432 bytes of it, so it must not shrink below that.
constexpr std::size_t kCopyChunk = 64u << 10;
constexpr std::size_t kMaxBuildId = 64;
// Must match the number of add_stream calls in WriteMinidumpOfProcess: it sizes the directory
// array there and fixes where the first record may start.
constexpr std::uint32_t kStreamCount = 8;
// Linux reports process times in these units to user space.
constexpr std::uint64_t kClockTicksPerSecond = 100;

// ------------------------------------------------------------------ memory

// Bump allocator over one anonymous mapping; the helper process exits when
// done, so nothing is ever freed.
class Arena {
 public:
  // Must succeed before Alloc can hand anything out; with no base, Alloc returns null.
  bool Init() {
    base_ = static_cast<char*>(sys::Mmap(kArenaSize));
    return base_ != nullptr;
  }
  // Rounds each block up to a 16-byte boundary: with 20 bytes used, a request for 8 starts at 32
  // and leaves 40 used. A request that does not fit returns null and leaves the arena as it was,
  // so a smaller one may still succeed.
  void* Alloc(std::size_t size) {
    const std::size_t start = (used_ + 15) & ~static_cast<std::size_t>(15);
    if (base_ == nullptr || start + size > kArenaSize) return nullptr;
    used_ = start + size;
    return base_ + start;
  }
  // Gives raw storage without running constructors, so it suits plain structs whose entries are
  // assigned before they are read.
  template <class T>
  T* AllocArray(std::size_t count) {
    return static_cast<T*>(Alloc(sizeof(T) * count));
  }

 private:
  char* base_ = nullptr;
  std::size_t used_ = 0;
};

// Reads the dumped process's memory; falls back to the helper's own snapshot
// (identical for everything the crashed thread left behind) and then to
// zeros, so a block always has its declared length.
std::size_t ReadTarget(pid_t pid, std::uintptr_t address, void* out, std::size_t size) {
  // The result equals size on each path, even where zeros were filled in. Callers therefore
  // recognise unreadable memory by its content, as the ELF magic checks do, and not by the count.
  if (size == 0) return 0;
  ssize_t n = sys::ProcessVmReadv(pid, out, size, address);
  if (n == static_cast<ssize_t>(size)) return size;
  n = sys::ProcessVmReadv(sys::GetPid(), out, size, address);
  if (n == static_cast<ssize_t>(size)) return size;
  // Partial: go page by page so that one bad page does not blank the rest.
  std::size_t done = 0;
  char* dst = static_cast<char*>(out);
  while (done < size) {
    const std::uintptr_t at = address + done;
    // The first piece ends at the next page boundary, so later pieces start on one: 0x2000 bytes
    // from 0x1ff0 are read as 0x10, 0x1000 and 0xff0 bytes. Each piece then lies within a single
    // page and is either readable as a whole or replaced.
    std::size_t piece = kPageSize - (at % kPageSize);
    if (piece > size - done) piece = size - done;
    ssize_t got = sys::ProcessVmReadv(pid, dst + done, piece, at);
    if (got != static_cast<ssize_t>(piece)) got = sys::ProcessVmReadv(sys::GetPid(), dst + done, piece, at);
    if (got != static_cast<ssize_t>(piece)) std::memset(dst + done, 0, piece);
    done += piece;
  }
  return size;
}

// ------------------------------------------------------------------- text

std::size_t Length(const char* s) {
  std::size_t n = 0;
  while (s[n] != '\0') ++n;
  return n;
}

// Compares by length and bytes because mapping paths are slices of the maps text and have no
// terminator.
bool Equal(const char* a, std::size_t a_len, const char* b, std::size_t b_len) {
  if (a_len != b_len) return false;
  for (std::size_t i = 0; i < a_len; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// Writes "/proc/<pid>/<leaf>" into out.
void ProcPath(char* out, pid_t pid, const char* leaf) {
  // The caller supplies a buffer large enough for prefix, digits, leaf and terminator; nothing
  // here checks it. The callers in this code use 64 bytes and short leaf names.
  const char prefix[] = "/proc/";
  std::size_t n = 0;
  for (const char* p = prefix; *p; ++p) out[n++] = *p;
  char digits[16];
  int d = 0;
  unsigned long v = static_cast<unsigned long>(pid);
  // The digits come out lowest first and are then popped in reverse: 421 is stored as 1, 2, 4 and
  // written as "421". The do loop makes sure that zero still yields one digit.
  do {
    digits[d++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (d > 0) out[n++] = digits[--d];
  out[n++] = '/';
  for (const char* p = leaf; *p; ++p) out[n++] = *p;
  out[n] = '\0';
}

// Reads a whole /proc file into the arena; the text is zero-terminated.
char* ReadProcFile(Arena& arena, const char* path, std::size_t max, std::size_t* size) {
  *size = 0;
  // A file that cannot be opened, or an arena without room, gives null with *size left at zero.
  // Callers go on with an empty result instead of giving up the dump.
  const int fd = sys::Open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  // The full maximum plus the terminator is taken from the arena whatever the file's real length,
  // since /proc files do not report their size in advance.
  char* text = static_cast<char*>(arena.Alloc(max + 1));
  if (text == nullptr) {
    sys::Close(fd);
    return nullptr;
  }
  std::size_t used = 0;
  // The kernel may return /proc text in several pieces, so reading goes on until end of file, an
  // error or the limit. Text beyond max is cut off without notice.
  while (used < max) {
    const ssize_t n = sys::Read(fd, text + used, max - used);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    used += static_cast<std::size_t>(n);
  }
  sys::Close(fd);
  text[used] = '\0';
  *size = used;
  return text;
}

// -------------------------------------------------------------- /proc maps

struct Mapping {
  // The mapping covers start up to but not including end.
  std::uintptr_t start;
  std::uintptr_t end;
  std::uint64_t offset;
  std::uint64_t inode;
  bool readable;
  bool writable;
  bool executable;
  // Valid as long as the arena that holds the maps text. An anonymous mapping has a path_length of
  // zero.
  const char* path;  // into the maps text, not terminated
  std::size_t path_length;
};

// Leaves p at the first character that is not a hexadecimal digit, so the caller can look at the
// separator: on "7f3a-9000" it returns 0x7f3a with p at the dash. Without any digit it returns 0
// and p does not move.
std::uint64_t ParseHex(const char*& p, const char* end) {
  std::uint64_t v = 0;
  while (p < end) {
    const char c = *p;
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      break;
    v = (v << 4) | static_cast<std::uint64_t>(digit);
    ++p;
  }
  return v;
}

// Advances p like ParseHex does; no digits give 0.
std::uint64_t ParseDecimal(const char*& p, const char* end) {
  std::uint64_t v = 0;
  while (p < end && *p >= '0' && *p <= '9') v = v * 10 + static_cast<std::uint64_t>(*p++ - '0');
  return v;
}

void SkipSpaces(const char*& p, const char* end) {
  while (p < end && (*p == ' ' || *p == '\t')) ++p;
}

void SkipField(const char*& p, const char* end) {
  while (p < end && *p != ' ' && *p != '\t') ++p;
}

// "start-end perms offset dev inode path"
std::size_t ParseMaps(const char* text, std::size_t size, Mapping* out, std::size_t capacity) {
  std::size_t count = 0;
  const char* p = text;
  const char* const text_end = text + size;
  // Each line is parsed within its own bounds, so a short line cannot pull fields from the next
  // one. For "1000-3000 r-xp 00001000 08:01 42 /bin/x" the result is start 0x1000, end 0x3000,
  // readable and executable, offset 0x1000, inode 42 and the path "/bin/x". Lines beyond capacity
  // are ignored.
  while (p < text_end && count < capacity) {
    const char* line_end = p;
    while (line_end < text_end && *line_end != '\n') ++line_end;
    Mapping m{};
    m.start = ParseHex(p, line_end);
    if (p < line_end && *p == '-') ++p;
    m.end = ParseHex(p, line_end);
    SkipSpaces(p, line_end);
    if (line_end - p >= 4) {
      m.readable = p[0] == 'r';
      m.writable = p[1] == 'w';
      m.executable = p[2] == 'x';
    }
    SkipField(p, line_end);
    SkipSpaces(p, line_end);
    m.offset = ParseHex(p, line_end);
    SkipSpaces(p, line_end);
    SkipField(p, line_end);  // device
    SkipSpaces(p, line_end);
    m.inode = ParseDecimal(p, line_end);
    SkipSpaces(p, line_end);
    // The rest of the line is the path, blanks included, which is why it is not read with
    // SkipField.
    m.path = p;
    m.path_length = static_cast<std::size_t>(line_end - p);
    // An empty or reversed range, as a malformed line yields, is dropped, so users of the array
    // can rely on end being above start.
    if (m.end > m.start) out[count++] = m;
    p = line_end < text_end ? line_end + 1 : line_end;
  }
  return count;
}

// The end address is exclusive, so an address equal to it belongs to the following mapping if
// there is one. Returns null when no mapping holds the address.
const Mapping* FindMapping(const Mapping* maps, std::size_t count, std::uintptr_t address) {
  for (std::size_t i = 0; i < count; ++i)
    if (address >= maps[i].start && address < maps[i].end) return &maps[i];
  return nullptr;
}

// The stack memory of a thread: the readable, writable mapping that holds its
// stack pointer. A stack that overflowed leaves its pointer below the lowest
// stack page, in no mapping (the main thread) or in an unreadable guard page
// (other threads); the stack is then the mapping right above it.
const Mapping* FindStack(const Mapping* maps, std::size_t count, std::uintptr_t address) {
  // The plain case comes first: a stack pointer inside readable and writable memory settles the
  // matter without looking at neighbours.
  const Mapping* holding = FindMapping(maps, count, address);
  if (holding != nullptr && holding->readable && holding->writable) return holding;
  const Mapping* best = nullptr;
  // Picks the nearest usable mapping above the pointer, but at most 64 KiB away, so that a wild
  // pointer is not matched to unrelated memory. With the pointer at 0x7f000000f000 and a stack
  // starting at 0x7f0000010000 the distance is 0x1000 and that stack is taken.
  for (std::size_t i = 0; i < count; ++i)
    if (maps[i].start > address && maps[i].start - address <= kStackGap && maps[i].readable && maps[i].writable &&
        (best == nullptr || maps[i].start < best->start))
      best = &maps[i];
  return best;
}

// ----------------------------------------------------------------- threads

struct ThreadState {
  pid_t tid;
  // Set by CaptureOtherThread once the stop has succeeded. It stays false for the crashed thread,
  // which is never traced, and DetachThread then does nothing.
  bool attached;
  int pending_signal;  // a signal the stop consumed, given back on detach
  // A complete CONTEXT_AMD64 record, ready to be copied into the file.
  std::uint8_t context[md::kContextAmd64Size];
  std::uint64_t stack_pointer;
};

// Stops a thread of the dumped process without sending it a signal.
bool AttachThread(ThreadState& t) {
  // PTRACE_SEIZE attaches without stopping and PTRACE_INTERRUPT then asks for the stop, so both
  // must succeed before there is anything to wait for.
  if (sys::Ptrace(PTRACE_SEIZE, t.tid, nullptr, nullptr) != 0) return false;
  if (sys::Ptrace(PTRACE_INTERRUPT, t.tid, nullptr, nullptr) != 0) {
    sys::Ptrace(PTRACE_DETACH, t.tid, nullptr, nullptr);
    return false;
  }
  // A thread stuck in an uninterruptible wait is given two seconds.
  for (int waited = 0; waited < 2000; ++waited) {
    int status = 0;
    // __WALL is needed to wait for threads made by clone, whatever their exit signal. WNOHANG
    // turns the wait into a poll, so that the loop count can bound it at one millisecond a round.
    const pid_t r = sys::WaitPid(t.tid, &status, __WALL | WNOHANG);
    if (r == t.tid) {
      if (!WIFSTOPPED(status)) return false;  // it ended meanwhile
      // The requested stop carries an event number above bit 16, while a signal that got there
      // first does not. Status 0x80057f has event 0x80 and leaves nothing pending; status 0x0a7f
      // means that signal 10 was about to be delivered, and it is kept so that the thread does not
      // lose it.
      const int sig = WSTOPSIG(status);
      const bool event_stop = (status >> 16) != 0;
      t.pending_signal = event_stop ? 0 : sig;
      return true;
    }
    if (r < 0) return false;
    sys::SleepMs(1);
  }
  sys::Ptrace(PTRACE_DETACH, t.tid, nullptr, nullptr);
  return false;
}

void DetachThread(const ThreadState& t) {
  if (!t.attached) return;
  // The last ptrace argument is the signal to deliver as the thread resumes; zero resumes it
  // without one.
  sys::Ptrace(PTRACE_DETACH, t.tid, nullptr, reinterpret_cast<void*>(static_cast<long>(t.pending_signal)));
}

// Reads the thread ids from the entries of /proc/<pid>/task and returns how many were stored. A
// directory that cannot be opened gives zero, and the dump then holds just the crashed thread.
std::size_t ListThreads(pid_t pid, Arena& arena, pid_t* out, std::size_t capacity) {
  char path[64];
  ProcPath(path, pid, "task");
  const int fd = sys::Open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;
  char* buffer = static_cast<char*>(arena.Alloc(32768));
  std::size_t count = 0;
  if (buffer != nullptr) {
    for (;;) {
      // One call returns a batch of variable-length entries; zero marks the end of the directory
      // and a negative value an error, and both end the listing.
      const long n = sys::Call(SYS_getdents64, fd, reinterpret_cast<long>(buffer), 32768);
      if (n <= 0) break;
      for (long off = 0; off < n;) {
        // struct linux_dirent64: u64 ino, s64 off, u16 reclen, u8 type, name
        std::uint16_t reclen;
        std::memcpy(&reclen, buffer + off + 16, sizeof reclen);
        const char* name = buffer + off + 19;
        std::uint64_t tid = 0;
        bool numeric = name[0] != '\0';
        // An entry counts when its whole name is digits, which leaves out "." and "..".
        for (const char* c = name; *c; ++c) {
          if (*c < '0' || *c > '9') {
            numeric = false;
            break;
          }
          tid = tid * 10 + static_cast<std::uint64_t>(*c - '0');
        }
        if (numeric && count < capacity) out[count++] = static_cast<pid_t>(tid);
        // The record length includes the padding after the name, so it is the way to reach the
        // next entry.
        off += reclen;
      }
    }
  }
  sys::Close(fd);
  return count;
}

// ----------------------------------------------------------------- context

void Put16(std::uint8_t* p, std::uint16_t v) { std::memcpy(p, &v, 2); }
void Put32(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }
void Put64(std::uint8_t* p, std::uint64_t v) { std::memcpy(p, &v, 8); }

// Common form of the two register sources, ptrace and the signal context, so that FillContext
// alone knows the layout of the record. r[0] to r[7] stand for r8 to r15.
struct GeneralRegisters {
  std::uint64_t rax, rbx, rcx, rdx, rsi, rdi, rbp, rsp, r[8], rip, eflags;
  std::uint16_t cs, ds, es, fs, gs, ss;
};

void FillContext(std::uint8_t* ctx, const GeneralRegisters& g, const std::uint8_t* fxsave) {
  // Clearing the record first makes the fields that are not set below, such as the debug
  // registers, read as zero.
  std::memset(ctx, 0, md::kContextAmd64Size);
  Put32(ctx + md::ctx::kContextFlags, md::kContextFull | md::kContextSegments);
  Put16(ctx + md::ctx::kSegCs, g.cs);
  Put16(ctx + md::ctx::kSegDs, g.ds);
  Put16(ctx + md::ctx::kSegEs, g.es);
  Put16(ctx + md::ctx::kSegFs, g.fs);
  Put16(ctx + md::ctx::kSegGs, g.gs);
  Put16(ctx + md::ctx::kSegSs, g.ss);
  Put32(ctx + md::ctx::kEFlags, static_cast<std::uint32_t>(g.eflags));
  Put64(ctx + md::ctx::kRax, g.rax);
  Put64(ctx + md::ctx::kRcx, g.rcx);
  Put64(ctx + md::ctx::kRdx, g.rdx);
  Put64(ctx + md::ctx::kRbx, g.rbx);
  Put64(ctx + md::ctx::kRsp, g.rsp);
  Put64(ctx + md::ctx::kRbp, g.rbp);
  Put64(ctx + md::ctx::kRsi, g.rsi);
  Put64(ctx + md::ctx::kRdi, g.rdi);
  for (int i = 0; i < 8; ++i) Put64(ctx + md::ctx::kR8 + 8 * i, g.r[i]);
  Put64(ctx + md::ctx::kRip, g.rip);
  // Without a floating-point image the save area and MXCSR stay zero. With one, MXCSR is stored
  // twice, inside the image and in its own field.
  if (fxsave != nullptr) {
    std::memcpy(ctx + md::ctx::kFltSave, fxsave, md::ctx::kFltSaveSize);
    std::uint32_t mxcsr;
    std::memcpy(&mxcsr, fxsave + 24, 4);  // MXCSR sits at byte 24 of the FXSAVE image
    Put32(ctx + md::ctx::kMxCsr, mxcsr);
  }
}

void ContextFromPtrace(std::uint8_t* ctx, const user_regs_struct& r, const user_fpregs_struct* fp) {
  GeneralRegisters g{};
  g.rax = r.rax;
  g.rbx = r.rbx;
  g.rcx = r.rcx;
  g.rdx = r.rdx;
  g.rsi = r.rsi;
  g.rdi = r.rdi;
  g.rbp = r.rbp;
  g.rsp = r.rsp;
  g.r[0] = r.r8;
  g.r[1] = r.r9;
  g.r[2] = r.r10;
  g.r[3] = r.r11;
  g.r[4] = r.r12;
  g.r[5] = r.r13;
  g.r[6] = r.r14;
  g.r[7] = r.r15;
  g.rip = r.rip;
  g.eflags = r.eflags;
  g.cs = static_cast<std::uint16_t>(r.cs);
  g.ds = static_cast<std::uint16_t>(r.ds);
  g.es = static_cast<std::uint16_t>(r.es);
  g.fs = static_cast<std::uint16_t>(r.fs);
  g.gs = static_cast<std::uint16_t>(r.gs);
  g.ss = static_cast<std::uint16_t>(r.ss);
  // On x86-64 user_fpregs_struct has the layout of the 512-byte FXSAVE image, so it can be passed
  // on as bytes.
  FillContext(ctx, g, fp != nullptr ? reinterpret_cast<const std::uint8_t*>(fp) : nullptr);
}

void ContextFromUcontext(std::uint8_t* ctx, const ucontext_t& uc, const std::uint8_t* fxsave) {
  // The signal context has no slots for ds and es, so these two stay at the zero set by the
  // initialiser.
  const greg_t* r = uc.uc_mcontext.gregs;
  GeneralRegisters g{};
  g.rax = static_cast<std::uint64_t>(r[REG_RAX]);
  g.rbx = static_cast<std::uint64_t>(r[REG_RBX]);
  g.rcx = static_cast<std::uint64_t>(r[REG_RCX]);
  g.rdx = static_cast<std::uint64_t>(r[REG_RDX]);
  g.rsi = static_cast<std::uint64_t>(r[REG_RSI]);
  g.rdi = static_cast<std::uint64_t>(r[REG_RDI]);
  g.rbp = static_cast<std::uint64_t>(r[REG_RBP]);
  g.rsp = static_cast<std::uint64_t>(r[REG_RSP]);
  g.r[0] = static_cast<std::uint64_t>(r[REG_R8]);
  g.r[1] = static_cast<std::uint64_t>(r[REG_R9]);
  g.r[2] = static_cast<std::uint64_t>(r[REG_R10]);
  g.r[3] = static_cast<std::uint64_t>(r[REG_R11]);
  g.r[4] = static_cast<std::uint64_t>(r[REG_R12]);
  g.r[5] = static_cast<std::uint64_t>(r[REG_R13]);
  g.r[6] = static_cast<std::uint64_t>(r[REG_R14]);
  g.r[7] = static_cast<std::uint64_t>(r[REG_R15]);
  g.rip = static_cast<std::uint64_t>(r[REG_RIP]);
  g.eflags = static_cast<std::uint64_t>(r[REG_EFL]);
  // cs, gs, fs and ss share one slot, 16 bits each.
  const std::uint64_t segments = static_cast<std::uint64_t>(r[REG_CSGSFS]);
  // A slot value of 0x002b000000000033 gives cs 0x33, gs 0, fs 0 and ss 0x2b.
  g.cs = static_cast<std::uint16_t>(segments & 0xffff);
  g.gs = static_cast<std::uint16_t>((segments >> 16) & 0xffff);
  g.fs = static_cast<std::uint16_t>((segments >> 32) & 0xffff);
  g.ss = static_cast<std::uint16_t>((segments >> 48) & 0xffff);
  FillContext(ctx, g, fxsave);
}

// ------------------------------------------------------------------ output

// The dump file: records are placed one after another, 8-byte aligned, and
// patched in place once their contents are known.
class DumpFile {
 public:
  // Records begin at start, which leaves the bytes before it free for the header and directory
  // written at the end.
  DumpFile(int fd, std::uint32_t start) : fd_(fd), position_(start) {}

  bool ok() const { return ok_; }

  // Claims space without writing it: a position of 33 is rounded to 40, and 10 bytes from there
  // move the position to 50. Offsets in the format have 32 bits, so a record that would end beyond
  // that limit marks the file as failed and returns 0. The position itself is kept in 64 bits so
  // that this sum cannot wrap.
  std::uint32_t Reserve(std::size_t size) {
    const std::uint64_t rva = (position_ + 7) & ~static_cast<std::uint64_t>(7);
    if (rva + size > 0xffffffffull) {
      ok_ = false;
      return 0;
    }
    position_ = rva + size;
    return static_cast<std::uint32_t>(rva);
  }

  // Writes at an absolute offset and leaves position_ alone, so a list can be filled in after the
  // data it points to. Once ok_ is false it stays false and later writes do nothing, which lets
  // callers skip checking each step.
  void WriteAt(std::uint32_t rva, const void* data, std::size_t size) {
    if (ok_ && size > 0 && !sys::PWriteAll(fd_, data, size, rva)) ok_ = false;
  }

  std::uint32_t Append(const void* data, std::size_t size) {
    const std::uint32_t rva = Reserve(size);
    WriteAt(rva, data, size);
    return rva;
  }

  // Copies memory of the dumped process into the file.
  std::uint32_t AppendTarget(pid_t pid, std::uintptr_t address, std::size_t size, char* scratch) {
    const std::uint32_t rva = Reserve(size);
    // Works in pieces so that a large block needs no buffer of its own; scratch must hold
    // kCopyChunk bytes. Unreadable parts arrive as zeros from ReadTarget, so the block keeps its
    // length.
    for (std::size_t done = 0; ok_ && done < size;) {
      std::size_t chunk = size - done;
      if (chunk > kCopyChunk) chunk = kCopyChunk;
      ReadTarget(pid, address + done, scratch, chunk);
      WriteAt(static_cast<std::uint32_t>(rva + done), scratch, chunk);
      done += chunk;
    }
    return rva;
  }

  // MINIDUMP_STRING: byte length, then UTF-16LE text and a zero unit.
  std::uint32_t AppendString(const char* utf8, std::size_t length, Arena& arena) {
    // An input byte yields at most one unit, since a four-byte sequence makes two, so this leaves
    // room for the text and its terminator.
    std::uint16_t* units = arena.AllocArray<std::uint16_t>(length * 2 + 2);
    if (units == nullptr) {
      ok_ = false;
      return 0;
    }
    std::size_t n = 0;
    for (std::size_t i = 0; i < length;) {
      const unsigned char c = static_cast<unsigned char>(utf8[i]);
      // Starts as the replacement character, which is what a stray continuation byte or an
      // impossible lead byte turns into.
      std::uint32_t cp = 0xfffd;
      std::size_t extra = 0;
      if (c < 0x80)
        cp = c;
      else if ((c & 0xe0) == 0xc0)
        cp = c & 0x1f, extra = 1;
      else if ((c & 0xf0) == 0xe0)
        cp = c & 0x0f, extra = 2;
      else if ((c & 0xf8) == 0xf0)
        cp = c & 0x07, extra = 3;
      ++i;
      for (std::size_t k = 0; k < extra; ++k, ++i) {
        // A missing continuation byte ends the sequence without being consumed, so decoding
        // resumes at that byte: 0xc3 followed by "A" gives U+FFFD and then "A".
        if (i >= length || (static_cast<unsigned char>(utf8[i]) & 0xc0) != 0x80) {
          cp = 0xfffd;
          break;
        }
        cp = (cp << 6) | (static_cast<unsigned char>(utf8[i]) & 0x3f);
      }
      if (cp >= 0x10000 && cp <= 0x10ffff) {
        // Code points above 0xffff become a surrogate pair: U+1F600 less 0x10000 is 0xf600, whose
        // upper bits 0x3d give 0xd83d and whose lower bits 0x200 give 0xde00.
        cp -= 0x10000;
        units[n++] = static_cast<std::uint16_t>(0xd800 + (cp >> 10));
        units[n++] = static_cast<std::uint16_t>(0xdc00 + (cp & 0x3ff));
      } else {
        units[n++] = static_cast<std::uint16_t>(cp > 0xffff ? 0xfffd : cp);
      }
    }
    units[n] = 0;
    // The stored length leaves out the zero unit, though space is reserved for it: "ab" has length
    // 4 and takes 4 + 4 + 2 = 10 bytes.
    const std::uint32_t bytes = static_cast<std::uint32_t>(n * 2);
    const std::uint32_t rva = Reserve(4 + bytes + 2);
    WriteAt(rva, &bytes, 4);
    WriteAt(rva + 4, units, bytes + 2);
    return rva;
  }

 private:
  int fd_;
  std::uint64_t position_;
  bool ok_ = true;
};

// Where a block lies in the file: its size and its offset from the start. PutLocation writes the
// two in this order, as the format expects.
struct Location {
  std::uint32_t size = 0;
  std::uint32_t rva = 0;
};

void PutLocation(std::uint8_t* p, Location l) {
  Put32(p, l.size);
  Put32(p + 4, l.rva);
}

// ---------------------------------------------------------------- modules

struct Module {
  // Address range from the first mapping of the file to the end of its last one. Other mappings
  // may lie between them.
  std::uintptr_t base;
  std::uintptr_t end;
  // A slice of the maps text, like Mapping::path, without a terminator.
  const char* path;
  std::size_t path_length;
  std::uint8_t build_id[kMaxBuildId];
  std::size_t build_id_length;
};

// The GNU build id from the loaded image's note segments; when there is none,
// a digest of the first page of its code stands in, so that the module still
// has a stable identifier.
void ReadBuildId(pid_t pid, Module& m, const Mapping* maps, std::size_t map_count, char* scratch) {
  m.build_id_length = 0;
  Elf64_Ehdr eh;
  // The limit of 256 program headers keeps the table within the first part of scratch. Anything
  // that does not look like a 64-bit ELF header goes straight to the digest below.
  if (ReadTarget(pid, m.base, &eh, sizeof eh) == sizeof eh && std::memcmp(eh.e_ident, ELFMAG, SELFMAG) == 0 &&
      eh.e_ident[EI_CLASS] == ELFCLASS64 && eh.e_phentsize == sizeof(Elf64_Phdr) && eh.e_phnum > 0 &&
      eh.e_phnum <= 256) {
    Elf64_Phdr* ph = reinterpret_cast<Elf64_Phdr*>(scratch);
    ReadTarget(pid, m.base + eh.e_phoff, ph, sizeof(Elf64_Phdr) * eh.e_phnum);
    std::uintptr_t bias = 0;
    for (int i = 0; i < eh.e_phnum; ++i) {
      if (ph[i].p_type == PT_LOAD) {
        // A position-independent image has addresses relative to its load address, so the bias is
        // the base less the first loadable segment's address rounded down to a page. With a base
        // of 0x7f0000000000 and a first address of 0 the bias is 0x7f0000000000. An image with
        // fixed addresses keeps a bias of zero.
        if (eh.e_type == ET_DYN) bias = m.base - (ph[i].p_vaddr & ~static_cast<std::uint64_t>(kPageSize - 1));
        break;
      }
    }
    // The notes go behind the room kept for 256 headers, because the loop still reads ph while it
    // works through them.
    char* note = scratch + sizeof(Elf64_Phdr) * 256;
    for (int i = 0; i < eh.e_phnum && m.build_id_length == 0; ++i) {
      if (ph[i].p_type != PT_NOTE) continue;
      std::size_t size = ph[i].p_memsz;
      if (size > 4096) size = 4096;
      ReadTarget(pid, bias + ph[i].p_vaddr, note, size);
      // A note has a 12-byte header, then name and content, each padded to 4 bytes. For "GNU" with
      // its terminator and a 20-byte id at offset 0 the name is at 12, the id at 16 and the next
      // note at 36. A note that runs past the bytes read ends the search in this segment.
      for (std::size_t off = 0; off + 12 <= size;) {
        std::uint32_t namesz, descsz, type;
        std::memcpy(&namesz, note + off, 4);
        std::memcpy(&descsz, note + off + 4, 4);
        std::memcpy(&type, note + off + 8, 4);
        const std::size_t name_at = off + 12;
        const std::size_t desc_at = name_at + ((namesz + 3u) & ~3u);
        const std::size_t next = desc_at + ((descsz + 3u) & ~3u);
        if (next > size) break;
        if (type == NT_GNU_BUILD_ID && namesz == 4 && std::memcmp(note + name_at, "GNU", 4) == 0 && descsz > 0) {
          // A longer id is cut to the size of the buffer, so that the length stays valid for
          // WriteModuleList as well.
          m.build_id_length = descsz > kMaxBuildId ? kMaxBuildId : descsz;
          std::memcpy(m.build_id, note + desc_at, m.build_id_length);
          break;
        }
        off = next;
      }
    }
  }
  if (m.build_id_length != 0) return;

  // The base page serves as the source when the module has no executable mapping.
  std::uintptr_t text = m.base;
  for (std::size_t i = 0; i < map_count; ++i) {
    if (maps[i].executable && maps[i].start >= m.base && maps[i].start < m.end) {
      text = maps[i].start;
      break;
    }
  }
  ReadTarget(pid, text, scratch, kPageSize);
  std::memset(m.build_id, 0, 16);
  // Folds the page into 16 bytes by exclusive or: bytes 0, 16, 32 and so on up to 4080 go into the
  // first one. The same page contents give the same identifier.
  for (std::size_t i = 0; i < kPageSize; ++i) m.build_id[i % 16] ^= static_cast<std::uint8_t>(scratch[i]);
  m.build_id_length = 16;
}

std::size_t CollectModules(pid_t pid, const Mapping* maps, std::size_t map_count, const char* exe,
                           std::size_t exe_length, Module* out, std::size_t capacity, char* scratch) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < map_count && count < capacity; ++i) {
    const Mapping& m = maps[i];
    // A module starts where a file is mapped from its beginning, since that is where the ELF
    // header lies. Names such as "[vdso]" do not begin with a slash and are skipped.
    if (m.offset != 0 || !m.readable || m.path_length == 0 || m.path[0] != '/') continue;
    char magic[4];
    if (ReadTarget(pid, m.start, magic, 4) != 4 || std::memcmp(magic, ELFMAG, SELFMAG) != 0) continue;
    Module mod{};
    mod.base = m.start;
    mod.end = m.end;
    mod.path = m.path;
    mod.path_length = m.path_length;
    // Extends the module over later mappings of the same file. A file mapped at 0x1000-0x2000 from
    // offset 0 and at 0x2000-0x5000 from offset 0x1000 becomes one module from 0x1000 to 0x5000.
    // Anonymous memory in between does not end the search.
    for (std::size_t j = i + 1; j < map_count; ++j) {
      const Mapping& n = maps[j];
      const bool same_file = n.inode == m.inode && Equal(n.path, n.path_length, m.path, m.path_length);
      if (same_file && n.offset == 0) break;  // the same file loaded once more
      if (same_file) mod.end = n.end;
    }
    ReadBuildId(pid, mod, maps, map_count, scratch);
    // The executable goes first: readers take the first module as the main one.
    if (exe_length > 0 && Equal(m.path, m.path_length, exe, exe_length) && count > 0) {
      // Shifts the modules found so far up by one, which keeps their order; the loop condition
      // guarantees the free slot at the end. Without a known executable path the modules stay in
      // map order.
      for (std::size_t k = count; k > 0; --k) out[k] = out[k - 1];
      out[0] = mod;
    } else {
      out[count] = mod;
    }
    ++count;
  }
  return count;
}

// ------------------------------------------------------------- system info

void CpuId(unsigned leaf, unsigned regs[4]) { __cpuid(leaf, regs[0], regs[1], regs[2], regs[3]); }

// Reads one number and steps over the dot behind it, so successive calls on "5.15.0-91" return 5,
// 15 and 0. A missing part gives 0 and leaves p where it is.
std::uint32_t ParseVersionPart(const char*& p) {
  std::uint32_t v = 0;
  while (*p >= '0' && *p <= '9') v = v * 10 + static_cast<std::uint32_t>(*p++ - '0');
  if (*p == '.') ++p;
  return v;
}

void AppendText(char* out, std::size_t& n, std::size_t cap, const char* text) {
  // Stops one short of the capacity to keep room for the terminator, so text that does not fit is
  // cut. n is the running length and carries over from call to call.
  for (const char* p = text; *p && n + 1 < cap; ++p) out[n++] = *p;
  out[n] = '\0';
}

// Field number `field` (1-based, as in proc(5)) of /proc/<pid>/stat; the
// command name in parentheses may hold blanks, so counting starts after it.
std::uint64_t StatField(const char* stat, std::size_t size, int field) {
  const char* end = stat + size;
  // Searches for the closing parenthesis from the end, because the command name may contain one
  // itself.
  const char* p = end;
  while (p > stat && p[-1] != ')') --p;
  if (p == stat) return 0;
  // The name is field 2, so the first one behind it becomes 3. In "12 (a b) S 1 7" a request for
  // field 4 passes over S and returns 1. Fields are read as decimal numbers; one that is missing
  // gives 0.
  int index = 2;
  while (p < end) {
    SkipSpaces(p, end);
    if (++index == field) return ParseDecimal(p, end);
    SkipField(p, end);
  }
  return 0;
}

std::uint32_t Protection(const Mapping& m) {
  // The page constants used here have no write-only form, so a writable mapping is reported as
  // readable too. "r-xp" becomes 0x20 and "rw-p" becomes 0x04.
  if (!m.readable && !m.writable && !m.executable) return md::kPageNoAccess;
  if (m.executable)
    return m.writable ? md::kPageExecuteReadWrite : (m.readable ? md::kPageExecuteRead : md::kPageExecute);
  return m.writable ? md::kPageReadWrite : md::kPageReadOnly;
}

// ------------------------------------------------------------------ streams

// What the dump is made of, gathered before anything is written: the stopped
// threads (the crashed or requesting one first), the memory map and the
// loaded modules.
struct Snapshot {
  // Refers to the caller's request, which must outlive the snapshot. The text and the arrays below
  // live in the arena.
  const DumpRequest* request;
  pid_t pid;
  Arena* arena;
  char* scratch;  // kCopyChunk bytes
  // Entry 0 is the thread named in the request; WriteException and WriteThreadList depend on that.
  ThreadState* threads;
  std::size_t thread_count;
  const char* maps_text;
  std::size_t maps_size;
  const Mapping* maps;
  std::size_t map_count;
  const Module* modules;
  std::size_t module_count;
};

// The crashed thread, from the context its signal handler received.
void CaptureCrashedThread(const DumpRequest& request, ThreadState& t) {
  t = ThreadState{};
  t.tid = request.thread_id;
  ucontext_t uc;
  std::memset(&uc, 0, sizeof uc);
  // The context lies in the dumped process, so it is copied from there by address and not
  // dereferenced.
  ReadTarget(request.pid, request.ucontext_address, &uc, sizeof uc);
  std::uint8_t fxsave[md::ctx::kFltSaveSize];
  const bool has_fp = uc.uc_mcontext.fpregs != nullptr;
  // The saved pointer to the floating-point state is an address in the dumped process too, so the
  // image needs a read of its own.
  if (has_fp) ReadTarget(request.pid, reinterpret_cast<std::uintptr_t>(uc.uc_mcontext.fpregs), fxsave, sizeof fxsave);
  ContextFromUcontext(t.context, uc, has_fp ? fxsave : nullptr);
  t.stack_pointer = static_cast<std::uint64_t>(uc.uc_mcontext.gregs[REG_RSP]);
}

// Stops another thread and reads its registers; false when it cannot.
bool CaptureOtherThread(pid_t tid, ThreadState& t) {
  t = ThreadState{};
  t.tid = tid;
  if (!AttachThread(t)) return false;
  // Must be set before the register read, since DetachThread ignores a thread that is not marked
  // as attached and would leave this one stopped.
  t.attached = true;
  user_regs_struct regs;
  user_fpregs_struct fpregs;
  if (sys::Ptrace(PTRACE_GETREGS, t.tid, nullptr, &regs) != 0) {
    DetachThread(t);
    return false;
  }
  // Missing floating-point registers do not cost the thread: its general registers are still
  // enough to walk the stack.
  const bool has_fp = sys::Ptrace(PTRACE_GETFPREGS, t.tid, nullptr, &fpregs) == 0;
  ContextFromPtrace(t.context, regs, has_fp ? &fpregs : nullptr);
  t.stack_pointer = regs.rsp;
  return true;
}

// Stops every other thread first, so that their registers and stacks agree
// with the rest of the dump.
bool TakeSnapshot(const DumpRequest& request, Arena& arena, Snapshot& snap) {
  snap.request = &request;
  snap.pid = request.pid;
  snap.arena = &arena;
  snap.scratch = static_cast<char*>(arena.Alloc(kCopyChunk));
  pid_t* tids = arena.AllocArray<pid_t>(kMaxThreads);
  snap.threads = arena.AllocArray<ThreadState>(kMaxThreads + 1);
  // The one way to fail, and it comes before any thread is stopped, so the caller has nothing to
  // detach. Later shortages lead to empty lists in the dump instead.
  if (snap.scratch == nullptr || tids == nullptr || snap.threads == nullptr) return false;
  // Threads are listed once, so one that starts after this point is not in the dump.
  const std::size_t listed = ListThreads(snap.pid, arena, tids, kMaxThreads);
  CaptureCrashedThread(request, snap.threads[0]);
  snap.thread_count = 1;
  // The count grows only on success, so a thread that ended or could not be stopped has its slot
  // reused by the next one. The requesting thread is left out because slot 0 already holds it.
  for (std::size_t i = 0; i < listed; ++i)
    if (tids[i] != request.thread_id && CaptureOtherThread(tids[i], snap.threads[snap.thread_count]))
      ++snap.thread_count;

  char path[64];
  ProcPath(path, snap.pid, "maps");
  // Read after the threads have stopped, so that the map matches the stacks and registers captured
  // with it.
  snap.maps_text = ReadProcFile(arena, path, kMaxMapsText, &snap.maps_size);
  Mapping* maps = arena.AllocArray<Mapping>(kMaxMappings);
  snap.maps = maps;
  snap.map_count = (snap.maps_text != nullptr && maps != nullptr)
                       ? ParseMaps(snap.maps_text, snap.maps_size, maps, kMaxMappings)
                       : 0;

  char exe[4096];
  ProcPath(path, snap.pid, "exe");
  // readlink adds no terminator, hence the byte held back and the line that sets it below. If the
  // link cannot be read the length becomes zero and CollectModules moves no module to the front.
  long exe_length = sys::Call(SYS_readlink, reinterpret_cast<long>(path), reinterpret_cast<long>(exe), sizeof exe - 1);
  if (exe_length < 0) exe_length = 0;
  exe[exe_length] = '\0';
  Module* modules = arena.AllocArray<Module>(kMaxModules);
  snap.modules = modules;
  snap.module_count = modules != nullptr
                          ? CollectModules(snap.pid, snap.maps, snap.map_count, exe,
                                           static_cast<std::size_t>(exe_length), modules, kMaxModules, snap.scratch)
                          : 0;
  return true;
}

// Where a thread's stack is captured from: the stack pointer (less the red
// zone) up to the end of its stack mapping, at most kMaxStackBytes.
void StackRange(const Snapshot& snap, std::uint64_t stack_pointer, std::uintptr_t* start, std::size_t* size) {
  *start = stack_pointer;
  *size = 0;
  // The x86-64 ABI lets a function use 128 bytes below its stack pointer, so these are included.
  // For a pointer of 0x7ffd00001238 well inside its mapping the start is 0x7ffd000011b8, rounded
  // down to 0x7ffd000011b0. A pointer below the mapping, as after an overflow, starts at the first
  // byte of the mapping.
  const Mapping* m = FindStack(snap.maps, snap.map_count, stack_pointer);
  // Without a stack the thread keeps its registers and an empty stack block at the stack pointer.
  if (m == nullptr) return;
  *start = stack_pointer >= m->start + kStackRedZone ? stack_pointer - kStackRedZone : m->start;
  *start &= ~static_cast<std::uintptr_t>(15);
  if (*start < m->start) *start = m->start;
  *size = m->end - *start;
  // The cut removes the highest addresses, so the most recent calls are the ones that remain.
  if (*size > kMaxStackBytes) *size = kMaxStackBytes;
}

// Thread list: count, records; each record points at its stack and context.
// The crashed thread's context is the one the exception stream names.
Location WriteThreadList(DumpFile& file, const Snapshot& snap, Location* crashed_context) {
  const std::uint32_t size = 4 + static_cast<std::uint32_t>(snap.thread_count) * md::kThreadSize;
  // The list is reserved in one piece before the stacks and contexts, because its records must be
  // contiguous while the data they point to follows. Three threads take 4 + 3 * 48 = 148 bytes.
  const std::uint32_t rva = file.Reserve(size);
  const std::uint32_t count32 = static_cast<std::uint32_t>(snap.thread_count);
  file.WriteAt(rva, &count32, 4);
  for (std::size_t i = 0; i < snap.thread_count; ++i) {
    const ThreadState& t = snap.threads[i];
    std::uintptr_t stack_start = 0;
    std::size_t stack_size = 0;
    StackRange(snap, t.stack_pointer, &stack_start, &stack_size);
    Location stack{static_cast<std::uint32_t>(stack_size), 0};
    stack.rva = file.AppendTarget(snap.pid, stack_start, stack_size, snap.scratch);
    Location context{md::kContextAmd64Size, file.Append(t.context, md::kContextAmd64Size)};
    // Hands the location on so that the exception stream can share this context; there is always a
    // first thread, so it gets set.
    if (i == 0) *crashed_context = context;

    // Suspend count, priorities and the thread environment block address stay zero.
    std::uint8_t record[md::kThreadSize] = {};
    Put32(record + 0, static_cast<std::uint32_t>(t.tid));
    Put64(record + 24, stack_start);
    PutLocation(record + 32, stack);
    PutLocation(record + 40, context);
    file.WriteAt(rva + 4 + static_cast<std::uint32_t>(i) * md::kThreadSize, record, sizeof record);
  }
  return Location{size, rva};
}

// Module list: count, records; names and CodeView records follow.
Location WriteModuleList(DumpFile& file, const Snapshot& snap) {
  const std::uint32_t size = 4 + static_cast<std::uint32_t>(snap.module_count) * md::kModuleSize;
  const std::uint32_t rva = file.Reserve(size);
  const std::uint32_t count32 = static_cast<std::uint32_t>(snap.module_count);
  file.WriteAt(rva, &count32, 4);
  for (std::size_t i = 0; i < snap.module_count; ++i) {
    const Module& m = snap.modules[i];
    // Name and identifier are appended before the record is written, since the record needs their
    // offsets.
    const std::uint32_t name_rva = file.AppendString(m.path, m.path_length, *snap.arena);
    std::uint8_t cv[4 + kMaxBuildId];
    Put32(cv, md::kCvSignatureElf);
    std::memcpy(cv + 4, m.build_id, m.build_id_length);
    // The size covers the signature and the bytes really present: a 20-byte build id makes a
    // record of 24 bytes.
    const std::uint32_t cv_size = static_cast<std::uint32_t>(4 + m.build_id_length);
    Location cv_location{cv_size, file.Append(cv, cv_size)};

    std::uint8_t record[md::kModuleSize] = {};
    Put64(record + 0, m.base);
    const std::uint64_t image_size = m.end - m.base;
    // The format has 32 bits for the image size, so a larger span is reported as the maximum
    // instead of wrapping to a small number.
    Put32(record + 8, image_size > 0xffffffffull ? 0xffffffffu : static_cast<std::uint32_t>(image_size));
    Put32(record + 20, name_rva);
    PutLocation(record + 76, cv_location);  // after base, size, checksum, time, name and VS_FIXEDFILEINFO
    file.WriteAt(rva + 4 + static_cast<std::uint32_t>(i) * md::kModuleSize, record, sizeof record);
  }
  return Location{size, rva};
}

struct Range {
  std::uintptr_t start;
  std::uintptr_t end;
};

// The registered application blocks in registration order. Readers reject a
// memory list whose ranges overlap or are empty, so each block is cut to the
// part that no earlier block holds (a block that contains an earlier one
// becomes the pieces around it) and empty ones are left out. Returns how many
// ranges *out holds.
std::size_t DisjointBlocks(const DumpRequest& request, Arena& arena, Range** out) {
  // Pieces begin and end at addresses where some block begins or ends. With n blocks there are at
  // most 2n such addresses, and disjoint pieces between them number at most 2n - 1, so this bound
  // is enough for each of the arrays.
  const std::size_t capacity = 2 * request.block_count + 2;
  Range* written = arena.AllocArray<Range>(capacity * 2);
  Range* pending = arena.AllocArray<Range>(capacity * 2);
  Range* next = arena.AllocArray<Range>(capacity * 2);
  *out = written;
  if (written == nullptr || pending == nullptr || next == nullptr) return 0;
  std::size_t written_count = 0;
  for (std::size_t i = 0; i < request.block_count; ++i) {
    const AppMemoryBlock& b = request.blocks[i];
    // Skips empty blocks and those whose end would wrap around the address space, since the
    // comparisons below need start to be less than end.
    if (b.length == 0 || b.address + b.length < b.address) continue;
    std::size_t pending_count = 1;
    pending[0] = Range{b.address, b.address + b.length};
    // Cuts the block against one written range after another. With [10, 20) written, the new block
    // [0, 30) becomes [0, 10) and [20, 30); a repeat of [10, 20) leaves no piece, and the loop
    // ends early.
    for (std::size_t w = 0; w < written_count && pending_count > 0; ++w) {
      std::size_t next_count = 0;
      for (std::size_t k = 0; k < pending_count; ++k) {
        const Range r = pending[k];
        const Range c = written[w];
        // Ends are exclusive, so ranges that merely touch do not overlap and both stay whole.
        if (c.end <= r.start || c.start >= r.end) {
          next[next_count++] = r;
          continue;
        }
        if (r.start < c.start) next[next_count++] = Range{r.start, c.start};
        if (c.end < r.end) next[next_count++] = Range{c.end, r.end};
      }
      for (std::size_t k = 0; k < next_count; ++k) pending[k] = next[k];
      pending_count = next_count;
    }
    // Pieces come out in ascending order; keep it.
    for (std::size_t k = 1; k < pending_count; ++k)
      for (std::size_t j = k; j > 0 && pending[j].start < pending[j - 1].start; --j) {
        const Range t = pending[j];
        pending[j] = pending[j - 1];
        pending[j - 1] = t;
      }
    for (std::size_t k = 0; k < pending_count && written_count < capacity * 2; ++k)
      written[written_count++] = pending[k];
  }
  return written_count;
}

// Memory list: the registered application blocks with their contents.
Location WriteMemoryList(DumpFile& file, const Snapshot& snap) {
  Range* ranges = nullptr;
  // If the arena is exhausted the count is zero and the stream is an empty list.
  const std::uint32_t count = static_cast<std::uint32_t>(DisjointBlocks(*snap.request, *snap.arena, &ranges));
  const std::uint32_t size = 4 + count * md::kMemoryDescriptorSize;
  const std::uint32_t rva = file.Reserve(size);
  file.WriteAt(rva, &count, 4);
  for (std::uint32_t i = 0; i < count; ++i) {
    const Range& r = ranges[i];
    const std::size_t length = r.end - r.start;
    // A range of 4 GiB or more does not fit the 32-bit size, but Reserve refuses it as well, so
    // the dump is then reported as failed.
    Location data{static_cast<std::uint32_t>(length), file.AppendTarget(snap.pid, r.start, length, snap.scratch)};
    std::uint8_t record[md::kMemoryDescriptorSize];
    Put64(record, r.start);
    PutLocation(record + 8, data);
    file.WriteAt(rva + 4 + i * md::kMemoryDescriptorSize, record, sizeof record);
  }
  return Location{size, rva};
}

// Exception: the signal, its code and the fault address.
Location WriteException(DumpFile& file, const Snapshot& snap, Location crashed_context) {
  std::uint8_t record[md::kExceptionStreamSize] = {};
  std::uint32_t code = md::kExceptionDumpRequested;
  std::uint32_t flags = 0;
  std::uint64_t address;  // the instruction unless a fault names an address
  // Takes the instruction pointer back out of the finished context of the first thread, which also
  // serves as the address for a dump made on request.
  std::memcpy(&address, snap.threads[0].context + md::ctx::kRip, 8);
  if (!snap.request->requested) {
    siginfo_t info;
    std::memset(&info, 0, sizeof info);
    ReadTarget(snap.pid, snap.request->siginfo_address, &info, sizeof info);
    code = static_cast<std::uint32_t>(info.si_signo);
    flags = static_cast<std::uint32_t>(info.si_code);
    // A positive code means that the kernel raised the signal for a fault, and then si_addr is
    // valid. For a signal sent by a process the same bytes hold the sender's ids, so the
    // instruction address is kept. A SIGSEGV from reading address 0 is reported with address 0.
    const bool fault =
        info.si_code > 0 && (info.si_signo == SIGSEGV || info.si_signo == SIGBUS || info.si_signo == SIGFPE ||
                             info.si_signo == SIGILL || info.si_signo == SIGTRAP);
    if (fault) address = reinterpret_cast<std::uintptr_t>(info.si_addr);
  }
  Put32(record + 0, static_cast<std::uint32_t>(snap.request->thread_id));
  Put32(record + 8, code);
  Put32(record + 12, flags);
  Put64(record + 24, address);
  // The location follows 8 bytes of thread id and alignment and the 152-byte exception record.
  PutLocation(record + 160, crashed_context);
  return Location{md::kExceptionStreamSize, file.Append(record, sizeof record)};
}

// System information: x86-64 Linux, the CPU and the kernel release.
Location WriteSystemInfo(DumpFile& file, const Snapshot& snap) {
  std::uint8_t record[md::kSystemInfoSize] = {};
  unsigned regs[4];
  CpuId(0, regs);
  // regs holds eax, ebx, ecx and edx in this order, while the vendor text is spread over ebx, edx
  // and ecx.
  const unsigned vendor[3] = {regs[1], regs[3], regs[2]};
  unsigned version = 0, features = 0, amd_features = 0;
  if (regs[0] >= 1) {
    CpuId(1, regs);
    version = regs[0];
    features = regs[3];
  }
  unsigned extended[4];
  CpuId(0x80000000u, extended);
  // The highest supported leaf is asked for first, as with leaf 0 above; an unsupported one would
  // return unrelated values.
  if (extended[0] >= 0x80000001u) {
    CpuId(0x80000001u, regs);
    amd_features = regs[3];
  }
  // The signature packs family, model and stepping with extension bits above them: 0x000906ea
  // gives family 6, model 0xe extended by 9 to 0x9e, and stepping 10. The extended family is added
  // just when the base family is 0xf.
  unsigned family = (version >> 8) & 0xf;
  unsigned model = (version >> 4) & 0xf;
  if (family == 0xf) family += (version >> 20) & 0xff;
  if (family >= 6) model |= ((version >> 16) & 0xf) << 4;
  const unsigned stepping = version & 0xf;

  cpu_set_t cpus;
  std::memset(&cpus, 0, sizeof cpus);
  unsigned processors = 0;
  // The raw call returns the number of mask bytes it filled in, so the bits of that many bytes are
  // counted. The result is the number of processors the process may run on, limited to what the
  // one-byte field can hold.
  const long got = sys::Call(SYS_sched_getaffinity, snap.pid, sizeof cpus, reinterpret_cast<long>(&cpus));
  if (got > 0)
    for (std::size_t i = 0; i < static_cast<std::size_t>(got); ++i)
      processors += static_cast<unsigned>(__builtin_popcount(reinterpret_cast<const unsigned char*>(&cpus)[i]));
  if (processors > 255) processors = 255;

  struct utsname uts;
  std::memset(&uts, 0, sizeof uts);
  sys::Call(SYS_uname, reinterpret_cast<long>(&uts));
  const char* release = uts.release;
  // The three calls share the moving pointer release, so their order matters; uts.release itself
  // is unchanged and goes into the text below in full.
  const std::uint32_t major = ParseVersionPart(release);
  const std::uint32_t minor = ParseVersionPart(release);
  const std::uint32_t build = ParseVersionPart(release);
  char csd[sizeof uts.sysname + sizeof uts.release + sizeof uts.version + sizeof uts.machine + 4];
  std::size_t n = 0;
  csd[0] = '\0';
  AppendText(csd, n, sizeof csd, uts.sysname);
  AppendText(csd, n, sizeof csd, " ");
  AppendText(csd, n, sizeof csd, uts.release);
  AppendText(csd, n, sizeof csd, " ");
  AppendText(csd, n, sizeof csd, uts.version);
  AppendText(csd, n, sizeof csd, " ");
  AppendText(csd, n, sizeof csd, uts.machine);
  const std::uint32_t csd_rva = file.AppendString(csd, Length(csd), *snap.arena);

  Put16(record + 0, md::kCpuArchitectureAmd64);
  Put16(record + 2, static_cast<std::uint16_t>(family));
  // Model in the high byte, stepping in the low one: model 0x9e with stepping 10 is stored as
  // 0x9e0a.
  Put16(record + 4, static_cast<std::uint16_t>((model << 8) | stepping));
  record[6] = static_cast<std::uint8_t>(processors);
  Put32(record + 8, major);
  Put32(record + 12, minor);
  Put32(record + 16, build);
  Put32(record + 20, md::kOsLinux);
  Put32(record + 24, csd_rva);
  Put32(record + 32, vendor[0]);
  Put32(record + 36, vendor[1]);
  Put32(record + 40, vendor[2]);
  Put32(record + 44, version);
  Put32(record + 48, features);
  Put32(record + 52, amd_features);
  return Location{md::kSystemInfoSize, file.Append(record, sizeof record)};
}

// Misc information: the process id and its start and CPU times.
Location WriteMiscInfo(DumpFile& file, const Snapshot& snap) {
  std::uint8_t record[md::kMiscInfoSize] = {};
  std::uint32_t flags = md::kMiscProcessId;
  char path[64];
  ProcPath(path, snap.pid, "stat");
  std::size_t stat_size = 0;
  const char* stat = ReadProcFile(*snap.arena, path, 4096, &stat_size);
  std::size_t system_size = 0;
  const char* system = ReadProcFile(*snap.arena, "/proc/stat", 1u << 20, &system_size);
  std::uint64_t boot_time = 0;
  // Looks for the boot time at the start of each line. If the file could not be read, system is
  // null and the loop does not run.
  for (const char* p = system; p != nullptr && p < system + system_size;) {
    if (system + system_size - p > 6 && std::memcmp(p, "btime ", 6) == 0) {
      p += 6;
      boot_time = ParseDecimal(p, system + system_size);
      break;
    }
    while (p < system + system_size && *p != '\n') ++p;
    ++p;
  }
  // The times are written and flagged together; without them the flags announce the process id
  // alone, so the zeros are not taken for real values.
  if (stat != nullptr && boot_time != 0) {
    flags |= md::kMiscProcessTimes;
    // Field 22 is the start in ticks since boot: with a boot time of 1000000 and 12345 ticks the
    // process started at 1000123 seconds. Fields 14 and 15 are user and system time in the same
    // unit, and division drops the fraction.
    Put32(record + 12, static_cast<std::uint32_t>(boot_time + StatField(stat, stat_size, 22) / kClockTicksPerSecond));
    Put32(record + 16, static_cast<std::uint32_t>(StatField(stat, stat_size, 14) / kClockTicksPerSecond));
    Put32(record + 20, static_cast<std::uint32_t>(StatField(stat, stat_size, 15) / kClockTicksPerSecond));
  }
  Put32(record + 0, md::kMiscInfoSize);
  Put32(record + 4, flags);
  Put32(record + 8, static_cast<std::uint32_t>(snap.pid));
  return Location{md::kMiscInfoSize, file.Append(record, sizeof record)};
}

// Memory information: every mapping with its protection, for readers that
// check where code may lie.
Location WriteMemoryInfoList(DumpFile& file, const Snapshot& snap) {
  // Record i lies at 16 + 48 * i from the start of the stream, so one reservation covers the
  // header and the records.
  const std::uint32_t size =
      md::kMemoryInfoListHeaderSize + static_cast<std::uint32_t>(snap.map_count) * md::kMemoryInfoSize;
  const std::uint32_t rva = file.Reserve(size);
  std::uint8_t header[md::kMemoryInfoListHeaderSize] = {};
  Put32(header + 0, md::kMemoryInfoListHeaderSize);
  Put32(header + 4, md::kMemoryInfoSize);
  Put64(header + 8, snap.map_count);
  file.WriteAt(rva, header, sizeof header);
  for (std::size_t i = 0; i < snap.map_count; ++i) {
    const Mapping& m = snap.maps[i];
    std::uint8_t record[md::kMemoryInfoSize] = {};
    Put64(record + 0, m.start);
    // A mapping is reported as an allocation of its own, so the allocation base and protection
    // repeat those of the region.
    Put64(record + 8, m.start);
    Put32(record + 16, Protection(m));
    Put64(record + 24, m.end - m.start);
    Put32(record + 32, md::kMemCommit);
    Put32(record + 36, Protection(m));
    // Executable mappings of files count as images and other file mappings as mapped. Anonymous
    // memory and names in brackets such as "[heap]" count as private.
    Put32(record + 40,
          m.path_length > 0 && m.path[0] == '/' ? (m.executable ? md::kMemImage : md::kMemMapped) : md::kMemPrivate);
    file.WriteAt(rva + md::kMemoryInfoListHeaderSize + static_cast<std::uint32_t>(i) * md::kMemoryInfoSize, record,
                 sizeof record);
  }
  return Location{size, rva};
}

}  // namespace

bool WriteMinidumpOfProcess(const DumpRequest& request) {
  Arena arena;
  // Both checks come before the snapshot, so a request that cannot be served does not stop any
  // thread.
  if (!arena.Init() || request.fd < 0) return false;
  Snapshot snap{};
  if (!TakeSnapshot(request, arena, snap)) return false;

  // Records start at 32 + 8 * 12 = 128, behind the room for header and directory.
  DumpFile file(request.fd, md::kHeaderSize + kStreamCount * md::kDirectoryEntrySize);
  std::uint8_t directory[kStreamCount * md::kDirectoryEntrySize] = {};
  std::uint32_t stream = 0;
  // Fills the directory in memory in call order. The writer passed as an argument has finished by
  // the time the entry is made, so the entry holds final offsets.
  auto add_stream = [&](std::uint32_t type, Location where) {
    std::uint8_t* entry = directory + stream * md::kDirectoryEntrySize;
    Put32(entry, type);
    PutLocation(entry + 4, where);
    ++stream;
  };
  Location crashed_context;
  // Has to come before the exception stream, which needs the context location stored here.
  add_stream(md::kThreadListStream, WriteThreadList(file, snap, &crashed_context));
  add_stream(md::kModuleListStream, WriteModuleList(file, snap));
  add_stream(md::kMemoryListStream, WriteMemoryList(file, snap));
  add_stream(md::kExceptionStream, WriteException(file, snap, crashed_context));
  add_stream(md::kSystemInfoStream, WriteSystemInfo(file, snap));
  add_stream(md::kMiscInfoStream, WriteMiscInfo(file, snap));
  add_stream(md::kMemoryInfoListStream, WriteMemoryInfoList(file, snap));
  // The process's memory map as text.
  add_stream(md::kLinuxMapsStream,
             Location{static_cast<std::uint32_t>(snap.maps_size),
                      file.Append(snap.maps_text != nullptr ? snap.maps_text : "", snap.maps_size)});

  // Comes after the last read of the process's memory; letting the threads run earlier could
  // change stacks and blocks during the copy.
  for (std::size_t i = 0; i < snap.thread_count; ++i) DetachThread(snap.threads[i]);

  std::uint8_t header[md::kHeaderSize] = {};
  Put32(header + 0, md::kSignature);
  Put32(header + 4, md::kVersion);
  Put32(header + 8, stream);
  Put32(header + 12, md::kHeaderSize);
  struct timespec now {};
  sys::Call(SYS_clock_gettime, CLOCK_REALTIME, reinterpret_cast<long>(&now));
  Put32(header + 20, static_cast<std::uint32_t>(now.tv_sec));
  // The signature reaches the file after the streams, so a dump that broke off earlier is not
  // marked as a minidump by this function.
  file.WriteAt(0, header, sizeof header);
  file.WriteAt(md::kHeaderSize, directory, sizeof directory);
  // True when no reservation or write failed. Memory or threads that could not be read do not
  // count as failures.
  return file.ok();
}

}  // namespace google_breakpad
