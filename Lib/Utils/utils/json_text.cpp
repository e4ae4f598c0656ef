#include "utils/json_text.h"

#include <json/reader.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <sstream>
#include <vector>

#include "utils/parallel_ranges.h"

namespace utils {

namespace {

// ----------------------------------------------------------------- parsing

// A recursive descent over the text that takes the same steps as the JSON
// library's reader wherever it succeeds, so that it sets the same payloads,
// comments and offsets in the same order; it gives up (Failed) where the
// reader would fail or where following it exactly is not worth it.
// An array of the text parsed ahead, elements and all: the parser takes it
// when it meets the array's opening bracket at `at`, and goes on at `end`.
struct ParsedArray {
  const char* at = nullptr;
  const char* end = nullptr;
  Json::Value array;
};

class QuickParser {
 public:
  QuickParser(const char* begin, const char* end, ParsedArray* parsed = nullptr)
      : begin_(begin), end_(end), current_(begin), parsed_(parsed) {}

  // One element of an array of the root object, from `from` to `to` (the
  // comma or bracket after it), as Parse would read it there in a text
  // without comments.
  bool ParseElement(const char* from, const char* to, Json::Value& element) {
    current_ = from;
    if (!ReadValue(element, 2)) return false;
    SkipSpaces();
    return current_ == to;
  }

  bool Parse(Json::Value& root) {
    if (!ReadValue(root, 0)) return false;
    // After the root only comments and spaces: the reader reads one more
    // token and ignores it, which is left to the reader.
    for (;;) {
      SkipSpaces();
      if (current_ == end_ || *current_ == '\0') break;
      if (*current_ != '/' || !ReadComment()) return false;
    }
    if (!commentsBefore_.empty()) root.setComment(commentsBefore_, Json::commentAfter);
    return true;
  }

 private:
  enum Token_t {
    kObjectBegin,
    kObjectEnd,
    kArrayBegin,
    kArrayEnd,
    kString,
    kNumber,
    kTrue,
    kFalse,
    kNull,
    kComma,
    kColon,
    kEnd,
    kOther
  };

  // Deeper values are left to the reader, which sets its own limit.
  static constexpr int kMaxDepth = 500;

  void SkipSpaces() {
    while (current_ != end_) {
      const char c = *current_;
      if (c != ' ' && c != '\t' && c != '\r' && c != '\n') break;
      ++current_;
    }
  }

  bool Match(const char* pattern, std::ptrdiff_t length) {
    if (end_ - current_ < length || std::memcmp(current_, pattern, static_cast<std::size_t>(length)) != 0) {
      return false;
    }
    current_ += length;
    return true;
  }

  // The next token other than a comment; its first character at `start`.
  // Comments on the way are placed as the reader places them.
  Token_t NextToken(const char*& start) {
    for (;;) {
      SkipSpaces();
      start = current_;
      if (current_ == end_) return kEnd;
      const char c = *current_++;
      switch (c) {
        case '{': return kObjectBegin;
        case '}': return kObjectEnd;
        case '[': return kArrayBegin;
        case ']': return kArrayEnd;
        case ',': return kComma;
        case ':': return kColon;
        case '"': return ReadString() ? kString : kOther;
        case 't': return Match("rue", 3) ? kTrue : kOther;
        case 'f': return Match("alse", 4) ? kFalse : kOther;
        case 'n': return Match("ull", 3) ? kNull : kOther;
        case '/':
          --current_;
          if (!ReadComment()) return kOther;
          continue;
        case '\0': return kEnd;
        default:
          if ((c >= '0' && c <= '9') || c == '-') {
            ReadNumber();
            return kNumber;
          }
          return kOther;
      }
    }
  }

  // After the opening quote: up to the closing one.
  bool ReadString() {
    while (current_ != end_) {
      const char c = *current_++;
      if (c == '\\') {
        if (current_ != end_) ++current_;
      } else if (c == '"') {
        return true;
      }
    }
    return false;
  }

  // After the first character: the characters the reader takes for a number.
  void ReadNumber() {
    const auto digits = [this] {
      while (current_ != end_ && *current_ >= '0' && *current_ <= '9') ++current_;
    };
    digits();
    if (current_ != end_ && *current_ == '.') {
      ++current_;
      digits();
    }
    if (current_ != end_ && (*current_ == 'e' || *current_ == 'E')) {
      ++current_;
      if (current_ != end_ && (*current_ == '+' || *current_ == '-')) ++current_;
      digits();
    }
  }

  static bool ContainsNewLine(const char* begin, const char* end) {
    for (; begin < end; ++begin) {
      if (*begin == '\n' || *begin == '\r') return true;
    }
    return false;
  }

