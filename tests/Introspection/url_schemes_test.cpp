#include "introspection/url_schemes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct SchemeCase {
  const char* scheme;
  bool needsHost;
  bool ownMotionDetector;
};

// Exact names, prefixes of longer schemes, and schemes outside the table.
const SchemeCase kSchemeCases[] = {
    {"rtsp", true, false},
    {"http", true, false},
    {"https", true, false},       // "http" is a prefix
    {"http-mjpeg", true, false},  // so is it here
    {"mjpeg-multipart", true, false},
    {"dahua-bin", true, false},
    {"microdigital", true, true},
    {"microdigital2", true, false},  // the motion rule is exact
    {"smt", true, true},
    {"smtp", true, false},
    {"daxo-tcp", true, false},
    {"s2l-iav", true, false},
    {"vsinput", true, false},
    {"webcam", false, false},
    {"audio-input", false, false},
    {"file", false, false},
    {"test", false, false},
    {"", false, false},
    {"rts", false, false},  // a prefix of an entry is not the entry
    {"xrtsp", false, false},
};

TEST(UrlSchemesTest, RulesOfEachScheme) {
  for (const SchemeCase& c : kSchemeCases) {
    SCOPED_TRACE(c.scheme);
    EXPECT_EQ(introspection::SchemeNeedsHost(c.scheme), c.needsHost);
    EXPECT_EQ(introspection::SchemeHasOwnMotionDetector(c.scheme), c.ownMotionDetector);
  }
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
