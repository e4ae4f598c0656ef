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

// Settings hold a language as two letters; a locale that names none (the C
// locale's "C") gives English links.
TEST(PortalPage, LinkLanguageIsTwoLettersOrEnglish) {
  struct {
    const char* language;
    const char* linked;
  } cases[] = {
      {"de", "de"}, {"JA", "JA"},    {"pt-br", "pt-br"}, {"pt_BR.UTF-8", "en"}, {"C", "en"},
      {"", "en"},   {"POSIX", "en"}, {"1_", "en"},       {"d\xc3\xa9", "en"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trovix::LinkLanguage(QString::fromUtf8(c.language)), QString::fromUtf8(c.linked)) << c.language;
  }
}

}  // namespace
