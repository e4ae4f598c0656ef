// What the local view makes of request targets, form bodies and cookies.
#include "http_rules.h"

#include "answers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// Escapes are decoded before the path is judged, so "/%2e%2e/etc/passwd" is refused just like
// "/../etc/passwd", while "/a%20b.css" passes as "/a b.css". The query is cut off first-hand:
// "/api/cameras?x=1" gives "/api/cameras". A backslash is refused by itself: "/%5c..%5cetc" has no
// segment between slashes that is exactly "..".
TEST(LocalViewHttpRules, OnlyPlainPathsFromTheRootPass) {
  const struct {
    const char* target;
    const char* path;  // nullptr: refused
  } cases[] = {
      {"/", "/"},
      {"/app.js", "/app.js"},
      {"/api/cameras?x=1", "/api/cameras"},
      {"/a%20b.css", "/a b.css"},
      {"/../etc/passwd", nullptr},
      {"/static/../../etc/passwd", nullptr},
      {"/%2e%2e/etc/passwd", nullptr},
      {"/%2E%2E%2Fetc%2Fpasswd", nullptr},
      {"/.%2e/etc/passwd", nullptr},
      {"/./app.js", nullptr},
      {"/..", nullptr},
      {"//etc/passwd", nullptr},
      {"/etc//passwd", nullptr},
      {"/..\\etc\\passwd", nullptr},
      {"/%5c..%5cetc", nullptr},
      {"/app.js%00.html", nullptr},
      {"/bad%2", nullptr},
      {"/bad%zz", nullptr},
      {"etc/passwd", nullptr},
      {"http://localhost/etc/passwd", nullptr},
      {"*", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    std::string path;
    const bool clean = local_view::CleanRequestPath(c.target, path);
    EXPECT_EQ(clean, c.path != nullptr) << c.target;
    // A target passed by mistake has a null expected path, which must not be compared with a
    // string; the check above has already reported it.
    if (clean && c.path) {
      EXPECT_EQ(path, c.path) << c.target;
    }
  }
}

TEST(LocalViewHttpRules, FormFieldsAndCookies) {
  // The body is split at & and = before escapes are decoded, so %26 and %3D stay inside the value;
  // a plus becomes a space.
  EXPECT_EQ(local_view::FormField("password=a%26b+c%3D&x=1", "password"), "a&b c=");
  EXPECT_EQ(local_view::FormField("x=1&password=", "password"), "");
  EXPECT_EQ(local_view::FormField("passwordx=1", "password"), "");
  // A broken escape gives the same empty string as a missing or empty field, so a caller cannot
  // tell these apart.
  EXPECT_EQ(local_view::FormField("password=%zz", "password"), "");
  EXPECT_EQ(local_view::FormField("", "password"), "");
  EXPECT_EQ(local_view::CookieValue("a=1; lv_session=abc; b=2", "lv_session"), "abc");
  // The name must match whole, not as a prefix.
  EXPECT_EQ(local_view::CookieValue("lv_sessionx=abc", "lv_session"), "");
  EXPECT_EQ(local_view::CookieValue("", "lv_session"), "");
}

TEST(LocalViewHttpRules, QueryParameters) {
  // Same decoding as in a form body, applied to what follows the question mark.
  EXPECT_EQ(local_view::QueryField("/api/play?camera=a%2Fb&from=12", "camera"), "a/b");
  EXPECT_EQ(local_view::QueryField("/api/play?camera=1&from=12", "from"), "12");
  EXPECT_EQ(local_view::QueryField("/api/play?camera=1", "from"), "");
  EXPECT_EQ(local_view::QueryField("/api/play", "camera"), "");
  EXPECT_EQ(local_view::QueryField("/api/play?camera=%zz", "camera"), "");
}

// The upper bound comes from the factor 1000: 9223372036854775 ms becomes 9223372036854775000 us,
// just under the int64 maximum of 9223372036854775807, and one millisecond more would pass it.
TEST(LocalViewHttpRules, TimesAreWholeMillisecondsThatMicrosecondsHold) {
  const struct {
    const char* text;
    bool valid;
    std::int64_t us;
  } cases[] = {
      {"0", true, 0},
      {"1773144000000", true, 1'773'144'000'000'000},
      {"-1000", true, -1'000'000},
      {"9223372036854775", true, 9'223'372'036'854'775'000},
      {"9223372036854776", false, 0},     // microseconds overflow
      {"9223372036854775808", false, 0},  // beyond int64 itself
      {"99999999999999999999999", false, 0},
      {"-9223372036854776", false, 0},
      {"", false, 0},
      {"-", false, 0},
      {"+5", false, 0},
      {" 5", false, 0},
      {"5 ", false, 0},
      {"1e3", false, 0},
      {"12.5", false, 0},
      {"0x10", false, 0},
      {"abc", false, 0},
      {"/etc/passwd", false, 0},
      {"..", false, 0},
  };
  for (const auto& c : cases) {
    // No expected value is -7, so a parser that reports success without writing its result fails
    // the comparison below.
    std::int64_t us = -7;
    EXPECT_EQ(local_view::ParseMilliseconds(c.text, us), c.valid) << c.text;
    if (c.valid) {
      EXPECT_EQ(us, c.us) << c.text;
    }
  }
}

TEST(LocalViewHttpRules, TheOriginMustNameTheHostAndScheme) {
  const struct {
    const char* origin;
    const char* host;
    // True demands an https origin, false an http one.
    bool tls;
    bool allowed;
  } cases[] = {
      {"http://127.0.0.1:8080", "127.0.0.1:8080", false, true},
      {"HTTP://Camera.Local", "camera.local", false, true},
      {"https://camera.local:8443", "camera.local:8443", true, true},
      {"http://camera.local:8443", "camera.local:8443", true, false},
      {"https://camera.local", "camera.local", false, false},
      {"http://evil.example", "127.0.0.1:8080", false, false},
      {"http://127.0.0.1:8080.evil.example", "127.0.0.1:8080", false, false},
      {"http://127.0.0.1:9999", "127.0.0.1:8080", false, false},
      {"null", "127.0.0.1:8080", false, false},
      {"", "127.0.0.1:8080", false, false},
      {"http://", "", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(local_view::OriginNamesHost(c.origin, c.host, c.tls), c.allowed) << c.origin << " " << c.host;
  }
}

TEST(LocalViewHttpRules, TooManyViewersIsAPlainRefusal) {
  // An empty request is enough to build the refusal.
  const local_view::Response answer = local_view::TooManyViewers(local_view::Request());
  EXPECT_EQ(answer.result(), boost::beast::http::status::service_unavailable);
  EXPECT_EQ(answer.body(), "Too many viewers\n");
  // The refusal holds only while the places are taken, so no cache may keep it.
  EXPECT_EQ(answer[boost::beast::http::field::cache_control], "no-store");
}

}  // namespace
