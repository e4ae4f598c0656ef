// Feeds arbitrary text to the quick JSON parser that reads the configuration
// files, with the JSON library's reader as the judge.
//
// Checks beyond "no crash":
// - what the quick parser takes, the reader takes too, and both build the
//   same value: types, texts byte for byte, member order, comments and
//   offsets; parsing the root object's largest array on several threads
//   takes the same texts and builds the same value;
// - what the quick parser leaves, ParseJsonText answers as the reader does
//   (taken, refused with the reader's message, or the reader's exception),
//   and a refused text leaves the value alone;
// - what was taken is written as the library's styled writer writes it, and
//   that text reads back as an equal value.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <json/reader.h>
#include <json/writer.h>

#include "json_built_alike.h"
#include "utils/json_text.h"

namespace {

const std::string* g_text = nullptr;

void Check(bool condition, const char* what, const std::string& detail = std::string()) {
  if (condition) return;
  std::fprintf(stderr, "input (%zu bytes):\n%s\njson_text_fuzzer: %s %s\n", g_text->size(), g_text->c_str(), what,
               detail.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  g_text = &text;
  const char* begin = text.data();
  const char* end = begin + text.size();

  Json::Value theirs;
  bool theyTook = false;
  bool theyThrew = false;
  std::string theirMessages;
  try {
    Json::Reader reader;
    theyTook = reader.parse(begin, end, theirs, true);
    if (!theyTook) theirMessages = reader.getFormattedErrorMessages();
  } catch (const Json::Exception&) {
    theyThrew = true;
  }

  Json::Value quick(7);
  const bool quickTook = utils::ParseJsonQuickly(begin, end, quick);
  if (quickTook) {
    Check(theyTook, "the quick parser took a text the reader does not take");
    const std::string difference = test_support::JsonBuiltDifference(quick, theirs);
    Check(difference.empty(), "the quick parser built another value:", difference);
  } else {
    Check(quick == Json::Value(7), "a text the quick parser left changed the value");
  }

  // The root object's largest array parsed on several threads, however short.
  utils::QuickParseOptions always;
  always.parallelTextSize = 0;
  always.parallelElements = 1;
  Json::Value inParallel(7);
  Check(utils::ParseJsonQuickly(begin, end, inParallel, always) == quickTook,
        "the parse on several threads and the parse on one differ on taking the text");
  if (quickTook) {
    const std::string difference = test_support::JsonBuiltDifference(inParallel, quick);
    Check(difference.empty(), "the parse on several threads built another value:", difference);
  } else {
    Check(inParallel == Json::Value(7), "a text the parse on several threads left changed the value");
  }

  Json::Value ours(7);
  bool weTook = false;
  bool weThrew = false;
  std::string ourMessages;
  try {
    weTook = utils::ParseJsonText(text, ours, &ourMessages);
  } catch (const Json::Exception&) {
    weThrew = true;
  }
  Check(weThrew == theyThrew, "ParseJsonText and the reader differ on throwing");
  Check(weTook == theyTook, "ParseJsonText and the reader differ on taking the text");
  if (!weTook) {
    Check(ours == Json::Value(7), "a refused text changed the value");
    if (!weThrew) Check(ourMessages == theirMessages, "not the reader's message:", ourMessages);
    return 0;
  }
  const std::string difference = test_support::JsonBuiltDifference(ours, theirs);
  Check(difference.empty(), "ParseJsonText built another value:", difference);

  // Written as the library writes it, and read back as the same document.
  const std::string written = utils::StyledJsonText(ours);
  Check(written == test_support::LibraryStyledText(theirs), "written otherwise than the library writes:", written);
  Json::Value again;
  Check(utils::ParseJsonText(written, again), "the written text does not read back");
  Check(again == ours, "the written text reads back as another value");
  return 0;
}
