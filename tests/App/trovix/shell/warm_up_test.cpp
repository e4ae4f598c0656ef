// The start-up's work done ahead on threads of their own: the font
// configuration and the image-format plug-ins are loaded once each has ended,
// and a font library that is missing or is not fontconfig ends quietly,
// leaving the first widget to load the configuration.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "mapped_libraries.h"
#include "shell/widgets/WarmUp.h"

namespace {

TEST(WarmUp, LoadsTheFontConfigurationAndEndsQuietlyWithoutIt) {
  for (const char* soname : {"libtrovix-no-such-library.so.1", "libc.so.6"}) {  // missing; without FcInit
    trovix::WarmUp warmUp([soname] { trovix::LoadFontConfiguration(soname); });
    warmUp.Wait();
    warmUp.Wait();  // ended already
  }
  EXPECT_FALSE(test_support::IsLibraryMapped("libfontconfig"));
  {
    const trovix::WarmUp warmUp([] { trovix::LoadFontConfiguration(); });
  }  // waited for by its end
  EXPECT_TRUE(test_support::IsLibraryMapped("libfontconfig"));
}

TEST(WarmUp, LoadsTheImageFormatPlugins) {
  int argc = 1;
  char name[] = "warm_up_test";
  char* argv[] = {name, nullptr};
  const QCoreApplication app(argc, argv);
  EXPECT_FALSE(test_support::IsLibraryMapped("libqgif"));
  trovix::WarmUp(trovix::LoadImageFormatPlugins).Wait();
  EXPECT_TRUE(test_support::IsLibraryMapped("libqgif"));
}

}  // namespace
