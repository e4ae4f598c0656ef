// Texts out of msgpack objects (msgpack-c object model).
#pragma once

#include <msgpack.hpp>

#include <string>

namespace utils {
namespace msgpack {

// The bytes of a msgpack string as text; the fallback for any other type.
std::string AsString(const ::msgpack::object& object, const std::string& fallback);

}  // namespace msgpack
}  // namespace utils
