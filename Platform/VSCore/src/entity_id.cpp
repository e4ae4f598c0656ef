/*
 * Converts entity and stream ids to and from integers, reads entity ids from JSON, and hands out
 * entity ids not yet in use. A generator remembers the used ids in a set and the point to go on
 * from in last_.
 */
#include "platform/vscore/utils/entity_id.h"

#include <json/value.h>

#include <ostream>

#include "platform/vscore/utils/strings.h"

namespace utils {

EntityId::EntityId(const Json::Value& value) {
  long long number = -1;
  if (value.isIntegral()) {
    // An unsigned number too large for 64 signed bits stays -1.
    if (value.isInt64()) number = value.asInt64();
  } else if (value.isString()) {
    const std::string text = value.asString();
    if (!StringToInt(text, &number, true)) number = -1;
  }
  *this = FromInt(number);
}

std::string EntityId::ToString() const { return std::to_string(AsInt()); }

std::ostream& operator<<(std::ostream& out, EntityId id) { return out << id.AsInt(); }

void EntityId::Generator::AddId(EntityId id) {
  if (!id.IsValid()) return;
  ids_.insert(id.value_);
  if (!last_.IsValid() || id.value_ > last_.value_) last_ = id;
}

EntityId EntityId::Generator::GenerateId() {
  // With fewer than kNone ids in use at least one candidate is free, so the loop below ends.
  if (ids_.size() >= kNone) return EntityId();
  std::uint16_t candidate = last_.IsValid() ? static_cast<std::uint16_t>(last_.value_ + 1) : 0;
  for (;;) {
    // Wraps to 0: after ids 0, 1 and 5 the next is 6, and 2 comes only after the wrap.
    if (candidate >= kNone) candidate = 0;
    if (ids_.count(candidate) == 0) break;
    ++candidate;
  }
  ids_.insert(candidate);
  last_ = EntityId(candidate);
  return last_;
}

// last_ stays, so the erased id is not handed out again at once.
void EntityId::Generator::EraseId(EntityId id) { ids_.erase(id.value_); }

StreamId::StreamId(EntityId camera, unsigned quality, bool preview)
    : camera_(camera), quality_(quality & 0xfu), preview_(preview) {}

// Camera 3, quality 1 and preview give 3 + 65536 + 1048576 = 1114115; FromInt splits it again.
std::uint32_t StreamId::Key() const {
  return static_cast<std::uint32_t>(camera_.AsInt()) | (quality_ << 16) | (preview_ ? (1u << 20) : 0u);
}

int StreamId::AsInt() const { return IsValid() ? static_cast<int>(Key()) : -1; }

StreamId StreamId::FromInt(int value) {
  if (value < 0) return StreamId();
  return StreamId(EntityId::FromInt(value & 0xffff), (static_cast<unsigned>(value) >> 16) & 0xfu,
                  (value & (1 << 20)) != 0);
}

std::ostream& operator<<(std::ostream& out, const StreamId& id) { return out << id.AsInt(); }

}  // namespace utils
