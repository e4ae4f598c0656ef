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

// The main window's account command and the wizard's last page send the
// same address.
TEST(PortalPage, LoginPageCarriesTheEscapedEmail) {
  struct {
    const char* email;
    const char* url;
  } cases[] = {
      {"a+b@example.org", "https://my.korvane.invalid/login?lang=de&login=a%2Bb%40example.org"},
      {"", "https://my.korvane.invalid/login?lang=de&login="},
      {"x&y=z", "https://my.korvane.invalid/login?lang=de&login=x%26y%3Dz"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trovix::PortalLoginPage(QStringLiteral("de"), QString::fromUtf8(c.email)).toString(QUrl::FullyEncoded),
              QString::fromUtf8(c.url))
        << c.email;
  }
}

}  // namespace