  // At a '/': a comment, placed after the last value when it starts on that
  // value's line (and, for a block comment, ends there), else kept for the
  // next value.
  bool ReadComment() {
    const char* commentBegin = current_;
    ++current_;
    const char kind = current_ != end_ ? *current_++ : '\0';
    if (kind == '*') {
      while (current_ + 1 < end_) {
        const char c = *current_++;
        if (c == '*' && *current_ == '/') break;
      }
      if (current_ == end_ || *current_++ != '/') return false;
    } else if (kind == '/') {
      while (current_ != end_) {
        const char c = *current_++;
        if (c == '\n') break;
        if (c == '\r') {
          if (current_ != end_ && *current_ == '\n') ++current_;
          break;
        }
      }
    } else {
      return false;
    }
    bool sameLine = false;
    if (lastValueEnd_ && !ContainsNewLine(lastValueEnd_, commentBegin)) {
      sameLine = kind != '*' || !ContainsNewLine(commentBegin, current_);
    }
    std::string normalized;
    normalized.reserve(static_cast<std::size_t>(current_ - commentBegin));
    for (const char* p = commentBegin; p != current_;) {
      const char c = *p++;
      if (c == '\r') {
        if (p != current_ && *p == '\n') ++p;
        normalized += '\n';
      } else {
        normalized += c;
      }
    }
    if (sameLine) {
      lastValue_->setComment(std::move(normalized), Json::commentAfterOnSameLine);
    } else {
      commentsBefore_ += normalized;
    }
    return true;
  }

  void SetOffsets(Json::Value& value, const char* start, const char* limit) const {
    value.setOffsetStart(start - begin_);
    value.setOffsetLimit(limit - begin_);
  }

  bool ReadValue(Json::Value& value, int depth) {
    if (depth > kMaxDepth) return false;
    const char* start = nullptr;
    const Token_t token = NextToken(start);
    if (!commentsBefore_.empty()) {
      value.setComment(commentsBefore_, Json::commentBefore);
      commentsBefore_.clear();
    }
    switch (token) {
      case kObjectBegin:
        if (!ReadObject(value, start, depth)) return false;
        value.setOffsetLimit(current_ - begin_);
        break;
      case kArrayBegin:
        if (!ReadArray(value, start, depth)) return false;
        value.setOffsetLimit(current_ - begin_);
        break;
      case kNumber:
        if (!DecodeNumber(value, start)) return false;
        break;
      case kString: {
        Json::Value decoded;
        if (!DecodeString(start, decoded)) return false;
        value.swapPayload(decoded);
        SetOffsets(value, start, current_);
        break;
      }
      case kTrue:
      case kFalse:
      case kNull: {
        Json::Value constant = token == kNull ? Json::Value() : Json::Value(token == kTrue);
        value.swapPayload(constant);
        SetOffsets(value, start, current_);
        break;
      }
      default: return false;
    }
    lastValueEnd_ = current_;
    lastValue_ = &value;
    return true;
  }

  bool ReadObject(Json::Value& object, const char* start, int depth) {
    Json::Value empty(Json::objectValue);
    object.swapPayload(empty);
    object.setOffsetStart(start - begin_);
    const char* tokenStart = nullptr;
    Token_t token = NextToken(tokenStart);
    if (token == kObjectEnd) return true;
    for (;;) {
      if (token != kString) return false;
      Json::Value* member = nullptr;
      const char* nameBegin = tokenStart + 1;
      const char* nameEnd = current_ - 1;
      if (std::memchr(nameBegin, '\\', static_cast<std::size_t>(nameEnd - nameBegin)) == nullptr) {
        member = object.demand(nameBegin, nameEnd);
      } else {
        std::string name;
        if (!Unescape(nameBegin, nameEnd, name)) return false;
        member = object.demand(name.data(), name.data() + name.size());
      }
      // The reader takes no comment between a name and its colon.
      SkipSpaces();
      if (current_ == end_ || *current_ != ':') return false;
      ++current_;
      if (!ReadValue(*member, depth + 1)) return false;
      token = NextToken(tokenStart);
      if (token == kObjectEnd) return true;
      if (token != kComma) return false;
      token = NextToken(tokenStart);
    }
  }

