#include "utils/parallel_ranges.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace utils {

namespace {

// Enough to use a desktop's cores without flooding a large machine with
// threads for a few milliseconds of work each.
constexpr std::size_t kMaxThreads = 8;

}  // namespace

void ForEachRange(std::size_t count, std::size_t serialBelow,
                  const std::function<void(std::size_t begin, std::size_t end)>& work) {
  const std::size_t processors = std::max<std::size_t>(1, std::thread::hardware_concurrency());
  const std::size_t parts = std::min({processors, kMaxThreads, count});
  if (count < serialBelow || parts <= 1) {
    if (count != 0) work(0, count);
    return;
  }
  std::vector<std::exception_ptr> failures(parts);
  const auto run = [&](std::size_t part) {
    try {
      work(count * part / parts, count * (part + 1) / parts);
    } catch (...) {
      failures[part] = std::current_exception();
    }
  };
  {
    std::vector<std::thread> threads;
    threads.reserve(parts - 1);
    // Joined before they go out of scope, whatever happens on this thread.
    struct Joiner {
      std::vector<std::thread>& threads;
      ~Joiner() {
        for (auto& thread : threads) thread.join();
      }
    } joiner{threads};
    for (std::size_t part = 1; part < parts; ++part) {
      try {
        threads.emplace_back(run, part);
      } catch (const std::system_error&) {
        run(part);  // no thread to be had: this one does it
      }
    }
    run(0);
  }
  for (const auto& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

}  // namespace utils
