// JSON text in and out as the configuration files need it, faster than the
// JSON library's general reader and writer but with the same results: the
// parser builds the value Json::Reader builds (comments kept), the writer
// writes the text the library's styled stream writer writes.
#pragma once

#include <json/value.h>

#include <cstddef>
#include <limits>
#include <string>

namespace utils {

// Parses the text as Json::Reader::parse(begin, end, value, true) does: the
// same values with the same integer types, member names and texts byte for
// byte (bytes that are not UTF-8 and NUL characters included), comments in
// the same places, the same offsets. True with the value replaced; false,
// with the value unchanged, when the text is not JSON or takes a form that
// this parser leaves to Json::Reader (odd numbers, surrogate pairs, text
// after the root value, nesting deeper than 500). ParseJsonText then asks
// the reader.
//
// Asked to, it parses the elements of the root object's largest array (the
// configuration's cameras) on several threads first, each by a parser of its
// own, and the whole parse takes them where the array stands: the same value
// to the last offset. A text with a comment is parsed on one thread, as
// comments are placed by what came before them.
struct QuickParseOptions {
  // Texts at least this long are looked at for such an array; by default
  // none is, and the caller's thread alone parses.
  std::size_t parallelTextSize = std::numeric_limits<std::size_t>::max();
  // Arrays with fewer elements are parsed with the rest.
  std::size_t parallelElements = 64;
};
// What a long configuration is read with at start-up.
inline QuickParseOptions ParseLongTextsInParallel() {
  QuickParseOptions options;
  options.parallelTextSize = 256 * 1024;
  return options;
}
bool ParseJsonQuickly(const char* begin, const char* end, Json::Value& value,
                      const QuickParseOptions& options = QuickParseOptions());

// Parses the text (comments allowed and kept): ParseJsonQuickly, else
// Json::Reader. True with the value replaced; false, with the value
// unchanged and the reader's messages in `messages` (when given), when the
// text is not JSON. Throws Json::Exception where the reader does (nesting
// deeper than it allows).
bool ParseJsonText(const std::string& text, Json::Value& value, std::string* messages = nullptr,
                   const QuickParseOptions& options = QuickParseOptions());

// The text Json::StreamWriterBuilder writes with the indentation "   " and
// emitUTF8 set, comments included, without a final line feed.
std::string StyledJsonText(const Json::Value& value);

}  // namespace utils
