// C libraries loaded on first use: the loader's errors name the library, a
// table is filled once however many threads ask first, and a failed load is
// tried again.
#include "platform/vscore/utils/loaded_library.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>

// The fixture's function as its header would declare it; the test program
// only takes its type.
extern "C" int loaded_library_fixture_answer();

namespace {

#define FIXTURE_FUNCTIONS(X) X(loaded_library_fixture_answer)
UTILS_LOADED_TABLE(FixtureApi, FIXTURE_FUNCTIONS);

std::string ErrorOf(void (*f)()) {
  try {
    f();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "(nothing thrown)";
}

TEST(LoadedLibrary, BindsTheFunctionsOfALibrary) {
  const utils::LoadedLibrary library("Fixture", LOADED_LIBRARY_FIXTURE);
  const FixtureApi api = utils::LoadTable<FixtureApi>(library);
  ASSERT_NE(api.loaded_library_fixture_answer, nullptr);
  EXPECT_EQ(api.loaded_library_fixture_answer(), 42);
  EXPECT_EQ(library.Name(), "Fixture");
}

TEST(LoadedLibrary, AMissingLibraryOrFunctionIsAnErrorNamingIt) {
  const std::string missing = ErrorOf([] { utils::LoadedLibrary("Fixture", "libtrovix_no_such_library.so.7"); });
  EXPECT_EQ(missing.rfind("Fixture cannot be loaded: ", 0), 0u) << missing;
  EXPECT_NE(missing.find("libtrovix_no_such_library.so.7"), std::string::npos) << missing;

  const std::string lacking = ErrorOf([] {
    const utils::LoadedLibrary library("Fixture", LOADED_LIBRARY_FIXTURE);
    int (*function)() = nullptr;
    library.Bind(function, "loaded_library_fixture_question");
  });
  EXPECT_EQ(lacking, "Fixture lacks the function loaded_library_fixture_question");
}

std::atomic<int> g_loads{0};
std::atomic<int> g_arrived{0};

FixtureApi LoadFixtureSlowly() {
  ++g_loads;
  // Held until the second thread has come as well, so that its call meets a
  // load in progress rather than a finished one (unless it is past the
  // counter and not yet waiting: then it still finds the table made once).
  while (g_arrived.load() < 2) std::this_thread::yield();
  return utils::LoadTable<FixtureApi>(utils::LoadedLibrary("Fixture", LOADED_LIBRARY_FIXTURE));
}

TEST(LoadOnce, TwoThreadsFirstUseLoadsOnce) {
  const FixtureApi* seen[2] = {nullptr, nullptr};
  auto use = [&seen](int i) {
    ++g_arrived;
    seen[i] = &utils::LoadOnce<LoadFixtureSlowly>();
  };
  std::thread first(use, 0);
  std::thread second(use, 1);
  first.join();
  second.join();
  EXPECT_EQ(g_loads.load(), 1);
  ASSERT_NE(seen[0], nullptr);
  EXPECT_EQ(seen[0], seen[1]);
  EXPECT_EQ(seen[0]->loaded_library_fixture_answer(), 42);
  EXPECT_EQ(&utils::LoadOnce<LoadFixtureSlowly>(), seen[0]);
  EXPECT_EQ(g_loads.load(), 1);
}

int g_attempts = 0;

FixtureApi LoadOnSecondAttempt() {
  ++g_attempts;
  const char* soname = g_attempts == 1 ? "libtrovix_no_such_library.so.7" : LOADED_LIBRARY_FIXTURE;
  return utils::LoadTable<FixtureApi>(utils::LoadedLibrary("Fixture", soname));
}

TEST(LoadOnce, AFailedLoadIsTriedAgainByTheNextUse) {
  EXPECT_THROW(utils::LoadOnce<LoadOnSecondAttempt>(), std::runtime_error);
  EXPECT_EQ(utils::LoadOnce<LoadOnSecondAttempt>().loaded_library_fixture_answer(), 42);
  utils::LoadOnce<LoadOnSecondAttempt>();
  EXPECT_EQ(g_attempts, 2);
}

}  // namespace