  bool ReadArray(Json::Value& array, const char* start, int depth) {
    if (parsed_ != nullptr && start == parsed_->at) {
      array.swapPayload(parsed_->array);
      array.setOffsetStart(start - begin_);
      current_ = parsed_->end;
      return true;
    }
    Json::Value empty(Json::arrayValue);
    array.swapPayload(empty);
    array.setOffsetStart(start - begin_);
    SkipSpaces();
    if (current_ != end_ && *current_ == ']') {
      ++current_;
      return true;
    }
    for (Json::ArrayIndex index = 0;; ++index) {
      if (!ReadValue(array[index], depth + 1)) return false;
      const char* tokenStart = nullptr;
      const Token_t token = NextToken(tokenStart);
      if (token == kArrayEnd) return true;
      if (token != kComma) return false;
    }
  }

  // Integers as the reader types them (int up to INT_MAX, then uint; every
  // negative one int); what does not fit 64 bits, and fractions and
  // exponents, as the reader reads a double.
  bool DecodeNumber(Json::Value& value, const char* start) {
    const char* p = start;
    const bool negative = *p == '-';
    if (negative) ++p;
    const Json::Value::LargestUInt limit =
        negative ? Json::Value::LargestUInt(Json::Value::maxLargestInt) + 1 : Json::Value::maxLargestUInt;
    const Json::Value::LargestUInt threshold = limit / 10;
    Json::Value::LargestUInt number = 0;
    bool isDouble = false;
    while (p < current_) {
      const char c = *p++;
      if (c < '0' || c > '9') {
        isDouble = true;
        break;
      }
      const auto digit = static_cast<Json::Value::UInt>(c - '0');
      if (number >= threshold && (number > threshold || p != current_ || digit > limit % 10)) {
        isDouble = true;
        break;
      }
      number = number * 10 + digit;
    }
    Json::Value decoded;
    if (isDouble) {
      // As the reader does it, through a stream.
      double real = 0;
      std::istringstream stream(std::string(start, current_));
      if (!(stream >> real)) return false;
      decoded = real;
    } else if (negative && number == limit) {
      decoded = Json::Value::minLargestInt;
    } else if (negative) {
      decoded = -Json::Value::LargestInt(number);
    } else if (number <= Json::Value::LargestUInt(Json::Value::maxInt)) {
      decoded = Json::Value::LargestInt(number);
    } else {
      decoded = number;
    }
    value.swapPayload(decoded);
    SetOffsets(value, start, current_);
    return true;
  }

  // The string token from `start` (its opening quote) to current_.
  bool DecodeString(const char* start, Json::Value& decoded) {
    const char* begin = start + 1;
    const char* end = current_ - 1;
    if (std::memchr(begin, '\\', static_cast<std::size_t>(end - begin)) == nullptr) {
      decoded = Json::Value(begin, end);
      return true;
    }
    std::string text;
    if (!Unescape(begin, end, text)) return false;
    decoded = Json::Value(text);
    return true;
  }

  static int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // The escapes the reader knows; a \u escape of a code point in the basic
  // plane (a lone low surrogate too) in UTF-8. A high surrogate is left to
  // the reader.
  static bool Unescape(const char* p, const char* end, std::string& out) {
    out.reserve(static_cast<std::size_t>(end - p));
    while (p != end) {
      const char* run = p;
      while (p != end && *p != '\\') ++p;
      out.append(run, p);
      if (p == end) break;
      if (++p == end) return false;
      switch (*p++) {
        case '"': out += '"'; break;
        case '/': out += '/'; break;
        case '\\': out += '\\'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          if (end - p < 4) return false;
          unsigned code = 0;
          for (int i = 0; i < 4; ++i) {
            const int digit = HexDigit(*p++);
            if (digit < 0) return false;
            code = code * 16 + static_cast<unsigned>(digit);
          }
          if (code >= 0xD800 && code <= 0xDBFF) return false;
          if (code <= 0x7F) {
            out += static_cast<char>(code);
          } else if (code <= 0x7FF) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
          } else {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
          }
          break;
        }
        default: return false;
      }
    }
    return true;
  }

  const char* const begin_;
  const char* const end_;
  const char* current_;
  const char* lastValueEnd_ = nullptr;
  Json::Value* lastValue_ = nullptr;
  std::string commentsBefore_;
  ParsedArray* const parsed_;
};

