/*
 * Covers the remaining utilities: logging to a stream, MD5, the message bus, JSON merging and
 * storage, a typed map, a bounded queue, stop signals and day intervals. Most cases work on local
 * objects alone. The logger case runs in isolation because it replaces the log sinks and standard
 * error, and the signal case saves the thread's mask and restores it, since later cases run on the
 * same thread.
 */
#include <gtest/gtest.h>
#include <json/json.h>

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>

#include <memory>
#include <thread>

#include "json_text.h"
#include "log_capture.h"
#include "platform/vscore/utils/file.h"
#include "platform/vscore/utils/json_storage.h"
#include "platform/vscore/utils/mbus.h"
#include "platform/vscore/utils/md5.h"
#include "platform/vscore/utils/property_map.h"
#include "platform/vscore/utils/schedule.h"
#include "platform/vscore/utils/signals.h"
#include "platform/vscore/utils/threadsafe_queue.h"
#include "platform/vscore/utils/utils_log.h"
#include "run_isolated.h"
#include "test_paths.h"

namespace {

using test_support::ParseJson;

TEST(InstallLogger, TheCoresRecordsGoToStandardError) {
  EXPECT_FALSE(utils::InstallLogger(nullptr));
  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);
  const int status = test_support::RunIsolated([&] {
    ::close(pipe[0]);
    ::dup2(pipe[1], 2);
    // With the other sinks gone, whatever reaches the pipe has passed through the one
    // InstallLogger adds.
    ulxlog::LogCore::Get().RemoveAllSinks();
    if (!utils::InstallLogger(stderr)) return 1;
    utils::LogOnUtilsChannel(ulxlog::kInfo, "core says hello");
    utils::LogOnUtilsChannel(ulxlog::kDebug, "too detailed");
    ulxlog::Logger other("elsewhere", true);
    // Sent at error level, so its absence from the output must come from the channel filter and
    // not from the level, which is what drops the debug record.
    other.PushRecord(test_support::MakeRecord(ulxlog::kError, "another channel"));
    return 0;
  });
  ::close(pipe[1]);
  std::string output;
  char buffer[512];
  // Reading ends at 0 bytes, which requires every write end to be closed; the parent therefore
  // closes its own copy first. The child has already exited by now, so its output has to fit into
  // the pipe's buffer.
  for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof(buffer))) > 0;) output.append(buffer, n);
  ::close(pipe[0]);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_NE(output.find("[utils]"), std::string::npos) << output;
  EXPECT_NE(output.find("core says hello"), std::string::npos) << output;
  EXPECT_EQ(output.find("too detailed"), std::string::npos) << output;
  EXPECT_EQ(output.find("another channel"), std::string::npos) << output;
}

TEST(Md5, Rfc1321Vectors) {
  const std::pair<const char*, const char*> vectors[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& v : vectors) EXPECT_EQ(utils::Md5Hash(v.first, true), v.second) << v.first;
  const std::string raw = utils::Md5Hash("abc", false);
  ASSERT_EQ(raw.size(), 16u);
  // The raw digest has 16 bytes where the hex form has 32 characters, so its first byte is the
  // leading "90" of 900150983cd2. The cast is needed because char may be signed.
  EXPECT_EQ(static_cast<unsigned char>(raw[0]), 0x90);
  unsigned char digest[16];
  utils::Md5Hash("abc", 3, digest);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(digest), 16), raw);
}

