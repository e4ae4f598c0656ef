#include "platform/vscore/utils/template_engine.h"

#include <vector>

namespace utils {
namespace template_engine {

namespace {

// A group being read. Its text goes straight into the output from textAt on,
// and is cut off again when the group drops out.
struct Level {
  std::size_t start = 0;                     // where its open symbol stands
  std::size_t textAt = 0;                    // where its text starts in the output
  std::size_t assignAt = std::string::npos;  // first unescaped assign in its text
  bool complete = true;                      // every placeholder had a value
  bool plainOnly = true;                     // no placeholder and no group inside
};

// Templates come from configuration files, so the engine reads any text in
// one pass with its own stack and one output buffer: deep nesting or a run of
// unclosed "{" costs time in proportion to the text, never a deep recursion.
class Engine {
 public:
  Engine(const std::string& text, const StringPairList& parameters, std::set<std::string>* names,
         const PatternSymbols& symbols)
      : t_(text), params_(parameters), names_(names), s_(symbols) {}

  bool Run(std::string* output) {
    FindGroups();
    std::vector<Level> levels(1);
    std::size_t pos = 0;
    const std::size_t n = t_.size();
    while (pos < n) {
      const char c = t_[pos];
      Level& level = levels.back();
      if (c == s_.escape) {
        out_ += pos + 1 < n ? t_[pos + 1] : c;
        pos += pos + 1 < n ? 2 : 1;
        continue;
      }
      if (c == s_.separator) {
        std::string placeholder;
        std::size_t assignAt = std::string::npos;
        const std::size_t end = ScanPlaceholder(pos, &placeholder, &assignAt);
        if (end == std::string::npos) {
          ok_ = false;
          out_ += c;
          ++pos;
          continue;
        }
        std::string value;
        const bool found = Lookup(placeholder, assignAt, &value);
        if (!found && levels.size() == 1) ok_ = false;
        if (value.empty()) level.complete = false;
        level.plainOnly = false;
        out_ += value;
        pos = end + 1;
        continue;
      }
      if (c == s_.open && isGroup_[pos]) {
        levels.emplace_back();
        levels.back().start = pos++;
        levels.back().textAt = out_.size();
        continue;
      }
      if (c == s_.open) ok_ = false;  // never closed: the symbol stands for itself
      if (c == s_.close && levels.size() > 1) {
        const Level group = level;
        levels.pop_back();
        CloseGroup(group, ++pos, levels.size() > 1, &levels.back());
        continue;
      }
      if (c == s_.assign && level.assignAt == std::string::npos) level.assignAt = out_.size() - level.textAt;
      out_ += c;
      ++pos;
    }
    if (output) *output = std::move(out_);
    return ok_;
  }

 private:
  // Reads the placeholder whose separator stands at pos; the position of its
  // closing separator, or npos when there is none.
  std::size_t ScanPlaceholder(std::size_t pos, std::string* placeholder, std::size_t* assignAt) const {
    const std::size_t n = t_.size();
    for (std::size_t end = pos + 1; end < n;) {
      if (t_[end] == s_.escape && end + 1 < n) {
        *placeholder += t_[end + 1];
        end += 2;
        continue;
      }
      if (t_[end] == s_.separator) return end;
      if (t_[end] == s_.assign && *assignAt == std::string::npos) *assignAt = placeholder->size();
      *placeholder += t_[end++];
    }
    return std::string::npos;
  }

  // Marks every open symbol that a close symbol matches; the others are text.
  void FindGroups() {
    const std::size_t n = t_.size();
    isGroup_.assign(n, false);
    std::vector<std::size_t> open;
    for (std::size_t pos = 0; pos < n;) {
      const char c = t_[pos];
      if (c == s_.escape) {
        pos += 2;
      } else if (c == s_.separator) {
        std::string placeholder;
        std::size_t assignAt = std::string::npos;
        const std::size_t end = ScanPlaceholder(pos, &placeholder, &assignAt);
        pos = end == std::string::npos ? pos + 1 : end + 1;
      } else {
        if (c == s_.open) {
          open.push_back(pos);
        } else if (c == s_.close && !open.empty()) {
          isGroup_[open.back()] = true;
          open.pop_back();
        }
        ++pos;
      }
    }
  }

  // Settles the text of a group that ends before end: kept, dropped, or
  // replaced by the value it names.
  void CloseGroup(const Level& group, std::size_t end, bool parentInGroup, Level* parent) {
    parent->plainOnly = false;
    if (!group.plainOnly) {
      if (!group.complete) out_.resize(group.textAt);
      return;
    }
    if (out_.size() == group.textAt) {  // "{}" names nothing
      out_.append(t_, group.start, end - group.start);
      return;
    }
    const std::string reference = out_.substr(group.textAt);
    out_.resize(group.textAt);
    std::string value;
    if (Lookup(reference, group.assignAt, &value)) {
      if (value.empty()) parent->complete = false;
      out_ += value;
    } else {
      if (!parentInGroup) ok_ = false;
      parent->complete = false;
      out_.append(t_, group.start, end - group.start);
    }
  }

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

  const std::string& t_;
  const StringPairList& params_;
  std::set<std::string>* names_;
  const PatternSymbols s_;
  std::vector<bool> isGroup_;
  std::string out_;
  bool ok_ = true;
};

}  // namespace

bool Substitute(const std::string& text, const StringPairList& parameters, std::string* output,
                std::set<std::string>* names, const PatternSymbols& symbols) {
  return Engine(text, parameters, names, symbols).Run(output);
}

}  // namespace template_engine
}  // namespace utils
