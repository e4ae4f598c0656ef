/*
 * Checks the crash-dump manager from end to end: preparing and pruning its folders, named memory
 * regions, dumps on request and dumps after a real crash. The fixture gives each test a temporary
 * root, unsets the two controlling variables and captures the log. Results are judged by the files
 * on disk, the log records and the regions read back from the minidump. Real crashes happen in a
 * separate program started by RunCrashChild, and failing assertions are provoked in death tests.
 * Tests that fill the process-wide singleton destroy it again, because others rely on finding it
 * empty.
 */
#include "BreakpadManager.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>

#include "BreakpadManagerImpl.h"
#include "ScopedSingleton.h"
#include "env_guard.h"
#include "log_capture.h"
#include "minidump_reader.h"
#include "minidump_tools.h"
#include "platform/vscore/net/net_utils.h"
#include "process.h"
#include "test_paths.h"

namespace {

using breakpad_test::Minidump;
using korvane_debug::BreakpadManager;

const std::string kMagic = "KORVANE_MEMORY_MAGIC";

// Needs a text no longer than size, since the unsigned subtraction would wrap otherwise.
// Padded("524288", 20) gives the six digits and 14 zero bytes.
std::string Padded(const std::string& text, std::size_t size) { return text + std::string(size - text.size(), '\0'); }

// Sets a variable for one test; nullptr removes it.
class ScopedEnv {
 public:
  // Null becomes an empty optional, while "" stays a variable that is set but empty. The tests
  // rely on that difference.
  ScopedEnv(const char* name, const char* value)
      : guard_(name, value ? std::optional<std::string>(value) : std::nullopt) {}

 private:
  test_support::EnvGuard guard_;
};

class BreakpadManagerTest : public ::testing::Test {
 protected:
  // Takes away the pause after a dump, so that tests which write one do not have to sit through
  // it.
  void SetUp() override { korvane_debug::SetPostDumpPause(std::chrono::milliseconds(0)); }

  std::string Root() const { return tmp_.File("dumps"); }
  std::string ComponentDir() const { return Root() + "/comp"; }

  // Messages of the crash-dump channel, in order.
  std::vector<std::pair<unsigned, std::string>> Logged() const {
    std::vector<std::pair<unsigned, std::string>> out;
    for (const auto& r : capture_.Records())
      if (r.channel == "korvane_debug") out.emplace_back(r.severity, r.message);
    return out;
  }
  // Compares the complete text, including the blank that many of these messages end with.
  bool Logged(unsigned severity, const std::string& message) const {
    const auto all = Logged();
    return std::find(all.begin(), all.end(), std::make_pair(severity, message)) != all.end();
  }

