// Identifiers of cameras, DVRs and archives, and the streams of a camera.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <set>
#include <string>

namespace Json {
class Value;
}

namespace utils {

// A 16-bit identifier; 0xffff is the "none" identifier and what a default
// identifier holds. Identifiers order by number, so none sorts after every
// valid identifier.
class EntityId {
 public:
  static constexpr std::uint16_t kNone = 0xffff;

  constexpr EntityId() = default;
  // A JSON integer (or a text of decimal digits) from 0 to 65534 gives that
  // identifier; null and every other value give none.
  explicit EntityId(const Json::Value& value);

  // Numbers outside 0..65534 give none.
  static constexpr EntityId FromInt(long long value) {
    return (value < 0 || value >= kNone) ? EntityId() : EntityId(static_cast<std::uint16_t>(value));
  }

  constexpr bool IsValid() const { return value_ != kNone; }
  // The number; 65535 for none.
  constexpr int AsInt() const { return value_; }
  // The decimal text of AsInt.
  std::string ToString() const;

  friend constexpr bool operator==(EntityId a, EntityId b) { return a.value_ == b.value_; }
  friend constexpr bool operator!=(EntityId a, EntityId b) { return a.value_ != b.value_; }
  friend constexpr bool operator<(EntityId a, EntityId b) { return a.value_ < b.value_; }
  friend constexpr bool operator>(EntityId a, EntityId b) { return a.value_ > b.value_; }
  friend constexpr bool operator<=(EntityId a, EntityId b) { return a.value_ <= b.value_; }
  friend constexpr bool operator>=(EntityId a, EntityId b) { return a.value_ >= b.value_; }

  class Generator;

 private:
  explicit constexpr EntityId(std::uint16_t value) : value_(value) {}
  std::uint16_t value_ = kNone;
};

// The identifiers in use in one id space. A copyable value; not thread-safe.
class EntityId::Generator {
 public:
  // Registers an identifier read from a file; none is ignored.
  void AddId(EntityId id);
  // A valid identifier that the space does not hold, recorded as held. The
  // search starts after the last identifier and wraps; none when all 65535
  // identifiers are held.
  EntityId GenerateId();
  // Makes an identifier free again.
  void EraseId(EntityId id);
  bool HasId(EntityId id) const { return ids_.count(static_cast<std::uint16_t>(id.AsInt())) != 0; }
  // The highest identifier added, or the one generated last; none when the
  // space never held one.
  EntityId GetLastId() const { return last_; }
  std::size_t Size() const { return ids_.size(); }

 private:
  std::set<std::uint16_t> ids_;
  EntityId last_;
};

// Writes the decimal number (the identifier's text form, e.g. a cache directory name).
std::ostream& operator<<(std::ostream& out, EntityId id);

// One stream of a camera: the camera's identifier, a quality (bits of the media
// core's stream quality: 1 high, 2 medium, 4 low; 0 any) and a preview flag.
// A default stream id is invalid.
class StreamId {
 public:
  StreamId() = default;
  StreamId(EntityId camera, unsigned quality = 0, bool preview = false);  // NOLINT: implicit by design

  // The integer form of the media core: the camera's number in the low 16 bits,
  // the quality in bits 16..19 and the preview flag in bit 20. A stream id made
  // from a camera id alone is that id's number; -1 when invalid.
  int AsInt() const;
  static StreamId FromInt(int value);

  bool IsValid() const { return camera_.IsValid(); }
  EntityId GetEntityId() const { return camera_; }
  unsigned GetQuality() const { return quality_; }
  bool IsPreview() const { return preview_; }

  friend bool operator==(const StreamId& a, const StreamId& b) { return a.Key() == b.Key(); }
  friend bool operator!=(const StreamId& a, const StreamId& b) { return a.Key() != b.Key(); }
  friend bool operator<(const StreamId& a, const StreamId& b) { return a.Key() < b.Key(); }

 private:
  std::uint32_t Key() const;
  EntityId camera_;
  unsigned quality_ = 0;
  bool preview_ = false;
};

std::ostream& operator<<(std::ostream& out, const StreamId& id);

}  // namespace utils

namespace std {
template <>
struct hash<utils::EntityId> {
  std::size_t operator()(utils::EntityId id) const noexcept { return std::hash<int>()(id.AsInt()); }
};
template <>
struct hash<utils::StreamId> {
  std::size_t operator()(const utils::StreamId& id) const noexcept { return std::hash<int>()(id.AsInt()); }
};
}  // namespace std
