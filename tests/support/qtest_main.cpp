// The main of a folder's Qt Test program: runs the one test named first on
// the command line, with the rest of the command line as its own.
#include "qtest_main.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "process.h"

namespace test_support {
namespace {

// Filled before main, by the tests' static initialisers.
std::map<std::string, QtTestMain>& Registry() {
  static std::map<std::string, QtTestMain> tests;
  return tests;
}

std::string BaseName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  std::string name = slash != nullptr ? slash + 1 : path;
  const std::string::size_type dot = name.find('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

}  // namespace

bool RegisterQtTest(const char* source_file, QtTestMain run) {
  const bool added = Registry().emplace(BaseName(source_file), run).second;
  if (!added) {
    std::fprintf(stderr, "two tests are named %s\n", BaseName(source_file).c_str());
    std::abort();
  }
  return true;
}

}  // namespace test_support

int main(int argc, char** argv) {
  test_support::ClearProgramSettings();
  const auto& tests = test_support::Registry();
  const auto test = argc > 1 ? tests.find(argv[1]) : tests.end();
  if (test == tests.end()) {
    std::fprintf(stderr, "usage: %s <test> [QTest options]; the tests:\n", argc > 0 ? argv[0] : "");
    for (const auto& entry : tests) std::fprintf(stderr, "  %s\n", entry.first.c_str());
    return 2;
  }
  // The program's name, then the test's own arguments.
  std::vector<char*> arguments{argv[0]};
  arguments.insert(arguments.end(), argv + 2, argv + argc);
  int count = static_cast<int>(arguments.size());
  arguments.push_back(nullptr);
  return test->second(count, arguments.data());
}
