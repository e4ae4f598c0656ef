/*
 * Makes the process write minidumps through Breakpad and adds named memory blocks to them. The
 * constructor prepares the dump folder, creates the exception handler and then registers the
 * regions; if the folder is unusable or dumps are disabled there is no handler, and the other
 * methods run without producing dumps. On a crash FilterCallback refreshes the region texts,
 * Breakpad writes the dump, and DumpCallback reports it, creates the flag file and pauses.
 * GenerateDump reaches DumpCallback without the filter. The static callbacks share file-level
 * variables, and g_crash_thread tells them which of the two cases applies.
 */
#include "BreakpadManagerImpl.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <new>

#include "BreakpadLogAppender.h"
#include "BreakpadManager.h"
#include "CrashText.h"
#include "KorvaneAssert.h"
#include "platform/vscore/net/net_utils.h"
#include "platform/vscore/utils/clock.h"
#include "platform/vscore/utils/env.h"
#include "platform/vscore/utils/file.h"
#include "ulxlog/log.h"

namespace korvane_debug {

namespace {

// Counts files, not dumps: 14 is seven dumps, each with its flag file.
constexpr std::uint64_t kDefaultDumpFileLimit = 14;

// Process-lifetime texts registered as dump regions: their addresses must
// stay valid whatever happens to the manager.
char g_log_buffer_size_text[20] = "NOT AVAILABLE";
char g_log_buffer_offset_text[20] = "NOT AVAILABLE";
char g_generation_time_text[64] = "NOT AVAILABLE";
char g_uptime_text[64] = "NOT AVAILABLE";
char g_ip_address_text[32] = {};
char g_mac_address_text[32] = {};

// Where the log ring writes next; shared by every ring appender and printed
// into the offset text when a crash is caught.
std::uint64_t g_log_write_offset = 0;

// Filled at the end of RegisterSystemInfoRegions and only read in the filter callback.
LocalTimeTable g_local_time;

// Thread that is handling a crash; set by the filter callback, which only
// runs for crashes, so the dump callback knows it must not log normally.
std::atomic<long> g_crash_thread{0};

std::atomic<long long> g_post_dump_pause_ms{3000};

long CurrentThreadId() { return ::syscall(SYS_gettid); }

// No thread has the id 0, so this is false for every thread until FilterCallback has stored a
// crashing one.
bool InCrashHandler() { return g_crash_thread.load() == CurrentThreadId(); }

// KORVANE_DUMPS_NUM: an unsigned decimal number at the start (blanks first
// are skipped, anything after it ignored); the limit counts a dump and its
// flag file, so it is twice the number.
std::uint64_t DumpFileLimitFromEnvironment() {
  std::string value;
  if (!utils::GetEnv("KORVANE_DUMPS_NUM", &value)) return kDefaultDumpFileLimit;
  std::size_t i = 0;
  while (i < value.size() && std::isspace(static_cast<unsigned char>(value[i]))) ++i;
  // A sign, a letter or an empty value is no number and gives the default of 14; " 5x" is accepted
  // and gives 10.
  if (i == value.size() || !std::isdigit(static_cast<unsigned char>(value[i]))) return kDefaultDumpFileLimit;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t number = 0;
  for (; i < value.size() && std::isdigit(static_cast<unsigned char>(value[i])); ++i) {
    const unsigned digit = static_cast<unsigned>(value[i] - '0');
    // The test is made before the multiplication, so a number that would pass 64 bits sticks at
    // the maximum instead of wrapping round to a small limit.
    number = number > (kMax - digit) / 10 ? kMax : number * 10 + digit;
  }
  // Doubling can overflow as well and is capped in the same way.
  return number > kMax / 2 ? kMax : number * 2;
}

// Creates the directory when missing; logs and answers false when that fails
// or the path is something else.
bool EnsureDirectory(const std::string& path, const char* not_directory_label) {
  utils::FileStatus status;
  if (!utils::GetStatus(path, &status)) {
    if (!utils::MakeDirectory(path)) {
      // Saved before anything is logged, because the logging calls may change errno before its
      // text is built.
      const int error = errno;
      ULX_ERROR(korvane_debug) << "PrepareDumpDirectory: Directory: '" << path
                               << "' Dont't create. Error: " << std::strerror(error) << " ";
      return false;
    }
    return true;
  }
  if (status.type != utils::kFileTypeDirectory) {
    ULX_ERROR(korvane_debug) << "PrepareDumpDirectory: " << not_directory_label << ": '" << path
                             << "' Not Directory!  ";
    return false;
  }
  return true;
}

}  // namespace

void SetPostDumpPause(std::chrono::milliseconds pause) { g_post_dump_pause_ms.store(pause.count()); }

// Uses fixed storage and a raw write, since it may run inside the signal handler. The abort raises
// SIGABRT, which Breakpad catches when its handler is installed, so a failed check leaves a dump
// too.
void AssertionFailed(const char* expression, const char* file, int line) {
  FixedLine text;
  text << file << ":" << static_cast<std::int64_t>(line) << ": Assertion `" << expression << "' failed.";
  text.WriteToStderr();
  std::abort();
}

BreakpadManagerImpl::BreakpadManagerImpl(const char* root_dir, const char* component_name) {
  // Checked before the assignments below, because building a std::string from a null pointer is
  // undefined.
  if (root_dir == nullptr || component_name == nullptr)
    throw BreakpadError("crash-dump manager needs a root directory and a component name");
  root_dir_ = root_dir;
  component_name_ = component_name;

  std::set_terminate(&BreakpadManagerImpl::unhandled_exceptions_handler);

  ULX_INFO(korvane_debug) << "BreakpadManagerImpl: Component name: '" << component_name_ << "', root directory: '"
                          << root_dir_ << "' ";

  // Must come before PrepareDumpDirectory, which trims the component folder to this limit.
  dump_file_limit_ = DumpFileLimitFromEnvironment();

  std::string dump_directory;
  // Returning here leaves handler_ null. The object is still usable: regions are recorded, but
  // GenerateDump answers false and no log ring exists.
  if (!PrepareDumpDirectory(component_name_, &dump_directory)) {
    ULX_ERROR(korvane_debug) << "BreakpadManagerImpl: cannot prepare dump directory (   Component name: '"
                             << component_name_ << "', root directory: '" << root_dir_ << "') ";
    return;
  }
  ULX_INFO(korvane_debug) << "BreakpadManagerImpl:  using dump directory '" << dump_directory << "' ";

  std::string disable;
  // Whatever the value says, being non-empty is what turns dumps off, so "0" disables them as
  // well.
  if (utils::GetEnv("KORVANE_DISABLE_BREAKPAD", &disable) && !disable.empty()) {
    ULX_WARN(korvane_debug) << "BreakpadManagerImpl: breakpad disabled ";
  } else {
    google_breakpad::MinidumpDescriptor descriptor(dump_directory);
    // The null is the context passed to both callbacks, true installs the signal handlers at once,
    // and -1 means that there is no separate crash server process.
    handler_ = std::make_unique<google_breakpad::ExceptionHandler>(descriptor, &FilterCallback, &DumpCallback, nullptr,
                                                                   true, -1);
    // Needs handler_ to exist: RegisterRegion hands memory to the handler only at the moment of
    // registration, and nothing hands over earlier regions later.
    RegisterSystemInfoRegions();
  }
  ULX_DEBUG(korvane_debug) << "BreakpadManagerImpl: created ";
}

BreakpadManagerImpl::~BreakpadManagerImpl() {
  ULX_DEBUG(korvane_debug) << "~BreakpadManagerImpl: destroyed ";
  regions_.clear();
  log_appender_.reset();
  log_buffer_.reset();  // the appender, if the logging core still holds it, keeps its own share
  handler_.reset();
}

// Sets *out only on success. The root is checked first because the component folder lies inside
// it, and old files are trimmed here, at start-up, before this run adds its own.
bool BreakpadManagerImpl::PrepareDumpDirectory(const std::string& component_name, std::string* out) {
  KORVANE_ASSERT(!component_name.empty());
  if (!EnsureDirectory(root_dir_, "Dump path")) return false;
  const std::string component_directory = utils::JoinPath(root_dir_, component_name);
  if (!EnsureDirectory(component_directory, "Component dump path")) return false;
  utils::RotateFilesByLastModifTime(component_directory, static_cast<std::size_t>(dump_file_limit_));
  *out = component_directory;
  return true;
}

void BreakpadManagerImpl::RegisterSystemInfoRegions() {
  WriteDecimal(g_log_buffer_size_text, sizeof g_log_buffer_size_text, log_buffer_size_);
  RegisterRegion("LOG_BUFFER_SIZE", g_log_buffer_size_text, sizeof g_log_buffer_size_text);

  // A starting value only; FilterCallback writes the offset afresh when a crash is caught.
  WriteDecimal(g_log_buffer_offset_text, sizeof g_log_buffer_offset_text, g_log_write_offset);
  RegisterRegion("LOG_BUFFER_OFFSET", g_log_buffer_offset_text, sizeof g_log_buffer_offset_text);

  // One byte more than the ring: 524288 + 1 = 524289. The appender is told the size without it, so
  // the dumped log text has a zero byte behind it.
  const std::size_t buffer_bytes = static_cast<std::size_t>(log_buffer_size_) + 1;
  // Zeroed by the system: a buffer this large is a fresh mapping whose pages
  // are not written while the program starts.
  log_buffer_ = std::shared_ptr<char[]>(static_cast<char*>(std::calloc(buffer_bytes, 1)), std::free);
  if (!log_buffer_) throw std::bad_alloc();
  RegisterRegion("LOG_BUFFER", log_buffer_.get(), buffer_bytes);

  // The offset lives in a file-level variable and the buffer is shared, so an appender still held
  // by the logging core after the manager has gone keeps valid memory to write to.
  log_appender_ = std::make_shared<ulxlog::BreakpadLogAppender>(static_cast<std::size_t>(log_buffer_size_),
                                                                &g_log_write_offset, log_buffer_);
  AttachLogSink();

  WriteText(g_ip_address_text, sizeof g_ip_address_text, "invalid");
  RegisterRegion("ETH_IP_ADDRESS", g_ip_address_text, std::strlen(g_ip_address_text) + 1);

  std::string mac = utils::GetMacAddress("eth0");
  if (mac.empty()) mac = "invalid";
  WriteText(g_mac_address_text, sizeof g_mac_address_text, mac.c_str());
  // Only the text and its zero byte go into the dump, 8 bytes for "invalid", so the text has to be
  // complete before this call.
  RegisterRegion("ETH_MAC_ADDRESS", g_mac_address_text, std::strlen(g_mac_address_text) + 1);

  RegisterRegion("KORVANE_UPTIME", g_uptime_text, sizeof g_uptime_text);
  // The whole 64-byte array is registered, because the time is written into it only when a crash
  // is caught and its length is not known yet.
  RegisterRegion("KORVANE_GENERATION_TIME", g_generation_time_text, sizeof g_generation_time_text);

  // The crash path cannot consult the time-zone database.
  g_local_time.Build(static_cast<std::time_t>(utils::GetLocalTimeInMs() / 1000));
}

void BreakpadManagerImpl::RegisterAppMemory(void* address, std::size_t size) {
  if (handler_) handler_->RegisterAppMemory(address, size);
}

void BreakpadManagerImpl::UnregisterAppMemory(void* address) {
  if (handler_) handler_->UnregisterAppMemory(address);
}

void BreakpadManagerImpl::RegisterRegion(const char* name, void* address, std::size_t size) {
  KORVANE_ASSERT(name);
  KORVANE_ASSERT(address);
  // 250 - 20 leaves 230, so a name may have 229 characters; marker, name and zero byte then fill
  // the 250 bytes of text exactly.
  KORVANE_ASSERT(strlen(name) < (KORVANE_BREAKPAD_REGION_NAME_MAX_LENGTH - strlen(KORVANE_MAGIC)));
  for (const auto& region : regions_) {
    // Each stored text starts with the marker, so the comparison begins behind its 20 characters.
    // A duplicate stops the process.
    if (std::strcmp(region->text + magic_length_, name) == 0)
      KORVANE_ASSERT(0 && "MemoryRegion already with same name registered!");
  }

  // Each region has its own heap object because the handler keeps the address of its text; objects
  // stored directly in the vector would move when it grows.
  auto region = std::make_shared<MemoryRegion>();
  std::memset(region->text, 0, sizeof region->text);
  std::memcpy(region->text, KORVANE_MAGIC, magic_length_);
  const std::size_t name_length = std::strlen(name);
  std::memcpy(region->text + magic_length_, name, name_length);
  // Marker, name and zero byte: for "LOG_BUFFER" that is 20 + 10 + 1 = 31.
  region->text_size = magic_length_ + name_length + 1;
  region->address = address;
  region->size = size;

  if (handler_) {
    // The name block is registered just before the memory it describes, so that it precedes that
    // memory in the dump.
    handler_->RegisterAppMemory(region->text, static_cast<std::size_t>(region->text_size));
    handler_->RegisterAppMemory(address, size);
  }
  // Recorded even without a handler, so duplicate names are caught with dumps off as well.
  regions_.push_back(std::move(region));
}

void BreakpadManagerImpl::UnregisterRegion(const char* name, void* address) {
  for (auto it = regions_.begin(); it != regions_.end(); ++it) {
    const MemoryRegion& region = **it;
    // With a null name only the address can match.
    const bool same_name = name != nullptr && std::strcmp(region.text + magic_length_, name) == 0;
    // Either match is enough. If the name fits one region and the address another, the one
    // registered first is removed.
    if (!same_name && region.address != address) continue;
    if (handler_) {
      // The handler must forget both addresses before the erase, which may free the text it points
      // to.
      handler_->UnregisterAppMemory((*it)->text);
      handler_->UnregisterAppMemory(region.address);
    }
    // The erase ends the life of the iterator and perhaps of the region, so the loop must be left
    // at once.
    regions_.erase(it);
    return;
  }
}

bool BreakpadManagerImpl::GenerateDump() {
  if (!handler_) {
    ULX_ERROR(korvane_debug) << "GenerateDump: breakpad exception handler not initialized (component '"
                             << component_name_ << "') ";
    return false;
  }
  // Breakpad calls DumpCallback before this returns, so the caller also waits for the flag file
  // and the pause, 3000 ms by default.
  const bool ok = handler_->WriteMinidump();
  if (ok) {
    ULX_ERROR(korvane_debug) << "GenerateDump: dump created successfully (component '" << component_name_ << "') ";
  } else {
    ULX_ERROR(korvane_debug) << "GenerateDump: failed to create dump (component '" << component_name_ << "') ";
  }
  return ok;
}

void BreakpadManagerImpl::AttachLogSink() {
  // Without a ring there is nothing a sink could write to.
  if (!log_appender_) return;
  auto sink = std::make_shared<ulxlog::LogSink>();
  // Every sink made here shares the one appender, so they all write into the same ring.
  sink->AddAppender(log_appender_);
  ulxlog::FilterRuleSet rules;
  rules.insert(ulxlog::FilterRule(62));
  rules.insert(ulxlog::FilterRule("rtsp", 0));
  rules.insert(ulxlog::FilterRule("netkern", 60));
  ulxlog::LogCore::Get().AddSink(rules, std::move(sink));
}

void BreakpadManagerImpl::Crash() {
  KORVANE_ASSERT(0);
  std::abort();
}

// Runs in the signal handler: everything here is async-signal-safe.
bool BreakpadManagerImpl::FilterCallback(void*) {
  // Stored first, so that DumpCallback and MarkDumpGenerated, which run later on this thread,
  // recognise the crash and keep away from the logging library.
  g_crash_thread.store(CurrentThreadId());
  // Tells a reader of the dump where in the ring the next text would have gone, and so where the
  // newest log text ends.
  WriteDecimal(g_log_buffer_offset_text, sizeof g_log_buffer_offset_text, g_log_write_offset);
  const std::int64_t now = utils::GetLocalTimeInMs();
  // Format answers false while the table is not built, for example when the crash comes during the
  // manager's own start-up.
  if (!g_local_time.Format(now, g_generation_time_text, sizeof g_generation_time_text))
    WriteText(g_generation_time_text, sizeof g_generation_time_text, "unknown");
  // True lets Breakpad go on and write the dump; false would make it skip the crash.
  return true;
}

// On a crash this runs in the signal handler, so its texts go to the standard
// error with raw writes instead of through the logging library.
bool BreakpadManagerImpl::DumpCallback(const google_breakpad::MinidumpDescriptor& descriptor, void*, bool succeeded) {
  const bool crash = InCrashHandler();
  FixedLine text;
  text << "DumpCallback: ";
  if (!succeeded) {
    text << "failed to create dump ";
  } else if (descriptor.path() != nullptr) {
    text << "dump '" << descriptor.path() << "' created successfully ";
  } else if (descriptor.IsFD()) {
    text << "dump with fd: " << static_cast<std::int64_t>(descriptor.fd()) << ", created successfully ";
  } else {
    text << "dump created successfully ";
  }
  if (crash) {
    FixedLine line;
    line << "ERROR [korvane_debug] " << text.Data();
    line.WriteToStderr();
  } else {
    ULX_ERROR(korvane_debug) << text.Data();
  }
  MarkDumpGenerated(descriptor, succeeded);

  const long long pause = g_post_dump_pause_ms.load();
  if (crash) {
    // Split into whole seconds and nanoseconds: 1500 ms becomes 1 s and 500000000 ns.
    struct timespec left {
      static_cast<time_t>(pause / 1000), static_cast<long>(pause % 1000) * 1000000L
    };
    // nanosleep stores the time still to wait in left, so after an interrupting signal the pause
    // continues instead of starting again.
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
  } else {
    utils::Sleep(pause);
  }
  return true;
}

// Flushes the file systems first, so that the dump's data is on its way to disk before a flag file
// declares it finished. A dump written to a descriptor has no path and gets no flag file.
void BreakpadManagerImpl::MarkDumpGenerated(const google_breakpad::MinidumpDescriptor& descriptor, bool succeeded) {
  ::sync();
  const char* path = descriptor.path();
  if (path == nullptr) return;
  const bool crash = InCrashHandler();

  // "%s%s" into 256 bytes: the flag's name is cut to 255 characters.
  char name[256];
  WriteText(name, sizeof name, path);
  const std::size_t length = std::strlen(name);
  // Appends the suffix in the space left: a path of 250 characters leaves room for five more,
  // which gives ".comp".
  WriteText(name + length, sizeof name - length, succeeded ? ".completed" : ".bad");

  // An empty file: created, truncated, write-only (the file class's flags 21).
  const int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  // Taken before close and the report below can overwrite it.
  const int error = errno;
  if (fd >= 0) ::close(fd);

  if (crash) {
    FixedLine line;
    line << "ERROR [korvane_debug] MarkDumpGenerated: ";
    if (fd >= 0) {
      line << "Flag file '" << name << "' created ";
    } else {
      // strerrordesc_np returns a constant, untranslated text; strerror, used outside a crash, may
      // consult the locale and allocate.
      line << "Cannot create file '" << name << "'. Error: " << strerrordesc_np(error) << " ";
    }
    line.WriteToStderr();
    return;
  }
  if (fd >= 0) {
    ULX_ERROR(korvane_debug) << "MarkDumpGenerated: Flag file '" << name << "' created ";
  } else {
    ULX_ERROR(korvane_debug) << "MarkDumpGenerated: Cannot create file '" << name
                             << "'. Error: " << std::strerror(error) << " ";
  }
}

void BreakpadManagerImpl::unhandled_exceptions_handler() {
  ULX_ERROR(korvane_debug) << "unhandled_exceptions_handler: Got unhandled C++ exception! ";
}

}  // namespace korvane_debug