// The largest array that is a member of the root object, as the places of
// its opening bracket, of the commas between its elements and of its
// closing bracket; empty when the text has a comment or is not an object
// with such an array. Only brackets, quotes and commas are looked at: the
// parser checks the rest when it reads the elements.
std::vector<const char*> LargestMemberArray(const char* begin, const char* end) {
  // The bytes that matter outside texts; everything else is passed over in
  // a tight loop.
  static const auto kMarks = [] {
    std::array<bool, 256> marks{};
    for (const unsigned char c : {'"', '{', '}', '[', ']', ',', '/', '\0'}) marks[c] = true;
    return marks;
  }();
  const char* p = begin;
  while (p != end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')) ++p;
  if (p == end || *p != '{') return {};
  std::vector<const char*> best;
  std::vector<const char*> current;
  int depth = 0;
  for (; p != end; ++p) {
    while (!kMarks[static_cast<unsigned char>(*p)]) {
      if (++p == end) return best;
    }
    switch (*p) {
      case '"': {
        // Most texts have no escape: up to the next quote at once.
        ++p;
        const auto* quote = static_cast<const char*>(std::memchr(p, '"', static_cast<std::size_t>(end - p)));
        if (quote == nullptr) return {};
        if (std::memchr(p, '\\', static_cast<std::size_t>(quote - p)) == nullptr) {
          p = quote;
          break;
        }
        for (; p != end && *p != '"'; ++p) {
          if (*p == '\\' && ++p == end) return {};
        }
        if (p == end) return {};
        break;
      }
      case '{': ++depth; break;
      case '[':
        if (depth == 1) current.assign(1, p);
        ++depth;
        break;
      case ',':
        if (depth == 2 && !current.empty()) current.push_back(p);
        break;
      case ']':
        --depth;
        if (depth == 1 && !current.empty()) {
          current.push_back(p);
          if (best.empty() || current.back() - current.front() > best.back() - best.front()) best.swap(current);
          current.clear();
        }
        break;
      case '}':
        --depth;
        if (depth == 1) current.clear();  // the array was not the member itself
        break;
      default:      // '/' or NUL
        return {};  // comments are placed by the whole parse
    }
  }
  return best;
}

// The largest member array of the root object parsed on several threads,
// each element by a parser of its own; false when there is none worth it or
// an element does not parse alone (the whole parse then reads it).
bool ParseLargestArray(const char* begin, const char* end, const QuickParseOptions& options, ParsedArray& parsed) {
  if (static_cast<std::size_t>(end - begin) < options.parallelTextSize) return false;
  const std::vector<const char*> marks = LargestMemberArray(begin, end);
  if (marks.size() < 2 || marks.size() - 1 < options.parallelElements) return false;
  const std::size_t count = marks.size() - 1;
  std::vector<Json::Value> elements(count);
  std::vector<char> parsedWell(count, 0);
  ForEachRange(count, options.parallelElements, [&](std::size_t first, std::size_t last) {
    QuickParser parser(begin, end);
    for (std::size_t i = first; i < last; ++i) {
      if (!parser.ParseElement(marks[i] + 1, marks[i + 1], elements[i])) return;
      parsedWell[i] = 1;
    }
  });
  for (const char well : parsedWell) {
    if (!well) return false;
  }
  Json::Value array(Json::arrayValue);
  for (auto& element : elements) array.append(std::move(element));
  parsed.at = marks.front();
  parsed.end = marks.back() + 1;
  parsed.array.swap(array);
  return true;
}

// ----------------------------------------------------------------- writing

// The library's styled stream writer with comments kept, step for step: the
// same line breaks, indentation and comment places.
class StyledWriter {
 public:
  std::string Write(const Json::Value& root) {
    out_.clear();
    indent_.clear();
    indented_ = true;
    CommentBefore(root);
    if (!indented_) NewLine();
    indented_ = true;
    Value(root);
    CommentAfter(root);
    return std::move(out_);
  }

 private:
  static constexpr const char* kIndentation = "   ";
  static constexpr std::size_t kIndentationLength = 3;

  void NewLine() {
    out_ += '\n';
    out_ += indent_;
  }

  void WithIndent(const char* text) {
    if (!indented_) NewLine();
    out_ += text;
    indented_ = false;
  }

  void CommentBefore(const Json::Value& value) {
    if (!value.hasComment(Json::commentBefore)) return;
    if (!indented_) NewLine();
    const std::string comment = value.getComment(Json::commentBefore);
    for (std::size_t i = 0; i < comment.size(); ++i) {
      out_ += comment[i];
      if (comment[i] == '\n' && i + 1 < comment.size() && comment[i + 1] == '/') out_ += indent_;
    }
    indented_ = false;
  }

  void CommentAfter(const Json::Value& value) {
    if (value.hasComment(Json::commentAfterOnSameLine)) {
      out_ += ' ';
      out_ += value.getComment(Json::commentAfterOnSameLine);
    }
    if (value.hasComment(Json::commentAfter)) {
      NewLine();
      out_ += value.getComment(Json::commentAfter);
    }
  }

  void Quoted(const char* p, const char* end) {
    static const char kHex[] = "0123456789abcdef";
    out_ += '"';
    while (p != end) {
      const char* run = p;
      while (p != end && static_cast<unsigned char>(*p) >= 0x20 && *p != '"' && *p != '\\') ++p;
      out_.append(run, p);
      if (p == end) break;
      const char c = *p++;
      switch (c) {
        case '"': out_ += "\\\""; break;
        case '\\': out_ += "\\\\"; break;
        case '\b': out_ += "\\b"; break;
        case '\f': out_ += "\\f"; break;
        case '\n': out_ += "\\n"; break;
        case '\r': out_ += "\\r"; break;
        case '\t': out_ += "\\t"; break;
        default: {
          const auto code = static_cast<unsigned char>(c);
          out_ += "\\u00";
          out_ += kHex[code >> 4];
          out_ += kHex[code & 0xF];
        }
      }
    }
    out_ += '"';
  }

  void Real(double value) {
    if (!std::isfinite(value)) {
      out_ += std::isnan(value) ? "null" : value < 0 ? "-1e+9999" : "1e+9999";
      return;
    }
    char buffer[40];
    const int length = std::snprintf(buffer, sizeof buffer, "%.*g", 17, value);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer) return;
    std::string text(buffer, static_cast<std::size_t>(length));
    for (char& c : text) {
      if (c == ',') c = '.';
    }
    if (text.find('.') == std::string::npos && text.find('e') == std::string::npos) text += ".0";
    out_ += text;
  }

  void Value(const Json::Value& value) {
    switch (value.type()) {
      case Json::nullValue: out_ += "null"; break;
      case Json::intValue: out_ += std::to_string(value.asLargestInt()); break;
      case Json::uintValue: out_ += std::to_string(value.asLargestUInt()); break;
      case Json::realValue: Real(value.asDouble()); break;
      case Json::stringValue: {
        const char* begin = nullptr;
        const char* end = nullptr;
        if (value.getString(&begin, &end)) Quoted(begin, end);
        break;
      }
      case Json::booleanValue: out_ += value.asBool() ? "true" : "false"; break;
      case Json::arrayValue: Array(value); break;
      case Json::objectValue: Object(value); break;
    }
  }

  void Object(const Json::Value& object) {
    if (object.empty()) {
      out_ += "{}";
      return;
    }
    WithIndent("{");
    indent_ += kIndentation;
    const auto end = object.end();
    for (auto member = object.begin(); member != end;) {
      const Json::Value& child = *member;
      CommentBefore(child);
      if (!indented_) NewLine();
      const char* nameEnd = nullptr;
      const char* name = member.memberName(&nameEnd);
      Quoted(name, nameEnd);
      indented_ = false;
      out_ += " : ";
      Value(child);
      if (++member != end) out_ += ',';
      CommentAfter(child);
    }
    indent_.resize(indent_.size() - kIndentationLength);
    WithIndent("}");
  }

  void Array(const Json::Value& array) {
    const Json::ArrayIndex size = array.size();
    if (size == 0) {
      out_ += "[]";
      return;
    }
    WithIndent("[");
    indent_ += kIndentation;
    for (Json::ArrayIndex index = 0; index < size; ++index) {
      const Json::Value& child = array[index];
      CommentBefore(child);
      if (!indented_) NewLine();
      indented_ = true;
      Value(child);
      indented_ = false;
      if (index + 1 < size) out_ += ',';
      CommentAfter(child);
    }
    indent_.resize(indent_.size() - kIndentationLength);
    WithIndent("]");
  }

  std::string out_;
  std::string indent_;
  bool indented_ = true;
};

}  // namespace

bool ParseJsonQuickly(const char* begin, const char* end, Json::Value& value, const QuickParseOptions& options) {
  ParsedArray array;
  const bool ahead = ParseLargestArray(begin, end, options, array);
  Json::Value parsed;
  QuickParser parser(begin, end, ahead ? &array : nullptr);
  if (!parser.Parse(parsed)) return false;
  value.swap(parsed);
  return true;
}

bool ParseJsonText(const std::string& text, Json::Value& value, std::string* messages,
                   const QuickParseOptions& options) {
  if (ParseJsonQuickly(text.data(), text.data() + text.size(), value, options)) return true;
  Json::Reader reader;
  Json::Value parsed;
  if (!reader.parse(text.data(), text.data() + text.size(), parsed, true)) {
    if (messages) *messages = reader.getFormattedErrorMessages();
    return false;
  }
  value.swap(parsed);
  return true;
}

std::string StyledJsonText(const Json::Value& value) { return StyledWriter().Write(value); }

}  // namespace utils
