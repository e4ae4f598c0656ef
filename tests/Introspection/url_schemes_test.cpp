#include "introspection/url_schemes.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

struct SchemeCase {
  const char* scheme;
  bool needsHost;
  bool ownMotionDetector;
  bool mjpeg;
  bool timezoneFix;
  bool eventSource;
  bool rtsp;
};

// A row for every scheme of the table, then prefixes of longer schemes, and
// schemes outside the table.
// clang-format off
const SchemeCase kSchemeCases[] = {
    // scheme            needsHost  ownMotion  mjpeg  timezone  event  rtsp
    {"http",             true,      false,     true,  false,    false, false},
    {"rtsp",             true,      false,     false, false,    false, true},
    {"jpeg",             true,      false,     true,  false,    false, false},
    {"mjpeg",            true,      false,     true,  false,    false, false},
    {"http-mjpeg",       true,      false,     true,  false,    false, false},
    {"http-mjpg",        true,      false,     true,  false,    false, false},
    {"mjpeg-multipart",  true,      false,     true,  false,    false, false},
    {"dahua-bin",        true,      false,     false, false,    true,  false},
    {"microdigital",     true,      true,      false, false,    false, false},
    {"daxo-tcp",         true,      false,     false, false,    false, false},
    {"ums",              true,      false,     false, false,    false, false},
    {"dlink-acs",        true,      false,     false, false,    false, false},
    {"smt",              true,      true,      false, false,    false, false},
    {"asf",              true,      false,     false, false,    false, false},
    {"ambarella",        true,      false,     false, false,    false, false},
    {"s2l-iav",          true,      false,     false, false,    false, false},
    {"vsinput",          true,      false,     false, false,    false, false},
    {"isapi",            false,     false,     false, true,     false, false},
    {"onvif",            false,     false,     false, true,     false, false},
    // Prefix rules reach further; exact ones do not.
    {"https",            true,      false,     false, false,    false, false},
    {"http-mjpeg2",      true,      false,     false, false,    false, false},
    {"mjpeg-x",          true,      false,     false, false,    false, false},
    {"rtsps",            true,      false,     false, false,    false, true},
    {"microdigital2",    true,      false,     false, false,    false, false},
    {"smtp",             true,      false,     false, false,    false, false},
    {"dahua-bin2",       true,      false,     false, false,    false, false},
    {"isapis",           false,     false,     false, false,    false, false},
    {"ONVIF",            false,     false,     false, false,    false, false},
    // Outside the table.
    {"webcam",           false,     false,     false, false,    false, false},
    {"audio-input",      false,     false,     false, false,    false, false},
    {"file",             false,     false,     false, false,    false, false},
    {"test",             false,     false,     false, false,    false, false},
    {"",                 false,     false,     false, false,    false, false},
    {"rts",              false,     false,     false, false,    false, false},  // a prefix of an entry is not the entry
    {"xrtsp",            false,     false,     false, false,    false, true},   // "rtsp" anywhere in the name
    {"dahua",            false,     false,     false, false,    false, false},
};
// clang-format on

TEST(UrlSchemesTest, RulesOfEachScheme) {
  for (const SchemeCase& c : kSchemeCases) {
    SCOPED_TRACE(c.scheme);
    EXPECT_EQ(introspection::SchemeNeedsHost(c.scheme), c.needsHost);
    EXPECT_EQ(introspection::SchemeHasOwnMotionDetector(c.scheme), c.ownMotionDetector);
    EXPECT_EQ(introspection::SchemeIsMjpeg(c.scheme), c.mjpeg);
    EXPECT_EQ(introspection::SchemeTakesTimezoneFix(c.scheme), c.timezoneFix);
    EXPECT_EQ(introspection::SchemeIsEventSource(c.scheme), c.eventSource);
    EXPECT_EQ(introspection::SchemeIsRtsp(c.scheme), c.rtsp);
  }
}

// A scheme added to the table gets its row above.
TEST(UrlSchemesTest, EverySchemeOfTheTableHasItsRow) {
  std::set<std::string> rows;
  for (const SchemeCase& c : kSchemeCases) rows.insert(c.scheme);
  for (const std::string& scheme : introspection::KnownUrlSchemes()) EXPECT_EQ(rows.count(scheme), 1u) << scheme;
}

TEST(UrlSchemesTest, SoundFromTheStreamNeedsTheWholeSchemeSeparator) {
  const struct {
    const char* url;
    bool carriesSound;
  } kCases[] = {
      {"smt://10.0.0.5:8000/", true},    {"smt://", true},
      {"smt:/10.0.0.5", false},          {"smt", false},
      {"SMT://10.0.0.5", false},  // the text is not parsed: case counts
      {"smtp://10.0.0.5", false},        {"microdigital://10.0.0.5", false},
      {"rtsp://10.0.0.5/smt://", false}, {"", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(introspection::UrlCarriesSound(c.url), c.carriesSound);
  }
}

}  // namespace
