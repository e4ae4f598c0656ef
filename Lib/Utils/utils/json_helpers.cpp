#include "utils/json_helpers.h"

namespace utils {

// Constant-initialised, so it is ready before any other static object uses it.
const EntityId kZeroEntityId = EntityId::FromInt(0);

}  // namespace utils
