// The main of the GoogleTest programs: GoogleTest's own, after the programs'
// settings have left the environment.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "process.h"

int main(int argc, char** argv) {
  test_support::ClearProgramSettings();
  testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
