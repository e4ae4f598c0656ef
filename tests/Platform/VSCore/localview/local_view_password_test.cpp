// The stored local-view password: the salted form, and the old unsalted MD5
// that files written before it still hold.
#include "platform/vscore/localview/local_view_password.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/vscore/utils/md5.h"

namespace {

// Few iterations keep the tests quick; the form stays the one stored.
constexpr int kFew = 1000;

TEST(LocalViewPassword, HashIsSaltedAndNamesItsMethod) {
  const std::string first = local_view::HashPassword("s3cret pass", kFew);
  const std::string second = local_view::HashPassword("s3cret pass", kFew);
  EXPECT_EQ(first.rfind("pbkdf2-sha256$1000$", 0), 0u) << first;
  EXPECT_NE(first, second);  // a fresh salt each time
  EXPECT_EQ(first.find("s3cret"), std::string::npos);
  for (const std::string& stored : {first, second}) {
    EXPECT_TRUE(local_view::VerifyPassword("s3cret pass", stored));
    EXPECT_FALSE(local_view::VerifyPassword("s3cret pasS", stored));
    EXPECT_FALSE(local_view::VerifyPassword("", stored));
    EXPECT_FALSE(local_view::IsPasswordUnset(stored));
    EXPECT_FALSE(local_view::IsLegacyPasswordHash(stored));
  }
  EXPECT_EQ(local_view::HashPassword("x").rfind("pbkdf2-sha256$600000$", 0), 0u);
}

TEST(LocalViewPassword, OldUnsaltedFormStillLogsIn) {
  const std::string old = utils::Md5Hash("p\xC3\xA4ss", true);
  EXPECT_TRUE(local_view::VerifyPassword("p\xC3\xA4ss", old));
  std::string upper = old;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_TRUE(local_view::VerifyPassword("p\xC3\xA4ss", upper));
  EXPECT_FALSE(local_view::VerifyPassword("pass", old));
  EXPECT_TRUE(local_view::IsLegacyPasswordHash(old));
}

TEST(LocalViewPassword, NoPasswordOpensNothing) {
  EXPECT_EQ(local_view::HashPassword(""), "");
  for (const std::string& unset :
       {std::string(), utils::Md5Hash("", true), std::string("D41D8CD98F00B204E9800998ECF8427E")}) {
    EXPECT_TRUE(local_view::IsPasswordUnset(unset)) << unset;
    EXPECT_FALSE(local_view::VerifyPassword("", unset)) << unset;
  }
}

TEST(LocalViewPassword, DamagedStoredValuesMatchNothing) {
  const std::string good = local_view::HashPassword("pw", kFew);
  const std::string salt = good.substr(good.find('$', 14) + 1, good.rfind('$') - good.find('$', 14) - 1);
  const std::string hash = good.substr(good.rfind('$') + 1);
  const std::string cases[] = {
      "pbkdf2-sha256$",
      "pbkdf2-sha256$1000$",
      "pbkdf2-sha256$1000$" + salt,
      "pbkdf2-sha256$0$" + salt + "$" + hash,
      "pbkdf2-sha256$-5$" + salt + "$" + hash,
      "pbkdf2-sha256$99999999$" + salt + "$" + hash,  // would take minutes
      "pbkdf2-sha256$1x00$" + salt + "$" + hash,
      "pbkdf2-sha256$1000$$" + hash,
      "pbkdf2-sha256$1000$" + salt + "$" + hash.substr(4),
      "pbkdf2-sha256$1000$" + salt + "$not base64!",
      "pbkdf2-sha1$1000$" + salt + "$" + hash,
      "0123456789abcdef0123456789abcdeg",
      "pw",
  };
  for (const std::string& stored : cases) {
    EXPECT_FALSE(local_view::VerifyPassword("pw", stored)) << stored;
    EXPECT_TRUE(local_view::IsLegacyPasswordHash(stored)) << stored;
  }
  EXPECT_THROW(local_view::HashPassword("pw", 0), std::runtime_error);
}

}  // namespace
