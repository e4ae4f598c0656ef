#include <gtest/gtest.h>

#include "platform/vscore/utils/error.h"
#include "platform/vscore/utils/url.h"

namespace {

struct ParseCase {
  const char* text;
  bool strict;
  bool ok;
  const char* scheme = "";
  const char* userInfo = "";
  const char* host = "";
  const char* port = "";
  const char* path = "";
  const char* query = "";
  const char* fragment = "";
};

TEST(Url, ParseTable) {
  const ParseCase cases[] = {
      {"rtsp://admin:secret@10.0.0.5:554/Streaming/channels/101?tz=1#f", true, true, "rtsp", "admin:secret", "10.0.0.5",
       "554", "Streaming/channels/101", "tz=1", "f"},
      {"udp://10.0.0.5:9000", true, true, "udp", "", "10.0.0.5", "9000", "", "", ""},
      {"syslog-udp://10.0.0.5?msgid=x", true, true, "syslog-udp", "", "10.0.0.5", "", "", "msgid=x", ""},
      {"http://:3128", true, true, "http", "", "", "3128", "", "", ""},
      {"webcam://?id=/dev/video0&width=640", true, true, "webcam", "", "", "", "", "id=/dev/video0&width=640", ""},
      {"viewport://", true, true, "viewport", "", "", "", "", "", ""},
      {"http://[fe80::1]:8080/x", true, true, "http", "", "fe80::1", "8080", "x", "", ""},
      {"rtsp://u:p@ss@host/p", true, true, "rtsp", "u:p@ss", "host", "", "p", "", ""},
      {"C:/archive", true, true, "C", "", "", "", "archive", "", ""},
      {"/home/u/archive", true, false},
      {"/home/u/archive", false, true, "", "", "", "", "home/u/archive", "", ""},
      {"archive", true, false},
      {"", true, false},
      {"1http://x", true, false},
      {"http://host:65536/", true, false},
      {"http://host:12a/", true, false},
      {"http://host:-1/", true, false},
      {"http://[fe80::1/x", true, false},
      {"http://a b/", true, false},
      {"http://host/a\tb", true, false},
  };
  for (const auto& c : cases) {
    utils::Url url;
    ASSERT_EQ(url.Parse(c.text, c.strict), c.ok) << c.text;
    if (!c.ok) {
      EXPECT_FALSE(url.IsValid());
      continue;
    }
    EXPECT_EQ(url.Scheme(), c.scheme) << c.text;
    EXPECT_EQ(url.UserInfo(), c.userInfo) << c.text;
    EXPECT_EQ(url.Host(), c.host) << c.text;
    EXPECT_EQ(url.Port(), c.port) << c.text;
    EXPECT_EQ(url.Path(), c.path) << c.text;
    EXPECT_EQ(url.Query(), c.query) << c.text;
    EXPECT_EQ(url.Fragment(), c.fragment) << c.text;
    EXPECT_EQ(url.ToString(), c.text) << c.text;
  }
}

TEST(Url, PortDefaults) {
  utils::Url url("https://host/x", true);
  EXPECT_EQ(url.Port(), "");
  EXPECT_EQ(url.Port(0), 0);
  EXPECT_EQ(url.Port(80), 80);
  EXPECT_EQ(url.PortOrSchemeDefault(), 443);
  EXPECT_EQ(utils::Url("RTSP://h", true).PortOrSchemeDefault(), 554);
  EXPECT_EQ(utils::Url("http://h:8080", true).PortOrSchemeDefault(), 8080);
  EXPECT_EQ(utils::Url("foo://h", true).PortOrSchemeDefault(), 0);
}

TEST(Url, ConstructorThrowsWithoutThePassword) {
  const std::pair<const char*, bool> cases[] = {
      {"rtsp://admin:Secret1@host:99999/", true},    // port out of range
      {"//admin:Secret1@cam/live", true},            // no scheme
      {"1rtsp://admin:Secret1@cam/live", true},      // no valid scheme
      {"rtsp://admin:Sec/ret1@cam/live", true},      // "/" in the password
      {"rtsp://admin:Secret1@[fe80::1/live", true},  // unclosed bracket
      {"rtsp://admin:Secret1@cam/live now", true},   // white space
      {"http://h/cgi?user=a&password=Secret1 ", true},
  };
  for (const auto& c : cases) {
    try {
      utils::Url url(c.first, c.second);
      ADD_FAILURE() << "no exception for " << c.first;
    } catch (const utils::Error& e) {
      EXPECT_EQ(std::string(e.what()).find("Secret1"), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("invalid URL: "), std::string::npos) << e.what();
    }
  }
}

TEST(Url, EscapeAndUnescape) {
  EXPECT_EQ(utils::UrlEscape("a b&c=d/é~._-"), "a%20b%26c%3Dd%2F%C3%A9~._-");
  EXPECT_EQ(utils::UrlUnescape("a%20b%2fc%zz%4"), "a b/c%zz%4");
  EXPECT_EQ(utils::UrlUnescape("a+b"), "a+b");
}

TEST(Url, QueryStringRoundTrip) {
  utils::StringPairList pairs;
  pairs.AddValue("id", "/dev/video0");
  pairs.AddValue("width", "640");
  pairs.AddValue("name", "USB Mic: a&b #1 + 100%");
  pairs.AddValue("stream_map", "1=A;2=B;");
  pairs.AddValue("a=b", "");
  const std::string query = utils::BuildQueryString(pairs);
  EXPECT_EQ(query,
            "id=/dev/video0&width=640&name=USB%20Mic:%20a%26b%20%231%20%2B%20100%25&"
            "stream_map=1=A;2=B;&a%3Db=");
  utils::StringPairList back;
  ASSERT_TRUE(utils::ParseQuery(query, &back));
  EXPECT_EQ(back, pairs);

  utils::Url url("webcam://?" + query, true);
  utils::StringPairList dissected;
  ASSERT_TRUE(url.DissectQuery(&dissected));
  EXPECT_EQ(dissected, pairs);
}

TEST(Url, ParseQueryRules) {
  utils::StringPairList pairs;
  pairs.AddValue("old", "kept");
  EXPECT_FALSE(utils::ParseQuery("a=1&=2", &pairs));
  EXPECT_FALSE(utils::ParseQuery("a=%zz", &pairs));
  EXPECT_FALSE(utils::ParseQuery("a=1%2", &pairs));
  EXPECT_EQ(pairs.Size(), 1u);  // untouched on failure
  ASSERT_TRUE(utils::ParseQuery("a=1&&flag&b=x=y&", &pairs));
  const std::vector<utils::StringPairList::Pair> expected{{"a", "1"}, {"flag", ""}, {"b", "x=y"}};
  EXPECT_EQ(pairs.Pairs(), expected);
  EXPECT_TRUE(utils::ParseQuery("", &pairs));
  EXPECT_TRUE(pairs.Empty());
  EXPECT_TRUE(utils::Url("http://h/x", true).DissectQuery(&pairs));
  EXPECT_TRUE(pairs.Empty());
}

TEST(Url, BuildUrlLeavesOutEmptyParts) {
  EXPECT_EQ(utils::BuildUrl("http", "", "10.0.0.1", "80", "onvif/device_service", "", ""),
            "http://10.0.0.1:80/onvif/device_service");
  EXPECT_EQ(utils::BuildUrl("onvif", "u:p", "h", "8000", "", "https=1&stream_map=1=A;", ""),
            "onvif://u:p@h:8000?https=1&stream_map=1=A;");
  EXPECT_EQ(utils::BuildUrl("http", "", "", "3128", "", "", ""), "http://:3128");
  EXPECT_EQ(utils::BuildUrl("http", "", "fe80::1", "", "", "", "top"), "http://[fe80::1]#top");
  EXPECT_EQ(utils::BuildUrl("onvif-ptz", "", "h", "", "", "", ""), "onvif-ptz://h");
}

TEST(Url, UserInfoRoundTripKeepsSpecialCharacters) {
  const std::pair<const char*, const char*> logins[] = {
      {"admin", "p@ss:w%rd/?#"}, {"us@er:x", "plain"}, {"admin", ""}, {"", ""}, {"ü", "ö 1"}};
  for (const auto& login : logins) {
    const std::string userInfo = utils::MakeUrlEscapedUserInfo(login.first, login.second);
    EXPECT_EQ(utils::BuildUserInfo(login.first, login.second), userInfo);
    const std::string url = utils::BuildUrl("rtsp", userInfo, "cam", "554", "live", "", "");
    utils::Url parsed;
    ASSERT_TRUE(parsed.Parse(url, true)) << url;
    EXPECT_EQ(parsed.Host(), "cam");
    EXPECT_EQ(parsed.Port(), "554");
    std::string user, password;
    EXPECT_TRUE(utils::ParseUrlEscapedUserInfo(parsed.UserInfo(), &user, &password));
    EXPECT_EQ(user, login.first);
    EXPECT_EQ(password, login.second);
  }
  EXPECT_EQ(utils::MakeUrlEscapedUserInfo("", ""), "");
  EXPECT_EQ(utils::MakeUrlEscapedUserInfo("u", ""), "u");
}

TEST(Url, ModifyAndSetUserInfo) {
  EXPECT_EQ(utils::ModifyUrlUserInfo("rtsp://old:x@cam:554/live?a=1", "new", "p@w"),
            "rtsp://new:p%40w@cam:554/live?a=1");
  EXPECT_EQ(utils::ModifyUrlUserInfo("rtsp://old:x@cam/live", "", ""), "rtsp://cam/live");
  EXPECT_EQ(utils::ModifyUrlUserInfo("rtsp://cam", "u", "p"), "rtsp://u:p@cam");
  EXPECT_EQ(utils::ModifyUrlUserInfo("not a url", "u", "p"), "not a url");
  EXPECT_EQ(utils::ModifyUrlUserInfo("", "u", "p"), "");

  EXPECT_EQ(utils::SetUrlUserInfoIfNotExist("rtsp://cam/live", "u", "p"), "rtsp://u:p@cam/live");
  EXPECT_EQ(utils::SetUrlUserInfoIfNotExist("rtsp://a:b@cam/live", "u", "p"), "rtsp://a:b@cam/live");
  EXPECT_EQ(utils::SetUrlUserInfoIfNotExist("rtsp://cam/live", "", "p"), "rtsp://cam/live");
  EXPECT_EQ(utils::SetUrlUserInfoIfNotExist("bad url", "u", "p"), "bad url");
}

TEST(Url, PrepareUrlForLoggingRemovesPasswords) {
  const std::pair<const char*, const char*> cases[] = {
      {"rtsp://admin:Secret1@10.0.0.5:554/live", "rtsp://admin@10.0.0.5:554/live"},
      {"rtsp://admin@10.0.0.5/live", "rtsp://admin@10.0.0.5/live"},
      {"rtsp://10.0.0.5/live", "rtsp://10.0.0.5/live"},
      {"rtsp://u:Se@cret1@host/x", "rtsp://u@host/x"},
      {"http://h/cgi?user=admin&pwd=Secret1&res=1#x", "http://h/cgi?user=admin&pwd=&res=1#x"},
      {"http://h/cgi?Password=Secret1", "http://h/cgi?Password="},
      {"http://h/cgi?token=Secret1&PASS=Secret1", "http://h/cgi?token=&PASS="},
      {"http://h/cgi?user=admin&passwd=Secret1", "http://h/cgi?user=admin&passwd="},
      {"http://h/cgi?psw=Secret1&res=1", "http://h/cgi?psw=&res=1"},
      {"http://h/cgi?sessionid=Secret1#x", "http://h/cgi?sessionid=#x"},
      {"http://h/cgi?SessionID=Secret1&session=Secret1", "http://h/cgi?SessionID=&session="},
      {"rtsp://u:Secret1@bad host/x", "rtsp://u@bad host/x"},
      // User information with or without a scheme.
      {"//admin:Secret1@cam/live", "//admin@cam/live"},
      {"admin:Secret1@cam:554/live", "admin@cam:554/live"},
      {"rtsp:admin:Secret1@cam", "rtsp@cam"},
      {" rtsp://admin:Secret1@cam", " rtsp@cam"},
      // Passwords typed with characters a URL reserves.
      {"rtsp://admin:Sec/ret1@cam/live", "rtsp://admin@cam/live"},
      {"rtsp://admin:Sec?ret1@cam/live", "rtsp://admin@cam/live"},
      {"rtsp://admin:12#Secret1@cam/live?x=1", "rtsp://admin@cam/live?x=1"},
      {"rtsp://admin:Sec:ret1@cam", "rtsp://admin@cam"},
      {"http://h:80/cgi?mail=a@b&x=1", "http://h:80/cgi?mail=a@b&x=1"},
      // Parameter names in any spelling, and URLs given as values.
      {"http://h/cgi?pass%77ord=Secret1&%50WD=Secret1", "http://h/cgi?pass%77ord=&%50WD="},
      {"http://h/play?src=rtsp://admin:Secret1@cam/live&x=1", "http://h/play?src=rtsp://admin@cam/live&x=1"},
      // An "@" in the query of a URL without a path.
      {"rtsp://cam?user=admin&pwd=Secret1@x", "rtsp://cam?user=admin&pwd="},
      {"http://127.0.0.1:8080?password=Secret1@1234&x=2", "http://127.0.0.1:8080?password=&x=2"},
      {"http://admin:Secret1@[::1]:80?pwd=Secret1@x#f", "http://admin@[::1]:80?pwd=#f"},
      {"http://h?pwd=Secret1@x&next=/a", "http://h?pwd=&next=/a"},
      {"rtsp://admin:Secret1?x=1@cam", "rtsp://admin@cam"},
      {"rtsp://admin:Sec#ret1@cam", "rtsp://admin@cam"},
      {"rtsp://admin:1?a=Secret1@cam", "rtsp://admin@cam"},
      {"rtsp://admin:12?Secret1@cam?x=1&pwd=Secret1@t", "rtsp://admin@t"},
      {"no url at all", "no url at all"},
      {"", ""},
  };
  for (const auto& c : cases) {
    const std::string logged = utils::PrepareUrlForLogging(c.first);
    EXPECT_EQ(logged, c.second) << c.first;
    EXPECT_EQ(logged.find("Secret1"), std::string::npos) << c.first;
  }
}

TEST(Url, FindUrlSecretsGivesWhatTheLogLeavesOut) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://admin:Secret1@proxy:3128", "http://admin:xxxxxxx@proxy:3128"},
      {"http://h/x?pwd=Secret1&src=rtsp://u:Secret1@cam/&token=",
       "http://h/x?pwd=xxxxxxx&src=rtsp://u:xxxxxxx@cam/&token="},
      {"http://127.0.0.1:8080?password=Secret1@1234&x=2", "http://127.0.0.1:8080?password=xxxxxxxxxxxx&x=2"},
      {"http://proxy:3128", "http://proxy:3128"},
  };
  for (const auto& c : cases) {
    std::string hidden = c.first;
    for (const auto& [begin, end] : utils::FindUrlSecrets(hidden)) hidden.replace(begin, end - begin, end - begin, 'x');
    EXPECT_EQ(hidden, c.second) << c.first;
  }
}

TEST(Url, AddressChecks) {
  for (const char* good : {"10.0.0.5", "0.0.0.0", "255.255.255.255"})
    EXPECT_TRUE(utils::IsValidIpv4Address(good)) << good;
  for (const char* bad : {"10.0.0", "10.0.0.256", "a.b.c.d", "10.0.0.5.", "", "1..2.3", " 1.2.3.4", "1234.1.1.1"})
    EXPECT_FALSE(utils::IsValidIpv4Address(bad)) << bad;
  EXPECT_TRUE(utils::IsValidIpv6Address("fe80::1"));
  EXPECT_TRUE(utils::IsValidIpv6Address("::"));
  EXPECT_FALSE(utils::IsValidIpv6Address("10.0.0.1"));
  EXPECT_FALSE(utils::IsValidIpv6Address("[fe80::1]"));
}

}  // namespace
