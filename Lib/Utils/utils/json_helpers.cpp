/*
 * Records which JSON members a reader could not convert and later names them by their path in the
 * document. Each thread has a pointer to its current collector; constructing a collector or a Join
 * replaces it and the destructor puts the former one back, so they must be destroyed in reverse
 * order on the thread that made them. Record() notes only a member's address, and the paths are
 * found afterwards by walking the document.
 */
#include "utils/json_helpers.h"

#include <algorithm>

namespace utils {

// Constant-initialised, so it is ready before any other static object uses it.
const EntityId kZeroEntityId = EntityId::FromInt(0);

namespace {

thread_local JsonReadFaults* currentFaults = nullptr;

const char* TypeName(const Json::Value& value) {
  switch (value.type()) {
    case Json::nullValue: return "null";
    case Json::intValue:
    case Json::uintValue:
    case Json::realValue: return "a number";
    case Json::stringValue: return "a string";
    case Json::booleanValue: return "a boolean";
    case Json::arrayValue: return "an array";
    case Json::objectValue: return "an object";
  }
  return "a value";
}

// Visits every value of the document with its path, parents first.
template <class Visit>
void Walk(const Json::Value& value, const std::string& path, const Visit& visit) {
  // For {"cameras":[{"useCamera":1}]} the paths are "", "cameras", "cameras[0]" and
  // "cameras[0].useCamera".
  visit(value, path);
  if (value.isArray()) {
    for (Json::ArrayIndex i = 0; i < value.size(); ++i) {
      Walk(value[i], path + "[" + std::to_string(i) + "]", visit);
    }
  } else if (value.isObject()) {
    for (auto it = value.begin(); it != value.end(); ++it) {
      Walk(*it, path.empty() ? it.name() : path + "." + it.name(), visit);
    }
  }
}

}  // namespace

JsonReadFaults::JsonReadFaults(const Json::Value& document, Mode_t mode)
    : document_(document), mode_(mode), previous_(currentFaults) {
  currentFaults = this;
}

JsonReadFaults::~JsonReadFaults() { currentFaults = previous_; }

std::vector<JsonReadFault> JsonReadFaults::Faults() const {
  std::vector<Member> members;
  {
    // Copies the list so that the walk runs without the lock and joined threads can go on
    // recording.
    const std::lock_guard<std::mutex> lock(mutex_);
    members = members_;
  }
  std::vector<JsonReadFault> faults;
  std::vector<bool> found(members.size(), false);
  if (!members.empty()) {
    Walk(document_, std::string(), [&](const Json::Value& value, const std::string& path) {
      for (std::size_t i = 0; i < members.size(); ++i) {
        if (!found[i] && members[i].address == &value) {
          found[i] = true;
          faults.push_back({path, members[i].expected, members[i].found});
        }
      }
    });
  }
  // Addresses the walk did not meet belong to values outside the document, so they get an empty
  // path.
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (!found[i]) faults.push_back({std::string(), members[i].expected, members[i].found});
  }
  return faults;
}

bool JsonReadFaults::Last(JsonReadFault* fault) const {
  Member last;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (members_.empty()) return false;
    last = members_.back();
  }
  *fault = {std::string(), last.expected, last.found};
  Walk(document_, std::string(), [&](const Json::Value& value, const std::string& path) {
    if (&value == last.address && fault->path.empty()) fault->path = path;
  });
  return true;
}

JsonReadFaults* JsonReadFaults::Current() { return currentFaults; }

JsonReadFaults::Join::Join(JsonReadFaults* faults) : previous_(currentFaults) { currentFaults = faults; }

JsonReadFaults::Join::~Join() { currentFaults = previous_; }

bool JsonReadFaults::Record(const Json::Value& member, const char* expected) {
  JsonReadFaults* const faults = currentFaults;
  if (faults == nullptr) return false;
  const std::lock_guard<std::mutex> lock(faults->mutex_);
  auto& members = faults->members_;
  // A member read first as an integer and then as a text stays one entry, with "an integer" as
  // expected. Its type is stored as text now because the address is not followed later.
  const bool known = std::any_of(members.begin(), members.end(), [&](const Member& m) { return m.address == &member; });
  if (!known) members.push_back({&member, expected, TypeName(member)});
  // In kNameOnly the member is recorded too, but false makes ConvertMember() rethrow.
  return faults->mode_ == kTolerate;
}

}  // namespace utils
