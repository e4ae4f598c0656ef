/*
 * Checks the dumps an exception handler writes, both when a process crashes and when a program
 * asks for one. Crashes happen in a child process started with a mode and an empty folder, and the
 * test then judges its output, its way of ending and the file it left. Requested dumps are taken
 * inside the test process itself, where thread ids and memory addresses are known and can be
 * compared. The dumps are read back with the tests' own reader, and most also go through the
 * standard tools.
 */
#include "platform/breakpad/exception_handler.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fcntl.h>
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "minidump_reader.h"
#include "minidump_tools.h"
#include "process.h"
#include "test_paths.h"

namespace {

using breakpad_test::CountFunction;
using breakpad_test::Minidump;
using breakpad_test::ParseWalk;
using breakpad_test::Walk;
using google_breakpad::ExceptionHandler;
using google_breakpad::MinidumpDescriptor;

// A reader of our own could share a mistake with the writer, so the standard tool has to accept
// the file too. A tool killed by a signal counts as a failure, just like a non-zero exit code.
void ExpectReadableByStandardDumper(const std::string& dump) {
  const auto result = test_support::RunProcess(breakpad_test::MinidumpTool("minidump_dump"), {dump});
  EXPECT_TRUE(result.exited && result.exit_code == 0) << result.err;
}

// The cases fill these fields by position, so a new field belongs at the end with a default. To
// set frames, a case must also spell out threads.
struct CrashCase {
  const char* mode;
  int signal;
  const char* function;     // expected among the crashed thread's frames, or empty
  const char* reason;       // start of the reader's crash reason
  std::size_t threads = 3;  // the crashed one and the two waiting (and more)
  // How many frames of the crashed thread show function at least: more than
  // one needs the stack memory of an overflowed thread.
  int frames = 1;
};

// GoogleTest finds this function by its name and prints the mode in failure messages instead of
// the raw bytes of the struct.
void PrintTo(const CrashCase& c, std::ostream* out) { *out << c.mode; }

class CrashTest : public ::testing::TestWithParam<CrashCase> {};

// The child's own crash handler writes a dump, then the signal reaches the
// default action, so the child still dies of it.
TEST_P(CrashTest, WritesDumpThatStandardReaderWalks) {
  const CrashCase& c = GetParam();
  test_support::TempDir dir;
  const auto child =
      test_support::RunProcess(BREAKPAD_CRASH_CHILD, {c.mode, dir.Path()}, breakpad_test::CrashChildEnvironment());
  // The child must have been ended by a signal. A normal exit means that the crash never happened
  // or that the setup failed, and its output then tells which.
  ASSERT_FALSE(child.exited) << child.out << child.err;
  EXPECT_EQ(child.signal, c.signal);

  const auto files = breakpad_test::ListFiles(dir.Path());
  ASSERT_EQ(files.size(), 1u) << child.out << child.err;
  const std::string& dump = files[0];
  // The whole output is compared, so the callback ran once, reported success and named the very
  // file found in the folder.
  EXPECT_EQ(child.out, "dump " + dump + " 1\n");
  struct stat st {};
  ASSERT_EQ(::stat(dump.c_str(), &st), 0);
  // The dump holds memory of the process, so only its owner may read or write it.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  const Minidump md(dump);
  EXPECT_EQ(md.exception.code, static_cast<std::uint32_t>(c.signal));
  EXPECT_EQ(md.system_info.architecture, 9);    // x86-64
  EXPECT_EQ(md.system_info.platform, 0x8201u);  // Linux
  // Three threads are the main one, which crashes, and two blocked in a read. In the
  // thread_overflow mode the main thread waits in join while another one crashes, which makes
  // four.
  ASSERT_EQ(md.threads.size(), c.threads);
  const auto crashed = std::find_if(md.threads.begin(), md.threads.end(),
                                    [&](const Minidump::Thread& t) { return t.id == md.exception.thread_id; });
  ASSERT_NE(crashed, md.threads.end());
  // The thread's registers must be those of the moment of the crash. If they had been taken inside
  // the signal handler, the two addresses would differ.
  EXPECT_EQ(crashed->rip, md.exception.rip);
  for (const auto& t : md.threads) {
    EXPECT_FALSE(t.stack.empty()) << "thread " << t.id;
    // From the stack pointer up; after an overflow from the stack just above it.
    EXPECT_LE(t.stack_start, std::string(c.mode).find("overflow") != std::string::npos ? t.rsp + 65536 : t.rsp);
    // Together with the check before it, this makes sure that the saved bytes reach past the stack
    // pointer, where the callers' frames lie.
    EXPECT_GT(t.stack_start + t.stack.size(), t.rsp);
  }
  ASSERT_FALSE(md.modules.empty());
  EXPECT_NE(md.modules[0].name.find("breakpad_crash_child"), std::string::npos);
  EXPECT_EQ(md.modules[0].cv_signature, 0x4270454cu);
  EXPECT_GE(md.modules[0].build_id.size(), 16u);
  EXPECT_NE(md.linux_maps.find("breakpad_crash_child"), std::string::npos);
  // A marker counts only at the very start of a block, because each was registered from its first
  // byte. A block shorter than the prefix simply compares as unequal.
  const auto has_marker = [&](const std::string& prefix) {
    return std::any_of(md.memory.begin(), md.memory.end(),
                       [&](const Minidump::MemoryBlock& b) { return b.bytes.compare(0, prefix.size(), prefix) == 0; });
  };
  EXPECT_TRUE(has_marker("BREAKPAD_TEST_MARKER:static"));
  EXPECT_TRUE(has_marker("BREAKPAD_TEST_MARKER:heap"));

  ExpectReadableByStandardDumper(dump);
  const Walk walk = ParseWalk(breakpad_test::StackwalkMachineReadable(dump, {BREAKPAD_CRASH_CHILD}, dir.Path()));
  // The reader may add details after the expected text, so only the start has to match.
  EXPECT_EQ(walk.reason.rfind(c.reason, 0), 0u) << walk.reason;
  EXPECT_EQ(walk.threads.size(), c.threads);
  // The abort case names no function: the child calls abort directly from main, with no crash
  // function of its own to look for.
  if (*c.function != '\0') {
    EXPECT_GE(CountFunction(walk, c.function), c.frames) << ::testing::PrintToString(walk.functions);
  }
}

// Both overflow cases ask for at least 10 frames of Recurse. A single frame could come from the
// registers alone, whereas ten need the saved stack memory.
INSTANTIATE_TEST_SUITE_P(Signals, CrashTest,
                         ::testing::Values(CrashCase{"segv", SIGSEGV, "CrashWithNullWrite", "SIGSEGV /SEGV_MAPERR"},
                                           CrashCase{"abort", SIGABRT, "", "SIGABRT"},
                                           CrashCase{"fpe", SIGFPE, "CrashWithDivision", "SIGFPE"},
                                           CrashCase{"ill", SIGILL, "CrashWithIllegalInstruction", "SIGILL"},
                                           CrashCase{"trap", SIGTRAP, "CrashWithBreakpoint", "SIGTRAP"},
                                           CrashCase{"bus", SIGBUS, "CrashWithBusError", "SIGBUS"},
                                           CrashCase{"overflow", SIGSEGV, "Recurse", "SIGSEGV", 3, 10},
                                           CrashCase{"thread_overflow", SIGSEGV, "Recurse", "SIGSEGV", 4, 10}),
                         [](const ::testing::TestParamInfo<CrashCase>& param_info) {
                           // The mode becomes part of the test's name, so modes must be unique and
                           // use only letters, digits and underscores.
                           return std::string(param_info.param.mode);
                         });

TEST(ExceptionHandlerTest, ChainsToTheHandlerInstalledBefore) {
  test_support::TempDir dir;
  const auto child =
      test_support::RunProcess(BREAKPAD_CRASH_CHILD, {"chain", dir.Path()}, breakpad_test::CrashChildEnvironment());
  // Unlike in the crash cases, the child exits normally here: the earlier handler ends it with
  // code 7 before the signal's default action can.
  ASSERT_TRUE(child.exited) << child.err;
  EXPECT_EQ(child.exit_code, 7);
  const auto files = breakpad_test::ListFiles(dir.Path());
  ASSERT_EQ(files.size(), 1u);
  // The order of the two lines shows that the dump is finished before the earlier handler gets its
  // turn, which matters because that handler never returns.
  EXPECT_EQ(child.out, "dump " + files[0] + " 1\nprevious handler\n");
}

TEST(ExceptionHandlerTest, FilterThatRefusesLeavesNoDump) {
  test_support::TempDir dir;
  const auto child =
      test_support::RunProcess(BREAKPAD_CRASH_CHILD, {"filtered", dir.Path()}, breakpad_test::CrashChildEnvironment());
  EXPECT_FALSE(child.exited);
  EXPECT_EQ(child.signal, SIGSEGV);
  // No output means that the dump callback was not called at all, not even to report a failure.
  // The signal still ends the child.
  EXPECT_EQ(child.out, "");
  EXPECT_TRUE(breakpad_test::ListFiles(dir.Path()).empty());
}

// ------------------------------------------------------------ requested dumps

struct CallbackLog {
  std::vector<std::string> paths;
  std::vector<bool> results;
  bool was_fd = false;
};

// The context is the pointer that was given to the handler's constructor, so the log must outlive
// the handler. A null path is stored as an empty string, since a std::string cannot be made from
// null.
bool RecordDump(const MinidumpDescriptor& descriptor, void* context, bool succeeded) {
  auto* log = static_cast<CallbackLog*>(context);
  log->paths.push_back(descriptor.path() != nullptr ? descriptor.path() : "");
  log->results.push_back(succeeded);
  log->was_fd = descriptor.IsFD();
  return true;
}

// A thread parked on a condition until the fixture ends.
class ParkedThread {
 public:
  ParkedThread()
      : thread_([this] {
          std::unique_lock<std::mutex> lock(mutex_);
          // The kernel's thread id is needed because dumps list threads by it; std::thread::id
          // gives no such number.
          tid_ = static_cast<pid_t>(::syscall(SYS_gettid));
          changed_.notify_all();
          // Waiting releases the mutex, which lets the constructor go on. The condition is tested
          // again after each wake-up, so neither a spurious one nor the thread's own notification
          // ends the wait.
          changed_.wait(lock, [this] { return stop_; });
        }) {
    // The constructor returns only once the id is known, so a test can use tid() at once and the
    // thread is already running when a dump is taken.
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return tid_ != 0; });
  }
  ~ParkedThread() {
    {
      // Setting the flag under the mutex keeps it from falling between the thread's test of the
      // condition and its going to sleep, where the notification would be lost.
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  // Needs no lock: the id is written once, before the constructor returns.
  pid_t tid() const { return tid_; }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  pid_t tid_ = 0;
  bool stop_ = false;
  // Must stay the last member. The thread starts during construction and uses the mutex, the
  // condition and both values, which therefore have to be initialised before it.
  std::thread thread_;
};

TEST(ExceptionHandlerTest, RequestedDumpShowsEveryThreadAndRunsTheCallback) {
  test_support::TempDir dir;
  CallbackLog log;
  ParkedThread parked;
  // The false leaves the signal handlers uninstalled, as only requested dumps are wanted, and -1
  // means that there is no dump server. The log is declared earlier and so outlives the handler.
  ExceptionHandler handler(MinidumpDescriptor(dir.Path()), nullptr, RecordDump, &log, false, -1);
  static char block[32] = "REQUESTED_DUMP_BLOCK";
  handler.RegisterAppMemory(block, sizeof block);

  ASSERT_TRUE(handler.WriteMinidump());
  ASSERT_EQ(log.paths.size(), 1u);
  EXPECT_TRUE(log.results[0]);
  const auto files = breakpad_test::ListFiles(dir.Path());
  ASSERT_EQ(files, std::vector<std::string>{log.paths[0]});
  EXPECT_EQ(files[0].rfind(".dmp"), files[0].size() - 4);

  const Minidump md(files[0]);
  // No signal is involved, so the code is this fixed value, which the standard reader reports as
  // DUMP_REQUESTED further down.
  EXPECT_EQ(md.exception.code, 0xffffffffu);
  // A requested dump names the thread that called WriteMinidump in the place of a crashed one.
  EXPECT_EQ(md.exception.thread_id, static_cast<std::uint32_t>(::syscall(SYS_gettid)));
  EXPECT_EQ(md.misc_process_id, static_cast<std::uint32_t>(::getpid()));
  std::set<std::uint32_t> ids;
  for (const auto& t : md.threads) ids.insert(t.id);
  EXPECT_TRUE(ids.count(md.exception.thread_id));
  EXPECT_TRUE(ids.count(static_cast<std::uint32_t>(parked.tid())));
  ASSERT_NE(md.BlockAt(reinterpret_cast<std::uintptr_t>(block)), nullptr);
  // All 32 bytes must be there, including the zeros after the text, so the string is built with an
  // explicit length.
  EXPECT_EQ(md.BlockAt(reinterpret_cast<std::uintptr_t>(block))->bytes, std::string(block, sizeof block));

  ExpectReadableByStandardDumper(files[0]);
  const Walk walk = ParseWalk(breakpad_test::StackwalkMachineReadable(files[0], {}, dir.Path()));
  EXPECT_EQ(walk.reason, "DUMP_REQUESTED");

  // Each dump gets a file of its own.
  ASSERT_TRUE(handler.WriteMinidump());
  EXPECT_EQ(breakpad_test::ListFiles(dir.Path()).size(), 2u);
  // Asking twice with the same handler must not overwrite the first dump.
  EXPECT_NE(log.paths[1], log.paths[0]);
}

// Readers reject a memory list with overlapping or empty ranges, so later
// blocks keep only the bytes no earlier block holds.
TEST(ExceptionHandlerTest, OverlappingBlocksAreCutSoTheListStaysReadable) {
  test_support::TempDir dir;
  static char area[256];
  // Each byte holds its own offset, so a piece cut at the wrong place shows up in its content as
  // well as in its range.
  for (std::size_t i = 0; i < sizeof area; ++i) area[i] = static_cast<char>(i);
  const auto base = reinterpret_cast<std::uintptr_t>(area);
  ExceptionHandler handler(MinidumpDescriptor(dir.Path()), nullptr, nullptr, nullptr, false, -1);
  handler.RegisterAppMemory(area + 64, 64);   // [64, 128)
  handler.RegisterAppMemory(area + 80, 16);   // inside: nothing left
  handler.RegisterAppMemory(area + 32, 128);  // around: [32, 64) and [128, 160)
  handler.RegisterAppMemory(area + 150, 50);  // tail: [160, 200)
  handler.RegisterAppMemory(area + 220, 0);   // empty
  handler.RegisterAppMemory(area + 210, 10);  // apart: [210, 220)
  handler.RegisterAppMemory(area + 240, 8);
  // A block is removed by its start address alone; the size is not given again.
  handler.UnregisterAppMemory(area + 240);  // gone again
  ASSERT_TRUE(handler.WriteMinidump());

  const auto files = breakpad_test::ListFiles(dir.Path());
  ASSERT_EQ(files.size(), 1u);
  const Minidump md(files[0]);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
  for (const auto& b : md.memory) {
    // Addresses are turned into offsets in the area, so that they can be compared with the ranges
    // noted at the registrations above.
    ranges.emplace_back(b.start - base, b.start - base + b.bytes.size());
    EXPECT_EQ(b.bytes, std::string(area + (b.start - base), b.bytes.size()));
  }
  // The pieces stay in the order of registration, not of address. The block around the first, [32,
  // 160), loses [64, 128) and leaves two pieces. The next one, [150, 200), loses what the second
  // of these already covers and begins at 160.
  const std::vector<std::pair<std::uint64_t, std::uint64_t>> expected = {
      {64, 128}, {32, 64}, {128, 160}, {160, 200}, {210, 220}};
  EXPECT_EQ(ranges, expected);
  ExpectReadableByStandardDumper(files[0]);
}

TEST(ExceptionHandlerTest, DescriptorModeWritesToTheGivenFile) {
  test_support::TempDir dir;
  const std::string path = dir.File("given.dmp");
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  CallbackLog log;
  {
    ExceptionHandler handler(MinidumpDescriptor(fd), nullptr, RecordDump, &log, false, -1);
    EXPECT_TRUE(handler.WriteMinidump());
  }
  ::close(fd);
  ASSERT_EQ(log.paths.size(), 1u);
  EXPECT_TRUE(log.was_fd);
  // With a descriptor there is no path to report, so the callback received null. The folder must
  // also hold nothing but the given file.
  EXPECT_EQ(log.paths[0], "");
  EXPECT_EQ(breakpad_test::ListFiles(dir.Path()), std::vector<std::string>{path});
  EXPECT_EQ(Minidump(path).exception.code, 0xffffffffu);
  ExpectReadableByStandardDumper(path);
}

TEST(ExceptionHandlerTest, UnwritableFolderFailsAndSaysSo) {
  CallbackLog log;
  // The folder does not exist, so no file can be created. The callback still has to run and pass
  // the failure on, as the child's or any caller's report depends on it.
  ExceptionHandler handler(MinidumpDescriptor("/nonexistent/dumps"), nullptr, RecordDump, &log, false, -1);
  EXPECT_FALSE(handler.WriteMinidump());
  ASSERT_EQ(log.results.size(), 1u);
  EXPECT_FALSE(log.results[0]);
}

TEST(ExceptionHandlerTest, InstallsAndRemovesItsSignalHandlers) {
  struct sigaction before {};
  ASSERT_EQ(sigaction(SIGBUS, nullptr, &before), 0);
  {
    ExceptionHandler handler(MinidumpDescriptor("/tmp"), nullptr, nullptr, nullptr, true, -1);
    struct sigaction during {};
    ASSERT_EQ(sigaction(SIGBUS, nullptr, &during), 0);
    // After a stack overflow a handler can run only on another stack, which this flag asks for.
    // SA_SIGINFO makes the kernel pass the details of the signal and the registers.
    EXPECT_TRUE(during.sa_flags & SA_ONSTACK);
    EXPECT_TRUE(during.sa_flags & SA_SIGINFO);
    EXPECT_NE(reinterpret_cast<void*>(during.sa_sigaction), reinterpret_cast<void*>(before.sa_sigaction));
    stack_t alt{};
    // With a null first argument the call only queries. The flag checked above has no effect
    // unless an alternate stack is also set up for the thread.
    ASSERT_EQ(sigaltstack(nullptr, &alt), 0);
    EXPECT_FALSE(alt.ss_flags & SS_DISABLE);
  }
  struct sigaction after {};
  ASSERT_EQ(sigaction(SIGBUS, nullptr, &after), 0);
  // Leaving the inner block destroyed the handler, which must put back exactly the action found at
  // the start.
  EXPECT_EQ(reinterpret_cast<void*>(after.sa_sigaction), reinterpret_cast<void*>(before.sa_sigaction));
}

TEST(ExceptionHandlerTest, OutOfProcessServerIsRefused) {
  // Any server descriptor other than -1 would ask for dumps written by another process; the
  // constructor throws instead of ignoring it.
  EXPECT_THROW(ExceptionHandler(MinidumpDescriptor("/tmp"), nullptr, nullptr, nullptr, false, 3),
               google_breakpad::ExceptionHandlerError);
}

TEST(MinidumpDescriptorTest, NamesFreshFilesInTheFolder) {
  MinidumpDescriptor descriptor("/var/dumps");
  // A folder alone gives no path; the first name is made by UpdatePath, which must therefore run
  // before a file is opened.
  EXPECT_EQ(descriptor.path(), nullptr);
  EXPECT_FALSE(descriptor.IsFD());
  std::set<std::string> names;
  for (int i = 0; i < 50; ++i) {
    descriptor.UpdatePath();
    ASSERT_NE(descriptor.path(), nullptr);
    const std::string path = descriptor.path();
    // "/var/dumps/" + 8-4-4-4-12 hex digits + ".dmp"
    EXPECT_EQ(path.size(), std::string("/var/dumps/").size() + 36 + 4) << path;
    EXPECT_EQ(path.rfind("/var/dumps/", 0), 0u);
    names.insert(path);
  }
  // The set drops duplicates, so 50 entries mean that no name came up twice.
  EXPECT_EQ(names.size(), 50u);
  MinidumpDescriptor by_fd(5);
  // With a descriptor there is nothing to name, so this call must leave both the descriptor and
  // the null path as they were.
  by_fd.UpdatePath();
  EXPECT_TRUE(by_fd.IsFD());
  EXPECT_EQ(by_fd.fd(), 5);
  EXPECT_EQ(by_fd.path(), nullptr);
}

TEST(MinidumpDescriptorDeathTest, EmptyFolderStopsTheProcess) {
  // The statement runs in a child process, so the test itself survives. The text is a regular
  // expression in which the dot stands for any one character.
  EXPECT_DEATH(MinidumpDescriptor{std::string()}, "directory.empty");
}

}  // namespace
