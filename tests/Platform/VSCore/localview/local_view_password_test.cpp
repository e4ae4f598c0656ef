// The stored local-view password: the salted form, and the old unsalted MD5
// that files written before it still hold. And the bounds on checking it:
// per address, and the server's pace of checks.
#include "platform/vscore/localview/local_view_password.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "login_limiter.h"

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
      "12345",  // a number in the file, read as text
      "garbage$not$a$hash",
  };
  for (const std::string& stored : cases) {
    EXPECT_FALSE(local_view::VerifyPassword("pw", stored)) << stored;
    EXPECT_TRUE(local_view::IsLegacyPasswordHash(stored)) << stored;
    // Not a new password: a file to mend.
    EXPECT_FALSE(local_view::IsUsablePasswordHash(stored)) << stored;
  }
  EXPECT_THROW(local_view::HashPassword("pw", 0), std::runtime_error);
  for (const std::string& usable :
       {good, utils::Md5Hash("pw", true), std::string("0123456789ABCDEF0123456789ABCDEF"), std::string()})
    EXPECT_TRUE(local_view::IsUsablePasswordHash(usable)) << usable;
}

// A storm of guesses from 50 addresses, each trying every second as soon
// as its own bound lets it, for three minutes of an injected clock: the
// server starts no more checks than its pace allows, while the owner's
// loopback and an address that logged in before still get theirs, and a
// newcomer waits with the storm.
TEST(LoginCheckRate, ManyAddressesCannotPassTheServersPaceAndTrustedOnesStillGetIn) {
  using namespace std::chrono_literals;
  std::chrono::steady_clock::time_point now{1h};
  const auto clock = [&now] { return now; };
  constexpr local_view::CheckPace kShared{30, 10};
  constexpr local_view::CheckPace kReserved{30, 10};
  local_view::LoginLimiter limiter(clock);
  local_view::CheckRate rate(clock, kShared, kReserved);
  limiter.Succeeded("192.0.2.7");

  // One login by the address; whether a check started. A check of the
  // storm always fails.
  const auto tryLogin = [&](const std::string& address, bool right) {
    const local_view::LoginLimiter::Try attempt = limiter.TryBegin(address);
    if (attempt.wait.count() > 0) return false;
    if (rate.TryTake(attempt.trusted) == local_view::CheckRate::kNone) {
      limiter.Withdraw(address);
      EXPECT_GE(rate.Wait(attempt.trusted).count(), 1);
      return false;
    }
    if (right) limiter.Succeeded(address);
    return true;
  };

  constexpr int kMinutes = 3;
  int checks = 0;
  for (int second = 0; second < kMinutes * 60; ++second) {
    for (int a = 0; a < 50; ++a) checks += tryLogin("198.51.100." + std::to_string(a + 1), false) ? 1 : 0;
    if (second % 20 == 10) {
      EXPECT_TRUE(tryLogin("127.0.0.1", true)) << "the owner at " << second << " s";
      EXPECT_TRUE(tryLogin("192.0.2.7", true)) << "the address that logged in before, at " << second << " s";
      EXPECT_FALSE(tryLogin("203.0.113.9", true)) << "a newcomer at " << second << " s";
    }
    now += 1s;
  }
  EXPECT_LE(checks, kShared.burst + kShared.perMinute * kMinutes);
  // The storm used the shared pace to the full.
  EXPECT_GE(checks, kShared.perMinute * kMinutes);
}

// A check taken and then not made (no place to run it) is given back; the
// wait named is the time until the next one may start.
TEST(LoginCheckRate, AGivenBackCheckIsFreeAgainAndTheWaitIsUntilTheNext) {
  using namespace std::chrono_literals;
  std::chrono::steady_clock::time_point now{1h};
  local_view::CheckRate rate([&now] { return now; }, {6, 2}, {6, 1});
  EXPECT_EQ(rate.TryTake(false), local_view::CheckRate::kShared);
  const local_view::CheckRate::Share_t second = rate.TryTake(false);
  EXPECT_EQ(second, local_view::CheckRate::kShared);
  EXPECT_EQ(rate.TryTake(false), local_view::CheckRate::kNone);
  rate.GiveBack(second);
  EXPECT_EQ(rate.TryTake(false), local_view::CheckRate::kShared);
  EXPECT_EQ(rate.Wait(false), 10s);
  EXPECT_EQ(rate.TryTake(true), local_view::CheckRate::kReserved);
  EXPECT_EQ(rate.TryTake(true), local_view::CheckRate::kNone);
  now += 9s;
  EXPECT_EQ(rate.TryTake(false), local_view::CheckRate::kNone);
  EXPECT_EQ(rate.Wait(false), 1s);
  now += 1s;
  EXPECT_EQ(rate.TryTake(false), local_view::CheckRate::kShared);
}

}  // namespace
