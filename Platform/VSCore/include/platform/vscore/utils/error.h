// The error of the media-core utilities: a text and the system error number.
#pragma once

#include <cerrno>
#include <stdexcept>
#include <string>

namespace utils {

class Error : public std::runtime_error {
 public:
  // The error number defaults to errno at the point of construction.
  explicit Error(const std::string& what, int code = errno) : std::runtime_error(what), code_(code) {}
  int GetErrorCode() const { return code_; }
  // The system's text for the error number.
  std::string GetErrorText() const;

 private:
  int code_;
};

// The system's text for an error number.
std::string ErrorText(int code);

}  // namespace utils
