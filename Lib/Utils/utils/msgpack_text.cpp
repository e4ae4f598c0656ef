/*
 * Copies msgpack strings by pointer and length, so NUL bytes inside them survive.
 */
#include "utils/msgpack_text.h"

namespace utils {
namespace msgpack {

std::string AsString(const ::msgpack::object& object, const std::string& fallback) {
  if (object.type != ::msgpack::type::STR) return fallback;
  return std::string(object.via.str.ptr, object.via.str.size);
}

}  // namespace msgpack
}  // namespace utils
