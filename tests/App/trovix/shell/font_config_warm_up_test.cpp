// The start-up's loader of the font configuration: it loads fontconfig on a
// thread of its own, and a library that is missing or is not fontconfig ends
// it quietly, leaving the first widget to load the configuration.
#include <gtest/gtest.h>

#include "mapped_libraries.h"
#include "shell/FontConfigWarmUp.h"

namespace {

TEST(FontConfigWarmUp, LoadsFontconfigOnItsThreadAndEndsQuietlyWithoutIt) {
  for (const char* soname : {"libtrovix-no-such-library.so.1", "libc.so.6"}) {  // missing; without FcInit
    trovix::FontConfigWarmUp warmUp(soname);
    warmUp.Wait();
    warmUp.Wait();  // ended already
  }
  EXPECT_FALSE(test_support::IsLibraryMapped("libfontconfig"));
  { const trovix::FontConfigWarmUp warmUp; }  // waited for by its end
  EXPECT_TRUE(test_support::IsLibraryMapped("libfontconfig"));
}

}  // namespace
