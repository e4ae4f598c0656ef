// What the local view makes of request targets, form bodies and cookies.
#include "http_rules.h"

#include "answers.h"

#include <gtest/gtest.h>

#include <string>

namespace {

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
    if (clean && c.path) {
      EXPECT_EQ(path, c.path) << c.target;
    }
  }
}

TEST(LocalViewHttpRules, FormFieldsAndCookies) {
  EXPECT_EQ(local_view::FormField("password=a%26b+c%3D&x=1", "password"), "a&b c=");
  EXPECT_EQ(local_view::FormField("x=1&password=", "password"), "");
  EXPECT_EQ(local_view::FormField("passwordx=1", "password"), "");
  EXPECT_EQ(local_view::FormField("password=%zz", "password"), "");
  EXPECT_EQ(local_view::FormField("", "password"), "");
  EXPECT_EQ(local_view::CookieValue("a=1; lv_session=abc; b=2", "lv_session"), "abc");
  EXPECT_EQ(local_view::CookieValue("lv_sessionx=abc", "lv_session"), "");
  EXPECT_EQ(local_view::CookieValue("", "lv_session"), "");
}

TEST(LocalViewHttpRules, TooManyViewersIsAPlainRefusal) {
  const local_view::Response answer = local_view::TooManyViewers(local_view::Request());
  EXPECT_EQ(answer.result(), boost::beast::http::status::service_unavailable);
  EXPECT_EQ(answer.body(), "too many viewers\n");
  EXPECT_EQ(answer[boost::beast::http::field::cache_control], "no-store");
}

}  // namespace
