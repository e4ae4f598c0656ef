#include "platform/vscore/utils/error.h"

#include <cstring>

namespace utils {

std::string ErrorText(int code) {
  char buffer[256];
  // The GNU strerror_r may return a static text instead of filling the buffer.
  const char* text = ::strerror_r(code, buffer, sizeof(buffer));
  return text ? std::string(text) : std::string("Unknown error ") + std::to_string(code);
}

std::string Error::GetErrorText() const { return ErrorText(code_); }

}  // namespace utils