  // Both variables start out unset whatever the surrounding environment holds. A ScopedEnv inside
  // a test is undone before these guards put the outer values back.
  test_support::EnvGuard dumpsNum_{"KORVANE_DUMPS_NUM", std::nullopt};
  test_support::EnvGuard disabled_{"KORVANE_DISABLE_BREAKPAD", std::nullopt};
  test_support::TempDir tmp_;
  test_support::LogCapture capture_;
};

TEST_F(BreakpadManagerTest, CreatesTheFoldersAndSaysWhereDumpsGo) {
  {
    // The inner block ends the manager's life before the log is compared, so the record of its
    // destructor is included.
    BreakpadManager manager(Root().c_str(), "comp");
    EXPECT_TRUE(std::filesystem::is_directory(ComponentDir()));
    EXPECT_EQ(std::string(manager.GetDumpRootDir()), Root());
  }
  const std::vector<std::pair<unsigned, std::string>> expected = {
      {ulxlog::kInfo, "BreakpadManagerImpl: Component name: 'comp', root directory: '" + Root() + "' "},
      {ulxlog::kInfo, "BreakpadManagerImpl:  using dump directory '" + ComponentDir() + "' "},
      {ulxlog::kDebug, "BreakpadManagerImpl: created "},
      {ulxlog::kDebug, "~BreakpadManagerImpl: destroyed "},
  };
  // The whole list is compared, so an additional record or a changed order fails as well.
  EXPECT_EQ(Logged(), expected);
}

struct PruneCase {
  const char* name;
  const char* dumps_num;  // null: unset
  // Counts files, not dumps: a limit of 5 dumps keeps 10 files.
  std::size_t kept;
};

void PrintTo(const PruneCase& c, std::ostream* out) { *out << c.name; }

class PruneTest : public BreakpadManagerTest, public ::testing::WithParamInterface<PruneCase> {};

// A dump and its flag file are two files, so the limit is twice the number.
// Pruning goes by time: the newest files have the names that sort first.
TEST_P(PruneTest, KeepsTheNewestFiles) {
  const PruneCase& c = GetParam();
  // The files have to exist before the manager does, because the test expects them to be pruned by
  // the time its constructor returns.
  std::filesystem::create_directories(ComponentDir());
  constexpr int kFiles = 30;
  const std::time_t base = std::time(nullptr) - 10000;
  // Starting at 10 keeps the numbers at two digits, so name order equals age order: file10 is the
  // newest and file39 the oldest.
  const auto name = [&](int age) { return ComponentDir() + "/file" + std::to_string(10 + age); };
  for (int age = 0; age < kFiles; ++age) {
    std::ofstream(name(age)) << age;
    const struct timespec times[2] = {{base - age * 10, 0}, {base - age * 10, 0}};
    // The stream has been closed by now, so no later write can renew the times set here.
    ASSERT_EQ(::utimensat(AT_FDCWD, name(age).c_str(), times, 0), 0);
  }
  ScopedEnv dumps_num("KORVANE_DUMPS_NUM", c.dumps_num);
  // Pruning is expected even with dumps switched off, and no new dump can mix with the prepared
  // files.
  ScopedEnv disabled("KORVANE_DISABLE_BREAKPAD", "1");
  BreakpadManager manager(Root().c_str(), "comp");

  std::vector<std::string> newest;
  for (std::size_t age = 0; age < c.kept; ++age) newest.push_back(name(static_cast<int>(age)));
  EXPECT_EQ(breakpad_test::ListFiles(ComponentDir()), newest);
}

// Leading blanks are skipped and text behind the digits is ignored, so "  3" keeps 6 files and
// "5x" keeps 10. Unset, empty, negative and non-numeric values fall back to 14 files, which is 7
// dumps, while "0" is taken literally and removes all.
INSTANTIATE_TEST_SUITE_P(DumpsNum, PruneTest,
                         ::testing::Values(PruneCase{"Unset", nullptr, 14}, PruneCase{"NotANumber", "abc", 14},
                                           PruneCase{"Five", "5", 10}, PruneCase{"TrailingText", "5x", 10},
                                           PruneCase{"Zero", "0", 0}, PruneCase{"LeadingBlanks", "  3", 6},
                                           PruneCase{"Negative", "-5", 14}, PruneCase{"Empty", "", 14}),
                         [](const ::testing::TestParamInfo<PruneCase>& param_info) {
                           return std::string(param_info.param.name);
                         });

TEST_F(BreakpadManagerTest, DisableVariableWithAnyValueTurnsDumpsOff) {
  {
    // Even "0" switches dumps off, since any non-empty value does. The second half shows that an
    // empty value leaves them on.
    ScopedEnv disabled("KORVANE_DISABLE_BREAKPAD", "0");
    BreakpadManager manager(Root().c_str(), "comp");
    EXPECT_FALSE(manager.GenerateDump());
  }
  EXPECT_TRUE(Logged(ulxlog::kWarn, "BreakpadManagerImpl: breakpad disabled "));
  EXPECT_TRUE(Logged(ulxlog::kError, "GenerateDump: breakpad exception handler not initialized (component 'comp') "));
  EXPECT_TRUE(breakpad_test::ListFiles(ComponentDir()).empty());

  // The warning from the first half must go, or the check that it is absent would fail.
  capture_.Clear();
  {
    ScopedEnv empty("KORVANE_DISABLE_BREAKPAD", "");
    BreakpadManager manager(Root().c_str(), "comp");
    EXPECT_TRUE(manager.GenerateDump());
  }
  EXPECT_FALSE(Logged(ulxlog::kWarn, "BreakpadManagerImpl: breakpad disabled "));
  // One dump and its flag file.
  EXPECT_EQ(breakpad_test::ListFiles(ComponentDir()).size(), 2u);
}

struct FolderFailure {
  const char* name;
  const char* error;  // with ROOT and COMPONENT standing for the paths
};

void PrintTo(const FolderFailure& c, std::ostream* out) { *out << c.name; }

class FolderFailureTest : public BreakpadManagerTest, public ::testing::WithParamInterface<FolderFailure> {
 protected:
  // Puts the real paths, known only at run time, in place of the two words. The search restarts
  // from the front after each replacement, so the paths themselves must not contain either word,
  // or the loop would not end.
  std::string Expand(std::string text) const {
    for (const auto& [key, value] :
         {std::make_pair(std::string("COMPONENT"), ComponentDir()), std::make_pair(std::string("ROOT"), Root())}) {
      for (std::size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
    }
    return text;
  }
};

// Without a usable folder the process keeps running without dumps.
TEST_P(FolderFailureTest, LeavesTheManagerWithoutDumps) {
  // The case name selects the obstacle, so the names in the table and the comparisons here must
  // agree. A name that matches neither comparison takes the last branch.
  const std::string which = GetParam().name;
  std::string root = Root();
  if (which == "RootIsAFile") {
    std::ofstream(Root()) << "x";
  } else if (which == "ComponentIsAFile") {
    std::filesystem::create_directories(Root());
    std::ofstream(ComponentDir()) << "x";
  } else {
    // The parent folder "missing" does not exist, and the manager is expected to fail here instead
    // of creating both levels.
    root = tmp_.File("missing/dumps");
  }
  static char data[16] = "region data";
  {
    BreakpadManager manager(root.c_str(), "comp");
    EXPECT_FALSE(manager.GenerateDump());
    // Regions can still be added and removed without a dump handler, so callers need not know
    // whether dumps work.
    manager.RegisterRegion("still_recorded", data, sizeof data);
    manager.UnregisterRegion("still_recorded", nullptr);
    manager.AttachLogSink();  // no ring: nothing attached, nothing breaks
  }
  std::string expected = Expand(GetParam().error);
  // This root differs from the fixture's Root(), which is the one that Expand inserts, so the
  // message is put together here.
  if (which == "RootCannotBeCreated") expected = "PrepareDumpDirectory: Directory: '" + root + "' " + GetParam().error;
  EXPECT_TRUE(Logged(ulxlog::kError, expected)) << ::testing::PrintToString(Logged());
  EXPECT_TRUE(Logged(ulxlog::kError,
                     "BreakpadManagerImpl: cannot prepare dump directory (   Component name: 'comp', "
                     "root directory: '" +
                         root + "') "));
  EXPECT_TRUE(Logged(ulxlog::kError, "GenerateDump: breakpad exception handler not initialized (component 'comp') "));
  // The constructor must give up before its closing record, although the object itself remains
  // usable.
  EXPECT_FALSE(Logged(ulxlog::kDebug, "BreakpadManagerImpl: created "));
}

INSTANTIATE_TEST_SUITE_P(
    Folders, FolderFailureTest,
    ::testing::Values(FolderFailure{"RootIsAFile", "PrepareDumpDirectory: Dump path: 'ROOT' Not Directory!  "},
                      FolderFailure{"ComponentIsAFile",
                                    "PrepareDumpDirectory: Component dump path: 'COMPONENT' Not Directory!  "},
                      FolderFailure{"RootCannotBeCreated", "Dont't create. Error: No such file or directory "}),
    [](const ::testing::TestParamInfo<FolderFailure>& param_info) { return std::string(param_info.param.name); });

// The only dump in the component folder.
std::string OnlyDump(const std::string& folder) {
  std::string dump;
  for (const std::string& f : breakpad_test::ListFiles(folder))
    if (f.size() > 4 && f.compare(f.size() - 4, 4, ".dmp") == 0) {
      // EXPECT is used because gtest's ASSERT macros need a function that returns void. With no
      // dump at all the result stays empty.
      EXPECT_TRUE(dump.empty()) << "more than one dump";
      dump = f;
    }
  return dump;
}

TEST_F(BreakpadManagerTest, RequestedDumpCarriesTheSystemRegionsAndIsFlagged) {
  // The array is longer than its text, and the zero bytes behind the text must arrive in the dump
  // too.
  static char payload[40] = "TEST_REGION_PAYLOAD";
  std::string dump;
  {
    BreakpadManager manager(Root().c_str(), "comp");
    manager.RegisterRegion("test_region", payload, sizeof payload);
    ASSERT_TRUE(manager.GenerateDump());
    dump = OnlyDump(ComponentDir());
    ASSERT_FALSE(dump.empty());
  }
  EXPECT_EQ(breakpad_test::ListFiles(ComponentDir()), (std::vector<std::string>{dump, dump + ".completed"}));
  EXPECT_EQ(std::filesystem::file_size(dump + ".completed"), 0u);

  const auto all = Logged();
  const std::vector<std::pair<unsigned, std::string>> dump_texts = {
      {ulxlog::kError, "DumpCallback: dump '" + dump + "' created successfully "},
      {ulxlog::kError, "MarkDumpGenerated: Flag file '" + dump + ".completed' created "},
      {ulxlog::kError, "GenerateDump: dump created successfully (component 'comp') "},
  };
  // The three records must stand next to each other in this order, but others may come before and
  // after them.
  EXPECT_NE(std::search(all.begin(), all.end(), dump_texts.begin(), dump_texts.end()), all.end())
      << ::testing::PrintToString(all);

  const Minidump md(dump);
  const auto regions = md.NamedRegions(kMagic);
  std::vector<std::string> names;
  for (const auto& r : regions) names.push_back(r.first);
  // The manager's own regions come first and the caller's follow. The numeric indexes below depend
  // on this order, which is why the comparison is an ASSERT.
  const std::vector<std::string> expected_names = {"LOG_BUFFER_SIZE",         "LOG_BUFFER_OFFSET", "LOG_BUFFER",
                                                   "ETH_IP_ADDRESS",          "ETH_MAC_ADDRESS",   "KORVANE_UPTIME",
                                                   "KORVANE_GENERATION_TIME", "test_region"};
  ASSERT_EQ(names, expected_names);
  EXPECT_EQ(regions[0].second, Padded("524288", 20));
  EXPECT_EQ(regions[1].second.size(), 20u);
  EXPECT_TRUE(std::regex_match(regions[1].second.substr(0, regions[1].second.find('\0')), std::regex("[0-9]+")));
  // One byte more than the 524288 reported as the buffer size, as the ring's buffer has an extra
  // byte at its end.
  EXPECT_EQ(regions[2].second.size(), 524289u);
  // Finding this record shows that the ring was already attached to the log while the manager was
  // being constructed.
  EXPECT_NE(regions[2].second.find("BreakpadManagerImpl: created "), std::string::npos);
  // The explicit length of 8 keeps the final zero byte, which a plain C string would lose.
  EXPECT_EQ(regions[3].second, std::string("invalid\0", 8));
  // The address differs between machines, so it is looked up here. A machine without one for eth0
  // must show "invalid", and the text is limited to 31 characters plus a zero byte.
  std::string mac = utils::GetMacAddress("eth0");
  if (mac.empty()) mac = "invalid";
  EXPECT_EQ(regions[4].second, mac.substr(0, 31) + std::string(1, '\0'));
  EXPECT_EQ(regions[5].second, Padded("NOT AVAILABLE", 64));
  // Only a crash refreshes the generation time.
  EXPECT_EQ(regions[6].second, Padded("NOT AVAILABLE", 64));
  EXPECT_EQ(regions[7].second, std::string(payload, sizeof payload));

  // A separate tool must be able to read the file as well, not only the test's own reader.
  const auto dumped = test_support::RunProcess(breakpad_test::MinidumpTool("minidump_dump"), {dump});
  EXPECT_TRUE(dumped.exited && dumped.exit_code == 0) << dumped.err;
}

TEST_F(BreakpadManagerTest, RegionsComeAndGoByNameOrAddress) {
  static char a[8] = "AAAA", b[8] = "BBBB", c[8] = "CCCC", d[8] = "DDDD";
  // The longest name that is accepted; the death test below shows that 230 characters are refused.
  const std::string long_name(229, 'n');
  BreakpadManager manager(Root().c_str(), "comp");
  manager.RegisterRegion("a", a, sizeof a);
  manager.RegisterRegion("b", b, sizeof b);
  manager.RegisterRegion("c", c, sizeof c);
  manager.RegisterRegion(long_name.c_str(), d, sizeof d);
  manager.UnregisterRegion("nobody", b);        // by address
  manager.UnregisterRegion("a", nullptr);       // by name
  manager.UnregisterRegion("nobody", nullptr);  // no match: nothing
  ASSERT_TRUE(manager.GenerateDump());

  const Minidump md(OnlyDump(ComponentDir()));
  std::vector<std::string> user;
  for (const auto& r : md.NamedRegions(kMagic))
    if (r.first == "a" || r.first == "b" || r.first == "c" || r.first == long_name) user.push_back(r.first);
  // "b" went by its address and "a" by its name, so the other two remain, in the order of their
  // registration.
  EXPECT_EQ(user, (std::vector<std::string>{"c", long_name}));
}

using BreakpadManagerDeathTest = BreakpadManagerTest;

// gtest runs suites whose names end in DeathTest before the others, which is the reason for the
// second name of the fixture.
TEST_F(BreakpadManagerDeathTest, RegionNamesAreCheckedEvenWithoutDumps) {
  static char data[8];
  const std::string too_long(230, 'n');
  ScopedEnv disabled("KORVANE_DISABLE_BREAKPAD", "1");
  // The block runs in a child process, and the pattern is matched against what that child prints
  // to standard error. The second region has another address and size, so the name alone causes
  // the refusal.
  EXPECT_DEATH(
      {
        BreakpadManager manager(Root().c_str(), "comp");
        manager.RegisterRegion("twice", data, sizeof data);
        manager.RegisterRegion("twice", data + 1, 1);
      },
      "MemoryRegion already with same name registered!");
  // The pattern repeats the text of the failed assertion with its parentheses escaped, so it has
  // to change together with that expression.
  EXPECT_DEATH(
      {
        BreakpadManager manager(Root().c_str(), "comp");
        manager.RegisterRegion(too_long.c_str(), data, sizeof data);
      },
      "strlen\\(name\\) < \\(KORVANE_BREAKPAD_REGION_NAME_MAX_LENGTH - strlen\\(KORVANE_MAGIC\\)\\)");
  EXPECT_DEATH(
      {
        BreakpadManager manager(Root().c_str(), "comp");
        manager.RegisterRegion(nullptr, data, sizeof data);
      },
      "Assertion `name' failed");
}

TEST_F(BreakpadManagerDeathTest, SystemRegionNamesAreTaken) {
  static char data[8];
  // The manager has registered its own regions by the time the constructor returns, so their names
  // collide like any other duplicate.
  EXPECT_DEATH(
      {
        BreakpadManager manager(Root().c_str(), "comp");
        manager.RegisterRegion("LOG_BUFFER", data, sizeof data);
      },
      "MemoryRegion already with same name registered!");
}

TEST(BreakpadSingletonDeathTest, ManagerMustBeCreatedFirst) {
  // Holds only while no earlier test leaves an instance behind.
  EXPECT_DEATH(korvane_debug::GetBreakpadManager(), "instance_.Load\\(\\)");
}

struct Probe {
  static inline int made = 0;
  explicit Probe(int value) : value(value) {
    // Throwing before the counter is raised means that made counts finished objects only.
    if (value < 0) throw std::runtime_error("refused");
    ++made;
  }
  int value;
};

TEST(ScopedSingletonTest, CreatesOnceAndStartsOverAfterAFailedOrDestroyedInstance) {
  using Singleton = korvane_debug::ScopedSingleton<Probe>;
  EXPECT_THROW(Singleton::Create(-1), std::runtime_error);
  // A constructor that throws must put the state back, or the next Create would take the failed
  // attempt for an existing instance.
  EXPECT_EQ(Singleton::State(), Singleton::kNone);
  Singleton::Create(1);
  // Has no effect while an instance exists: the value stays 1 and no second Probe is made.
  Singleton::Create(2);
  EXPECT_EQ(Singleton::State(), Singleton::kInited);
  EXPECT_EQ(Singleton::Instance().value, 1);
  EXPECT_EQ(Probe::made, 1);
  Singleton::Destroy();
  EXPECT_EQ(Singleton::State(), Singleton::kNone);
  Singleton::Destroy();  // nothing left: no effect
  Singleton::Create(3);
  EXPECT_EQ(Singleton::Instance().value, 3);
  Singleton::Destroy();
}

TEST_F(BreakpadManagerTest, SecondCreateKeepsTheFirstManager) {
  const std::string other = tmp_.File("other");
  korvane_debug::CreateBreakpadManager(Root().c_str(), "first");
  korvane_debug::CreateBreakpadManager(other.c_str(), "second");
  EXPECT_EQ(std::string(korvane_debug::GetBreakpadManager().GetDumpRootDir()), Root());
  EXPECT_TRUE(std::filesystem::is_directory(Root() + "/first"));
  // The arguments of the second call are ignored completely, so not even its folder appears.
  EXPECT_FALSE(std::filesystem::exists(other));
  // The instance belongs to the whole process and would otherwise outlive this test's folder and
  // log capture.
  korvane_debug::ScopedSingleton<BreakpadManager>::Destroy();
}

// ------------------------------------------------------------------ crashes

struct ChildCrash {
  test_support::ProcessResult result;
  std::string dump;
};

// A zone with daylight-saving time, given as a rule so that no time-zone
// database is needed.
const char* const kChildTimeZone = "CET-1CEST,M3.5.0,M10.5.0/3";

// Runs the crash program in the given mode and collects how it ended together with its dump. The
// folder "crashcomp" has to match the component name that the program uses.
ChildCrash RunCrashChild(const std::string& mode, const std::string& root) {
  ChildCrash crash;
  auto env = breakpad_test::CrashChildEnvironment();
  // The zone is set for the child only; the test applies the same rule later when it converts the
  // time back.
  env.push_back(std::string("TZ=") + kChildTimeZone);
  crash.result = test_support::RunProcess(BREAKPAD_MANAGER_CRASH_CHILD, {mode, root}, env);
  crash.dump = OnlyDump(root + "/crashcomp");
  return crash;
}

std::string Ring(const Minidump& md) {
  for (const auto& r : md.NamedRegions(kMagic))
    if (r.first == "LOG_BUFFER") return r.second;
  return {};
}

// Gives the bytes with their zero padding, or an empty string when the dump has no region of that
// name.
std::string Region(const Minidump& md, const std::string& name) {
  for (const auto& r : md.NamedRegions(kMagic))
    if (r.first == name) return r.second;
  return {};
}

TEST_F(BreakpadManagerTest, CrashLeavesAFlaggedDumpWithTheRegionAndTheLog) {
  const ChildCrash crash = RunCrashChild("segv", Root());
  // The process must still die from the signal after the dump is written, so whoever started it
  // sees a crash and not a normal exit.
  ASSERT_FALSE(crash.result.exited) << crash.result.err;
  EXPECT_EQ(crash.result.signal, SIGSEGV);
  ASSERT_FALSE(crash.dump.empty()) << crash.result.err;
  EXPECT_TRUE(std::filesystem::exists(crash.dump + ".completed"));
  // Texts from inside the signal handler go out with raw writes.
  EXPECT_NE(
      crash.result.err.find("ERROR [korvane_debug] DumpCallback: dump '" + crash.dump + "' created successfully \n"),
      std::string::npos)
      << crash.result.err;
  EXPECT_NE(crash.result.err.find("ERROR [korvane_debug] MarkDumpGenerated: Flag file '" + crash.dump +
                                  ".completed' created \n"),
            std::string::npos);

  const std::string walk =
      breakpad_test::StackwalkMachineReadable(crash.dump, {BREAKPAD_MANAGER_CRASH_CHILD}, tmp_.Path());
  // SEGV_MAPERR means that nothing is mapped at the address, and 0x0 is the address of the null
  // write.
  EXPECT_NE(walk.find("Crash|SIGSEGV /SEGV_MAPERR|0x0|"), std::string::npos) << walk;
  EXPECT_GE(breakpad_test::CountFunction(breakpad_test::ParseWalk(walk), "CrashWithNullWrite"), 1) << walk;
  const auto dumped = test_support::RunProcess(breakpad_test::MinidumpTool("minidump_dump"), {crash.dump});
  EXPECT_TRUE(dumped.exited && dumped.exit_code == 0) << dumped.err;

  const Minidump md(crash.dump);
  EXPECT_EQ(Region(md, "test_region"), Padded("REGION_PAYLOAD_0123456789", 48));

  // The offset text, refreshed when the crash was caught, points right behind
  // the last line logged.
  const std::string ring = Ring(md);
  const std::string offset_text = Region(md, "LOG_BUFFER_OFFSET");
  // stoul stops at the first zero byte, so the padding behind the digits does no harm.
  const std::size_t offset = std::stoul(offset_text);
  ASSERT_LE(offset, ring.size());
  const std::string last_line = "before crash marker\n";
  // Guards the unsigned subtraction in the next check against wrapping.
  ASSERT_GE(offset, last_line.size());
  EXPECT_EQ(ring.substr(offset - last_line.size(), last_line.size()), last_line);
  // The log has not filled the ring, so the byte behind the last line is still zero.
  EXPECT_EQ(ring[offset], '\0');

  // The generation time is the local time of the crash.
  const std::string generated = Region(md, "KORVANE_GENERATION_TIME");
  std::smatch m;
  const std::string text = generated.substr(0, generated.find('\0'));
  // Day, month and year are followed by the time with milliseconds, which are matched but not used
  // below.
  ASSERT_TRUE(std::regex_match(text, m, std::regex(R"((\d\d)\.(\d\d)\.(\d{4}) (\d\d):(\d\d):(\d\d)\.(\d{3}))")))
      << text;
  std::tm local{};
  local.tm_mday = std::stoi(m[1]);
  // tm counts months from 0 and years from 1900, so month 03 becomes 2 and year 2000 becomes 100.
  local.tm_mon = std::stoi(m[2]) - 1;
  local.tm_year = std::stoi(m[3]) - 1900;
  local.tm_hour = std::stoi(m[4]);
  local.tm_min = std::stoi(m[5]);
  local.tm_sec = std::stoi(m[6]);
  // A negative value lets mktime work out from the zone's rule whether daylight-saving time
  // applies.
  local.tm_isdst = -1;
  const std::time_t when = [&] {
    // The child's zone is in force only while this lambda runs, so the rest of the test keeps its
    // own.
    test_support::ScopedTimeZone zone(kChildTimeZone);
    return std::mktime(&local);
  }();
  struct stat st {};
  ASSERT_EQ(::stat(crash.dump.c_str(), &st), 0);
  // The file's modification time serves as the independent clock, and five seconds leave room for
  // a slow machine.
  EXPECT_LE(std::abs(static_cast<long>(when - st.st_mtime)), 5L) << text;
}

TEST_F(BreakpadManagerTest, UncaughtExceptionIsLoggedAndEndsInADump) {
  const ChildCrash crash = RunCrashChild("throw", Root());
  ASSERT_FALSE(crash.result.exited) << crash.result.err;
  // An uncaught exception ends in std::terminate, which aborts the process.
  EXPECT_EQ(crash.result.signal, SIGABRT);
  ASSERT_FALSE(crash.dump.empty()) << crash.result.err;
  EXPECT_TRUE(std::filesystem::exists(crash.dump + ".completed"));
  const Minidump md(crash.dump);
  // On Linux a minidump stores the signal number as its exception code.
  EXPECT_EQ(md.exception.code, static_cast<std::uint32_t>(SIGABRT));
  EXPECT_NE(Ring(md).find("[korvane_debug]"), std::string::npos);
  // The ring is read from the dump itself, so the message must have been logged before the dump
  // was written.
  EXPECT_NE(Ring(md).find("unhandled_exceptions_handler: Got unhandled C++ exception! \n"), std::string::npos);
}

}  // namespace
