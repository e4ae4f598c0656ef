#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "CConditionReadWrite.h"
#include "CFifoReadWrite.h"
#include "CMutexLocker.h"
#include "SharedLibrary.h"
#include "spin_until.h"
#include "test_paths.h"

namespace {

using test_support::SpinUntil;

class BaseConditionReadWrite : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(gate_.Create(), 0); }
  void TearDown() override { EXPECT_EQ(gate_.Destroy(), 0); }
  CConditionReadWrite gate_;
};

TEST_F(BaseConditionReadWrite, WriterWaitsForReadersWhileNewReadersAreRefused) {
  ASSERT_TRUE(gate_.EnterRead());
  ASSERT_TRUE(gate_.EnterRead());
  std::atomic<bool> entered{false};
  std::thread writer([&] {
    EXPECT_TRUE(gate_.EnterWrite());
    entered = true;
  });
  // Once the writer waits, readers are turned away instead of queued.
  ASSERT_TRUE(SpinUntil([&] {
    if (!gate_.EnterRead()) return true;
    gate_.LeaveRead();
    return false;
  }));
  EXPECT_FALSE(entered);
  EXPECT_FALSE(gate_.EnterWrite());  // a second writer is refused at once
  gate_.LeaveRead();
  EXPECT_FALSE(entered);
  gate_.LeaveRead();
  writer.join();
  EXPECT_TRUE(entered);
  EXPECT_FALSE(gate_.EnterRead());
  EXPECT_FALSE(gate_.EnterWrite());
  gate_.LeaveWrite();
  EXPECT_TRUE(gate_.EnterRead());
  gate_.LeaveRead();
}

TEST_F(BaseConditionReadWrite, LeavingWithoutReadersKeepsTheCountAtZero) {
  gate_.LeaveRead();
  gate_.LeaveRead();
  // A negative count would make the writer wait for ever.
  EXPECT_TRUE(gate_.EnterWrite());
  gate_.LeaveWrite();
}

// Whether another thread could take the mutex right now (try_lock on a mutex
// the calling thread holds is undefined).
bool IsFree(utils::ThreadMutex& mutex) {
  bool free = false;
  std::thread([&] {
    free = mutex.TryLock();
    if (free) mutex.Unlock();
  }).join();
  return free;
}

TEST(BaseMutexLocker, LocksOnlyWhenAskedAndUnlocksWhatItLocked) {
  utils::ThreadMutex mutex;
  {
    CMutexLocker locker(&mutex, false);
    EXPECT_FALSE(locker.IsLocked());
    EXPECT_TRUE(IsFree(mutex));
    // Held by someone else: the locker's destructor must not unlock it.
    mutex.Lock();
  }
  EXPECT_FALSE(IsFree(mutex));
  mutex.Unlock();
  {
    CMutexLocker locker(&mutex, true);
    EXPECT_TRUE(locker.IsLocked());
    EXPECT_FALSE(IsFree(mutex));
    locker.Lock();  // already locked: no second lock
    locker.Unlock();
    EXPECT_FALSE(locker.IsLocked());
    EXPECT_TRUE(IsFree(mutex));
    locker.Lock();
    EXPECT_FALSE(IsFree(mutex));
  }
  EXPECT_TRUE(IsFree(mutex));
}

TEST(BaseFifoReadWrite, PassesDataThroughAnOwnerOnlyPipe) {
  test_support::TempDir dir;
  const std::string path = dir.File("pipe");
  const std::string message = "hello through the pipe";
  std::thread writer([&] {
    CFifoReadWrite end;
    EXPECT_TRUE(end.OpenWrite(path.c_str()));
    EXPECT_TRUE(end.Write(message.data(), static_cast<std::uint32_t>(message.size())));
    EXPECT_EQ(end.Close(), 0);
  });
  CFifoReadWrite reader;
  // Either end may create the pipe; the other one opens the existing pipe.
  ASSERT_TRUE(reader.OpenRead(path.c_str()));
  // Read does not tell how much arrived: the message holds no zero bytes.
  std::string received;
  char buffer[8];
  for (;;) {
    std::memset(buffer, 0, sizeof buffer);
    if (!reader.Read(buffer, sizeof buffer)) break;
    received.append(buffer, ::strnlen(buffer, sizeof buffer));
  }
  writer.join();
  EXPECT_EQ(received, message);
  EXPECT_EQ(reader.Close(), 0);
  EXPECT_EQ(reader.Close(), -1);

  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST(BaseFifoReadWrite, FailuresAndClosedEnds) {
  test_support::TempDir dir;
  CFifoReadWrite end;
  EXPECT_EQ(end.Close(), -1);
  EXPECT_FALSE(end.OpenRead(dir.File("missing/pipe").c_str()));
  EXPECT_FALSE(end.OpenWrite(dir.File("missing/pipe").c_str()));
  EXPECT_EQ(end.Close(), -1);
}

TEST(BaseSharedLibrary, LoadsFindsAndUnloads) {
  void* library = SharedLibrary::loadLibrary("libc.so.6");
  ASSERT_NE(library, nullptr);
  using Strlen = std::size_t (*)(const char*);
  auto length = reinterpret_cast<Strlen>(SharedLibrary::findSymbol(library, "strlen"));
  ASSERT_NE(length, nullptr);
  EXPECT_EQ(length("four"), 4u);
  EXPECT_EQ(SharedLibrary::findSymbol(library, "no_such_symbol_here"), nullptr);
  EXPECT_TRUE(SharedLibrary::unloadLibrary(library));
}

TEST(BaseSharedLibrary, LastErrorReportsTheLoadersText) {
  test_support::TempDir dir;
  const std::string path = dir.File("missing.so");
  EXPECT_EQ(SharedLibrary::loadLibrary(path.c_str()), nullptr);
  std::uint32_t code = 99;
  const char* message = nullptr;
  SharedLibrary::lastError(code, message);
  EXPECT_EQ(code, 0u);
  ASSERT_NE(message, nullptr);
  EXPECT_NE(std::string(message).find(path), std::string::npos);
  SharedLibrary::lastError(code, message);
  EXPECT_EQ(message, nullptr);  // nothing failed since
}

}  // namespace
