// Addresses of the maker's web portal.
#include <gtest/gtest.h>

#include "common/PortalPage.h"

namespace {

TEST(PortalPage, PathLanguageAndEncodedItems) {
  EXPECT_EQ(trovix::PortalPage(QStringLiteral("sign_up"), QStringLiteral("pt-br")).toString(QUrl::FullyEncoded),
            QStringLiteral("https://my.korvane.invalid/sign_up?lang=pt-br"));
  const QUrl login = trovix::PortalPage(QStringLiteral("login"), QStringLiteral("de"),
                                        {{QStringLiteral("login"), QStringLiteral("a&b=c@x")}});
  EXPECT_EQ(login.toString(QUrl::FullyEncoded),
            QStringLiteral("https://my.korvane.invalid/login?lang=de&login=a%26b%3Dc@x"));
}

}  // namespace