TEST(MsgBus, DeliversByTopicAndReportsMissingReceivers) {
  utils::mbus::MsgBus bus("main");
  EXPECT_EQ(bus.Name(), "main");
  std::vector<std::string> seen;
  int payload = 0;
  const auto exact = bus.Subscribe("ulx.ctrl.ptz_service.command.s#12",
                                   [&](const utils::mbus::MessagePtr& m, const utils::mbus::MsgParams&) {
                                     seen.push_back("exact " + m->Topic());
                                     // A message can arrive with a topic alone or with data of
                                     // another type. The cast then gives null and payload keeps
                                     // its value.
                                     if (auto data = std::dynamic_pointer_cast<const utils::mbus::DataMessage<int>>(m))
                                       payload = data->Data();
                                   });
  // The star at the end matches any rest of the topic, here "{2#7}". The subscription is not
  // cancelled, so it stays in force until the bus goes away.
  bus.Subscribe("ulx.device.info.patch.*", [&](const utils::mbus::MessagePtr& m, const utils::mbus::MsgParams&) {
    seen.push_back("prefix " + m->Topic());
  });

  EXPECT_TRUE(
      bus.Post(utils::mbus::MakeDataMessage("ulx.ctrl.ptz_service.command.s#12", 42), utils::mbus::MsgParams()));
  EXPECT_EQ(payload, 42);
  EXPECT_TRUE(bus.Post("ulx.device.info.patch.{2#7}"));
  const utils::mbus::Result none = bus.Post("ulx.stream.info.s#3.q#h");
  EXPECT_TRUE(!none);
  std::ostringstream text;
  text << none;
  EXPECT_EQ(text.str(), "no receiver");
  // A null message and an empty topic are refused as invalid, which callers can tell apart from a
  // valid message that nobody receives.
  EXPECT_EQ(bus.Post(utils::mbus::MessagePtr()).Code(), utils::mbus::Result::kInvalidMessage);
  EXPECT_EQ(bus.Post("").Code(), utils::mbus::Result::kInvalidMessage);

  bus.Unsubscribe(exact);
  EXPECT_EQ(bus.Post("ulx.ctrl.ptz_service.command.s#12").Code(), utils::mbus::Result::kNoReceiver);
  EXPECT_EQ(seen, (std::vector<std::string>{"exact ulx.ctrl.ptz_service.command.s#12",
                                            "prefix ulx.device.info.patch.{2#7}"}));
}

TEST(MergeJson, MembersOfTheSourceWin) {
  // The merge is shallow: b is replaced as a whole, so {"x":1,"y":2} merged with {"x":3} loses y.
  // A null source changes nothing, and if either side is an array the source simply takes the
  // target's place.
  struct Case {
    const char* target;
    const char* source;
    const char* expected;
  } cases[] = {
      {R"({"a":1,"b":{"x":1,"y":2}})", R"({"b":{"x":3},"c":4})", R"({"a":1,"b":{"x":3},"c":4})"},
      {"null", R"({"topic":"t"})", R"({"topic":"t"})"},
      {R"({"a":1})", "null", R"({"a":1})"},
      {R"([1])", R"({"a":1})", R"({"a":1})"},
      {R"({"a":1})", R"([2])", R"([2])"},
  };
  for (const auto& c : cases) {
    Json::Value target = ParseJson(c.target);
    utils::MergeJson(target, ParseJson(c.source));
    EXPECT_EQ(target, ParseJson(c.expected)) << c.target << " + " << c.source;
  }
}

TEST(JsonPersistentStorage, LockedRootAndAtomicSave) {
  test_support::TempDir dir;
  const std::string path = dir.File("storage.json");
  {
    utils::JsonPersistentStorage storage(path);
    // The root is reached through the lock only. Lock and storage both end with this block, so the
    // reload further down must get its data from the file.
    utils::JsonPersistentStorage::Lock lock(storage);
    EXPECT_TRUE(lock.GetRoot().isNull());
    lock.GetRoot()["vs_config"]["password"] = "secret";
    storage.Save();  // allowed while locked on this thread
  }
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The storage can hold passwords, so nobody but the owner may read the file.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto reloaded = std::make_shared<utils::JsonPersistentStorage>(path);
  utils::JsonPersistentStorage::Lock lock(reloaded);
  EXPECT_EQ(lock.GetRoot()["vs_config"]["password"].asString(), "secret");

  utils::JsonPersistentStorage memory;
  memory.Save();  // no path: nothing written
  EXPECT_TRUE(memory.Path().empty());

  // A shared document is saved as a member of the root, unless the root has
  // one of that name; a clear drops both.
  lock.Share("vs_config", std::make_shared<const Json::Value>(Json::Value(Json::objectValue)));
  lock.Share("shared", std::make_shared<const Json::Value>(Json::Value(7)));
  reloaded->Save();
  lock.Clear();
  EXPECT_TRUE(lock.GetRoot().isNull());
  EXPECT_EQ(lock.Shared("shared"), nullptr);
  // Clear changed memory only, so the file still has what Save wrote before it. The root's own
  // vs_config wins over the empty shared one, which keeps the password, and "shared" is written as
  // 7.
  utils::JsonPersistentStorage again(path);
  utils::JsonPersistentStorage::Lock saved(again);
  EXPECT_EQ(saved.GetRoot()["vs_config"]["password"].asString(), "secret");
  EXPECT_EQ(saved.GetRoot()["shared"].asInt(), 7);
}

