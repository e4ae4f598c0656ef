// Preloaded into a program (LD_PRELOAD), sets its wall clock ahead of or
// behind the system's by the offset in microseconds that a file names
// (TROVIX_WALL_CLOCK_OFFSET): the first eight bytes of the file, read at
// every call, so a test steps the program's wall clock while it runs. The
// monotonic clocks stay as they are, as a step of the wall clock leaves
// them. Without the variable, or the file, nothing changes.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>

namespace {

const std::atomic<std::int64_t>* Offset() {
  static const std::atomic<std::int64_t>* const offset = []() -> const std::atomic<std::int64_t>* {
    const char* path = std::getenv("TROVIX_WALL_CLOCK_OFFSET");
    if (path == nullptr) return nullptr;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    void* map = ::mmap(nullptr, sizeof(std::int64_t), PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    return map == MAP_FAILED ? nullptr : static_cast<const std::atomic<std::int64_t>*>(map);
  }();
  return offset;
}

int RealClockGettime(clockid_t id, timespec* ts) {
  using ClockGettime = int (*)(clockid_t, timespec*);
  static const ClockGettime real = reinterpret_cast<ClockGettime>(::dlsym(RTLD_NEXT, "clock_gettime"));
  return real(id, ts);
}

}  // namespace

extern "C" int clock_gettime(clockid_t id, timespec* ts) noexcept {
  const int result = RealClockGettime(id, ts);
  if (result != 0 || (id != CLOCK_REALTIME && id != CLOCK_REALTIME_COARSE) || Offset() == nullptr) return result;
  const std::int64_t ns =
      std::int64_t{ts->tv_sec} * 1'000'000'000 + ts->tv_nsec + Offset()->load(std::memory_order_relaxed) * 1000;
  ts->tv_sec = static_cast<time_t>(ns / 1'000'000'000);
  ts->tv_nsec = static_cast<long>(ns % 1'000'000'000);
  return result;
}

extern "C" int gettimeofday(timeval* tv, void*) noexcept {
  timespec ts{};
  const int result = clock_gettime(CLOCK_REALTIME, &ts);
  if (result == 0) {
    tv->tv_sec = ts.tv_sec;
    tv->tv_usec = static_cast<suseconds_t>(ts.tv_nsec / 1000);
  }
  return result;
}

extern "C" time_t time(time_t* out) noexcept {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  if (out != nullptr) *out = ts.tv_sec;
  return ts.tv_sec;
}
