// Identifiers of the media core's messages and devices.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>

namespace vs_msg {

// A text with a kind number (1 camera, 2 DVR, ...). Text form "{" number "#"
// text "}", e.g. {2#7} for DVR 7; empty when the text is empty or the
// number is 0.
struct Id {
  std::string text;
  std::int32_t number = 0;

  Id() = default;
  Id(std::string idText, std::int32_t idNumber) : text(std::move(idText)), number(idNumber) {}

  std::string Serialize() const;

  // By number, then text.
  friend bool operator<(const Id& a, const Id& b) { return std::tie(a.number, a.text) < std::tie(b.number, b.text); }
  friend bool operator==(const Id& a, const Id& b) { return a.number == b.number && a.text == b.text; }
  friend bool operator!=(const Id& a, const Id& b) { return !(a == b); }
};

}  // namespace vs_msg