TEST(JsonPersistentStorage, UnreadableFileGivesAnEmptyRoot) {
  test_support::TempDir dir;
  ASSERT_TRUE(utils::WriteFile(dir.File("bad.json"), "{ not json"));
  // Starts before the storage is created, so that a warning logged during construction is caught
  // as well.
  test_support::LogCapture capture;
  utils::JsonPersistentStorage storage(dir.File("bad.json"));
  utils::JsonPersistentStorage::Lock lock(storage);
  EXPECT_TRUE(lock.GetRoot().isNull());
  EXPECT_TRUE(capture.Contains("<JsonPersistentStorage> cannot read the storage, file=`" + dir.File("bad.json") + "'"));
}

TEST(PropertyMap, TypedLookup) {
  utils::PropertyMap map;
  auto service = std::make_shared<int>(7);
  map.Set("pemuService", service);
  std::shared_ptr<int> found;
  ASSERT_TRUE(map.Get("pemuService", &found));
  EXPECT_EQ(found, service);
  std::string wrongType;
  // The lookup needs the stored type, a shared_ptr<int> here. Asking for a string under an
  // existing name fails just like a missing name.
  EXPECT_FALSE(map.Get("pemuService", &wrongType));
  EXPECT_FALSE(map.Get("missing", &found));
  EXPECT_EQ(map.Names(), std::vector<std::string>{"pemuService"});
}

TEST(ThreadsafeQueue, OrderCapacityTimeoutAndClose) {
  utils::tsq::ThreadsafeQueue<int> queue(2);
  EXPECT_TRUE(queue.Push(1));
  EXPECT_TRUE(queue.Push(2));
  int item = 0;
  // A third push waits for room.
  std::thread pusher([&] { EXPECT_TRUE(queue.Push(3)); });
  EXPECT_TRUE(queue.Pop(&item));
  EXPECT_EQ(item, 1);
  // After the join the third item is certainly in the queue, so the pops with a zero timeout below
  // do not race with the pusher.
  pusher.join();
  EXPECT_EQ(queue.PopFor(&item, 0), utils::tsq::kPopped);
  EXPECT_EQ(item, 2);
  EXPECT_EQ(queue.PopFor(&item, 0), utils::tsq::kPopped);
  EXPECT_EQ(item, 3);
  EXPECT_EQ(queue.PopFor(&item, 0), utils::tsq::kTimeout);

  // Closing wakes a waiting pop (or one that comes later) and refuses pushes.
  std::thread popper([&] {
    int x = 0;
    EXPECT_FALSE(queue.Pop(&x));
  });
  queue.Close();
  popper.join();
  EXPECT_TRUE(queue.IsPopClosed());
  EXPECT_FALSE(queue.Push(4));
  // A closed and empty queue reports kClosed instead of kTimeout, so a consumer can tell the end
  // from a pause.
  EXPECT_EQ(queue.PopFor(&item, 1000), utils::tsq::kClosed);
}

