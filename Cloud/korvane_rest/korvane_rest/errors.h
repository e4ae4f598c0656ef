// The errors of the cloud REST client. Callers tell them apart by type:
// TooFrequentApiError before ApiError, every subclass before Error.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace korvane_rest {

class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& what) : std::runtime_error(what) {}
};

// No reply arrived: refused, timed out, cancelled, no base URL.
class NetworkError : public Error {
 public:
  NetworkError() : Error("korvane_rest: network error") {}
};

// A reply that is not what the operation expects.
class BadDataError : public Error {
 public:
  BadDataError() : Error("korvane_rest: bad data") {}
  explicit BadDataError(const std::string& what) : Error(what) {}
};

class HttpError : public Error {
 public:
  explicit HttpError(int status) : Error("korvane_rest: http error"), status(status) {}
  int status;
};

// The API refused the request with its own error code.
class ApiError : public Error {
 public:
  ApiError(int code, std::string message) : Error("korvane_rest: API error"), code(code), message(std::move(message)) {}
  int code;
  std::string message;
};

// Code 10016: asked too often; the caller waits `delay` milliseconds.
class TooFrequentApiError : public ApiError {
 public:
  static constexpr int kCode = 10016;
  TooFrequentApiError(std::string message, int delay) : ApiError(kCode, std::move(message)), delay(delay) {}
  int delay;
};

}  // namespace korvane_rest
