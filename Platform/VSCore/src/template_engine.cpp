#include "platform/vscore/template_engine.h"

namespace utils {
namespace template_engine {

namespace {

struct Level {
  std::string text;            // what the level produces
  std::string plain;           // its literal text (escapes resolved)
  std::size_t assignAt = std::string::npos;  // first unescaped assign in plain
  bool complete = true;        // every placeholder had a value
  bool plainOnly = true;       // no placeholder and no group inside
  bool closed = false;
};

class Engine {
 public:
  Engine(const std::string& text, const StringPairList& parameters, std::set<std::string>* names,
         const PatternSymbols& symbols)
      : t_(text), params_(parameters), names_(names), s_(symbols) {}

  bool Run(std::string* output) {
    std::size_t pos = 0;
    Level top = Parse(pos, false);
    if (output) *output = top.text;
    return ok_;
  }

 private:
  // The value of a name, or the default after the assign symbol; false when
  // there is none.
  bool Lookup(const std::string& placeholder, std::size_t assignAt, std::string* value) {
    const std::string name = assignAt == std::string::npos ? placeholder : placeholder.substr(0, assignAt);
    if (names_) names_->insert(name);
    std::string found;
    const bool has = params_.Value(name, &found);
    if (assignAt != std::string::npos && found.empty()) {
      *value = placeholder.substr(assignAt + 1);
      return true;
    }
    *value = found;
    return has;
  }

  Level Parse(std::size_t& pos, bool inGroup) {
    Level level;
    const std::size_t n = t_.size();
    while (pos < n) {
      const char c = t_[pos];
      if (c == s_.escape) {
        const char literal = pos + 1 < n ? t_[pos + 1] : c;
        level.text += literal;
        level.plain += literal;
        pos += pos + 1 < n ? 2 : 1;
        continue;
      }
      if (inGroup && c == s_.close) {
        ++pos;
        level.closed = true;
        return level;
      }
      if (c == s_.separator) {
        std::string placeholder;
        std::size_t assignAt = std::string::npos;
        std::size_t end = pos + 1;
        bool closed = false;
        while (end < n) {
          if (t_[end] == s_.escape && end + 1 < n) {
            placeholder += t_[end + 1];
            end += 2;
            continue;
          }
          if (t_[end] == s_.separator) {
            closed = true;
            break;
          }
          if (t_[end] == s_.assign && assignAt == std::string::npos) assignAt = placeholder.size();
          placeholder += t_[end++];
        }
        if (!closed) {
          ok_ = false;
          level.text += c;
          level.plain += c;
          ++pos;
          continue;
        }
        std::string value;
        const bool found = Lookup(placeholder, assignAt, &value);
        if (!found && !inGroup) ok_ = false;
        if (value.empty()) level.complete = false;
        level.plainOnly = false;
        level.text += value;
        pos = end + 1;
        continue;
      }
      if (c == s_.open) {
        const std::size_t start = pos;
        ++pos;
        Level group = Parse(pos, true);
        if (!group.closed) {
          // Not a group after all: the symbol stands for itself.
          ok_ = false;
          pos = start + 1;
          level.text += c;
          level.plain += c;
          continue;
        }
        if (group.plainOnly && group.plain.empty()) {
          level.text += t_.substr(start, pos - start);  // "{}" names nothing
        } else if (group.plainOnly) {
          std::string value;
          const bool found = Lookup(group.plain, group.assignAt, &value);
          if (found) {
            if (value.empty()) level.complete = false;
            level.text += value;
          } else {
            if (!inGroup) ok_ = false;
            level.complete = false;
            level.text += t_.substr(start, pos - start);
          }
        } else if (!group.plainOnly && group.complete) {
          level.text += group.text;
        }
        level.plainOnly = false;
        continue;
      }
      if (c == s_.assign && level.assignAt == std::string::npos) level.assignAt = level.plain.size();
      level.text += c;
      level.plain += c;
      ++pos;
    }
    return level;
  }

  const std::string& t_;
  const StringPairList& params_;
  std::set<std::string>* names_;
  const PatternSymbols s_;
  bool ok_ = true;
};

}  // namespace

bool Substitute(const std::string& text, const StringPairList& parameters, std::string* output,
                std::set<std::string>* names, const PatternSymbols& symbols) {
  return Engine(text, parameters, names, symbols).Run(output);
}

}  // namespace template_engine
}  // namespace utils