TEST(Signals, BlockedStopSignalIsSeenAndTaken) {
  sigset_t old;
  ASSERT_EQ(::pthread_sigmask(SIG_SETMASK, nullptr, &old), 0);
  ASSERT_TRUE(utils::BlockSignals());
  // Both start as true, so the checks below prove that the call writes them even when nothing is
  // pending.
  bool stop = true, hangup = true;
  ASSERT_TRUE(utils::HasStopSignals(&stop, &hangup));
  EXPECT_FALSE(stop);
  EXPECT_FALSE(hangup);
  // The signal is blocked, so it stays pending on this thread instead of ending the process.
  // HasStopSignals only looks at it; WaitStopSignals takes it, which is why hangup is false again
  // once SIGTERM has been sent.
  ASSERT_EQ(::pthread_kill(::pthread_self(), SIGHUP), 0);
  ASSERT_TRUE(utils::HasStopSignals(&stop, &hangup));
  EXPECT_FALSE(stop);
  EXPECT_TRUE(hangup);
  EXPECT_TRUE(utils::IsHangupSignal(utils::WaitStopSignals()));
  ASSERT_EQ(::pthread_kill(::pthread_self(), SIGTERM), 0);
  ASSERT_TRUE(utils::HasStopSignals(&stop, &hangup));
  EXPECT_TRUE(stop);
  EXPECT_FALSE(hangup);
  const int signal = utils::WaitStopSignals();
  EXPECT_EQ(signal, SIGTERM);
  EXPECT_FALSE(utils::IsHangupSignal(signal));
  ASSERT_TRUE(utils::HasStopSignals(&stop));
  EXPECT_FALSE(stop);
  // Both signals must have been taken by now, because one still pending would be delivered as soon
  // as the old mask unblocks it.
  ASSERT_EQ(::pthread_sigmask(SIG_SETMASK, &old, nullptr), 0);

  ASSERT_TRUE(utils::BlockSigpipeSignal());
  sigset_t now;
  ASSERT_EQ(::pthread_sigmask(SIG_SETMASK, nullptr, &now), 0);
  EXPECT_EQ(sigismember(&now, SIGPIPE), 1);
  ASSERT_EQ(::pthread_sigmask(SIG_SETMASK, &old, nullptr), 0);
}

TEST(Os, BuildArchitecture) {
#if defined(__x86_64__)
  EXPECT_EQ(utils::os::BuildArchitecture(), "x86_64");
#else
  EXPECT_NE(utils::os::BuildArchitecture(), "x86_64");
#endif
}

TEST(DayInterval, ValidityAndOrder) {
  EXPECT_TRUE(utils::DayInterval(2, 1, 0, 86400).IsValid());
  // An interval may be empty, with start equal to end, but may not run backwards as 100 to 99
  // does. The end may reach 86400 and no further.
  EXPECT_TRUE(utils::DayInterval(1, 0, 100, 100).IsValid());
  EXPECT_FALSE(utils::DayInterval(1, 7, 0, 10).IsValid());
  EXPECT_FALSE(utils::DayInterval(0, 1, 0, 10).IsValid());
  EXPECT_FALSE(utils::DayInterval(1, 1, 100, 99).IsValid());
  EXPECT_FALSE(utils::DayInterval(1, 1, 0, 86401).IsValid());
  // The repeated {2, 1, 0, 10} is dropped, which leaves 3 of 4. Order goes by the second field
  // before the third, so {2, 1, 0, 10} comes first and {2, 3, 0, 10} last, whatever the order of
  // insertion.
  utils::DayIntervals week{{2, 3, 0, 10}, {2, 1, 50, 60}, {2, 1, 0, 10}, {2, 1, 0, 10}};
  ASSERT_EQ(week.size(), 3u);
  EXPECT_EQ(*week.begin(), utils::DayInterval(2, 1, 0, 10));
  utils::CameraSchedules schedules;
  schedules[utils::EntityId::FromInt(5)] = week;
  EXPECT_EQ(schedules.begin()->second.size(), 3u);
}

}  // namespace
